// The timeline in a real browser. Headless Chromium renders a session's
// picture to PNG, and the image must show the diagram (dark lines and text
// on white, the red of an AN and its resends), not a blank page or an error
// page. Driven over the DevTools protocol, the page loads without the
// network and without a word on the console, a click or a drag on its
// overview shows that span's detail, and a log whose bytes spell markup and
// script shows them as text, in the page and in the picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "record/timeline.h"
#include "tests/sim/sim_run.h"
#include "tests/support/child_process.h"
#include "tests/timeline/devtools.h"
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
  const pid_t test = getpid();
  pid_t pid = fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    vantor::testing::EndWithTheTest(test);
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
  std::string chromium = timelinetest::FindChromium();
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
                                   "--window-size=1240," + std::to_string(height), "--screenshot=" + png,
                                   "file://" + svg};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");  // Chromium's sandbox refuses root
  ASSERT_TRUE(RunChromium(chromium, args, std::chrono::seconds(120), (dir / "chromium.txt").string()));

  Image image;
  std::string error;
  ASSERT_TRUE(ReadPng(png, &image, &error)) << "the screenshot " << png << ": " << error;
  EXPECT_EQ(image.width, 1240);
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

// A page or picture in the browser, its console watched.
class InBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string chromium = timelinetest::FindChromium();
    VANTOR_REQUIRE_PROGRAM(chromium, "chromium");
    dir_ = testing::TempPath("page");
    fs::create_directories(dir_ / "profile");
    std::string error;
    ASSERT_TRUE(browser_.Start(chromium, (dir_ / "profile").string(), &error)) << error;
  }
  void TearDown() override {
    browser_.Stop();
    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(dir_, ignored);
  }
  // Writes `content` to `name` and opens it.
  void Open(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    testing::WriteAll(path, content);
    double seconds = 0;
    std::string error;
    ASSERT_TRUE(browser_.Navigate("file://" + path, &seconds, &error)) << error;
  }
  // Where time `t` (µs) lies on the overview, in the window's pixels.
  std::pair<double, double> OverviewPoint(double t) {
    std::string at = browser_.Evaluate(
        "(function (t) { var ov = document.getElementById('ov'), r = ov.getBoundingClientRect(),"
        " vb = ov.viewBox.baseVal, d = ov.dataset;"
        " var x = +d.x0 + (t - d.t0) / (d.t1 - d.t0) * (d.x1 - d.x0);"
        " return (r.left + x * r.width / vb.width) + ',' + (r.top + 200 * r.height / vb.height); })(" +
        std::to_string(t) + ")");
    size_t comma = at.find(',');
    EXPECT_NE(comma, std::string::npos) << at;
    if (comma == std::string::npos) return {0, 0};
    return {std::stod(at.substr(0, comma)), std::stod(at.substr(comma + 1))};
  }
  std::pair<double, double> Shown() {
    return {std::stod(browser_.Evaluate("document.getElementById('detail').dataset.from")),
            std::stod(browser_.Evaluate("document.getElementById('detail').dataset.to"))};
  }
  void ExpectQuiet() {
    for (const std::string& c : browser_.complaints()) ADD_FAILURE() << "the browser said: " << c;
    for (const std::string& url : browser_.requests()) {
      EXPECT_EQ(url.rfind("file://", 0), 0u) << "a request outside the file: " << url;
    }
  }

  fs::path dir_;
  timelinetest::Devtools browser_;
};

TEST_F(InBrowser, PageLoadsOfflineAndShowsTheSpanClickedOrDragged) {
  record::WireLog wire = timelinetest::SimLog({"--scenario", "play", "PIONEER", "DEBUG"});
  Open("session.html", record::RenderTimelineHtml(wire));
  EXPECT_EQ(browser_.Evaluate("String(document.scripts.length)"), "1");
  EXPECT_EQ(Shown().first, 0) << "the first span is shown at first";
  ASSERT_GT(std::stoi(browser_.Evaluate("String(document.querySelectorAll('template.piece').length)")), 2);
  // A time in the second of the spans the page has drawn ahead.
  double t = std::stod(browser_.Evaluate("document.querySelectorAll('template.piece')[1].dataset.from")) + 10e6;

  // A click there shows the span around it.
  auto [x, y] = OverviewPoint(t);
  ASSERT_TRUE(browser_.Mouse("mousePressed", x, y));
  ASSERT_TRUE(browser_.Mouse("mouseReleased", x, y));
  auto [from, to] = Shown();
  EXPECT_GT(from, 0);
  EXPECT_LE(from, t);
  EXPECT_GE(to, t);
  EXPECT_GT(std::stoi(browser_.Evaluate("String(document.querySelectorAll('#detail text').length)")), 20);

  // A drag from 30 s to 120 s shows all of it.
  auto a = OverviewPoint(30e6), b = OverviewPoint(120e6);
  ASSERT_TRUE(browser_.Mouse("mousePressed", a.first, a.second));
  ASSERT_TRUE(browser_.Mouse("mouseMoved", (a.first + b.first) / 2, a.second));
  ASSERT_TRUE(browser_.Mouse("mouseReleased", b.first, b.second));
  std::tie(from, to) = Shown();
  EXPECT_LE(from, 30e6);
  EXPECT_GE(to, 120e6);
  ExpectQuiet();
}

// Bytes that spell markup and script, in the messages, the answers and
// the header, are drawn as text: no script of theirs runs, no element of
// theirs is made.
std::string HostileLog() {
  timelinetest::LogBuilder b({"PIONEER"});
  b.Send(1.0, record::Direction::kBoardToBridge, "</script><script>alert(1)</script>\r");
  b.Send(2.0, record::Direction::kBoardToBridge, "<svg onload=alert(2)>\r");
  b.Send(3.0, record::Direction::kPlayerToBridge, "<img src=x onerror=alert(3)>\r");
  std::string text = b.Text();
  std::string from = "# COM1: emulated player";
  return text.replace(text.find(from), from.size(), "# COM1: <script>alert(4)</script>&amp;");
}

TEST_F(InBrowser, BytesThatSpellMarkupStayText) {
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLog(HostileLog(), "hostile", &log, &error)) << error;
  const char* kMarkup = "[onload],[onerror],img,iframe,object,embed,foreignObject";
  Open("hostile.html", record::RenderTimelineHtml(log));
  EXPECT_EQ(browser_.Evaluate("String(document.scripts.length)"), "1") << "the page's own script alone";
  EXPECT_EQ(browser_.Evaluate(std::string("String(document.querySelectorAll('") + kMarkup + "').length)"), "0");
  std::string text = browser_.Evaluate("document.body.textContent");
  for (const char* bytes : {"</script><script>alert(1)</script>", "<svg onload=alert(2)>",
                            "<img src=x onerror=alert(3)>", "<script>alert(4)</script>&amp;"}) {
    EXPECT_NE(text.find(bytes), std::string::npos) << "shown as text in the page: " << bytes;
  }
  ExpectQuiet();

  Open("hostile.svg", record::RenderTimeline(log));
  EXPECT_EQ(browser_.Evaluate("String(document.querySelectorAll('script').length)"), "0");
  EXPECT_EQ(browser_.Evaluate(std::string("String(document.querySelectorAll('") + kMarkup + "').length)"), "0");
  text = browser_.Evaluate("document.documentElement.textContent");
  for (const char* bytes : {"</script><script>alert(1)</script>", "<svg onload=alert(2)>"}) {
    EXPECT_NE(text.find(bytes), std::string::npos) << "shown as text in the picture: " << bytes;
  }
  ExpectQuiet();
}

}  // namespace
}  // namespace vantor
