// The timeline picture in a real browser: headless Chromium renders a
// session's picture to PNG, and the image must show the diagram (dark lines
// and text on white, the red of an AN and its resends), not a blank page or
// an error page.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_run.h"
#include "tests/timeline/timeline_support.h"

#ifdef VANTOR_HAVE_PNG
#include <png.h>
#endif

namespace vantor {
namespace {

namespace fs = std::filesystem;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool ReadPng(const std::string& path, Image* image, std::string* error) {
#ifdef VANTOR_HAVE_PNG
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
    *error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
#else
  (void)path;
  (void)image;
  *error = "built without libpng";
  return false;
#endif
}

// Runs Chromium headless to its end, within `deadline`; its exit status
// and what it printed, or a failure that says what happened.
::testing::AssertionResult RunChromium(const std::string& chromium, const std::vector<std::string>& args,
                                       std::chrono::seconds deadline, const std::string& log_path) {
  pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    setpgid(0, 0);
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (log) {
      dup2(fileno(log), 1);
      dup2(fileno(log), 2);
    }
    std::vector<std::string> all = {chromium};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(chromium.c_str(), argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);  // the browser's helpers too, on every path
  if (done == 0) {
    waitpid(pid, &status, 0);
    return ::testing::AssertionFailure() << "Chromium did not end within " << deadline.count()
                                         << " s; it printed:\n" << testing::ReadAll(log_path);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "Chromium ended with status " << status << "; it printed:\n"
                                         << testing::ReadAll(log_path);
  }
  return ::testing::AssertionSuccess();
}

TEST(TimelineInBrowser, ChromiumRendersThePicture) {
  std::string chromium = timelinetest::FindOnPath("chromium");
  if (chromium.empty()) chromium = timelinetest::FindOnPath("chromium-browser");
  VANTOR_REQUIRE_PROGRAM(chromium, "chromium");
#ifndef VANTOR_HAVE_PNG
  if (timelinetest::InCI()) FAIL() << "built without libpng in CI (tests/timeline/install-deps.sh installs libpng-dev)";
  GTEST_SKIP() << "built without libpng (tests/timeline/install-deps.sh installs libpng-dev)";
#endif

  fs::path dir = testing::TempPath("browser");
  fs::create_directories(dir / "profile");
  std::string svg = (dir / "failing.svg").string();
  testing::SimRun run =
      testing::RunSim({"--quiet", "--scenario", "failing-player", "--timeline", svg, "PIONEER", "DEBUG"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string picture = testing::ReadAll(svg);
  size_t at = picture.find("height=\"");
  ASSERT_NE(at, std::string::npos);
  int height = std::stoi(picture.substr(at + 8));
  ASSERT_GT(height, 300);

  std::string png = (dir / "failing.png").string();
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + (dir / "profile").string(), "--hide-scrollbars",
                                   "--window-size=1000," + std::to_string(height), "--screenshot=" + png,
                                   "file://" + svg};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium's sandbox refuses root
  ASSERT_TRUE(RunChromium(chromium, args, std::chrono::seconds(120), (dir / "chromium.txt").string()));

  Image image;
  std::string error;
  ASSERT_TRUE(ReadPng(png, &image, &error)) << "the screenshot " << png << ": " << error;
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, height);
  size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  size_t white = 0, dark = 0, red = 0, top_marks = 0, bottom_marks = 0;
  for (size_t i = 0; i < pixels; ++i) {
    int r = image.rgba[4 * i], g = image.rgba[4 * i + 1], b = image.rgba[4 * i + 2];
    bool is_white = r > 245 && g > 245 && b > 245;
    if (is_white) ++white;
    if (r < 100 && g < 100 && b < 100) ++dark;
    if (r > 150 && g < 90 && b < 90) ++red;
    bool top_half = i / static_cast<size_t>(image.width) < static_cast<size_t>(height / 2);
    if (!is_white) ++(top_half ? top_marks : bottom_marks);
  }
  // A page of the diagram is mostly white, with lines and text in both
  // halves (the chart at the bottom), and red where the player failed.
  EXPECT_GT(white, pixels / 2) << "the background is white";
  EXPECT_GT(dark, pixels / 2000) << "dark lines and text: " << dark << " of " << pixels;
  EXPECT_GT(red, 200u) << "the red of the resends and the AN";
  EXPECT_GT(top_marks, pixels / 100);
  EXPECT_GT(bottom_marks, pixels / 200);
  std::error_code ignored;
  if (!::testing::Test::HasFailure()) fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace vantor
