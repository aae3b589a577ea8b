// The media deck's searches and play on this machine: for a 720x576 25 fps
// disc (H.264 with a keyframe every 12 pictures, MPEG-2 in MKV, all-keyframe
// H.264), 1000 random searches timed from the search command (the moment
// the command's last byte has reached the player) to its picture shown in
// memory (--video none), each checked to be exactly the frame asked for;
// then the CPU the process takes while the disc plays for 10 s. Then the
// same searches through the program on its pseudo-terminal (vantor-player
// --port-pty, a Pioneer): from the command's last byte written to the
// answer read, which the player sends once the picture is shown (one byte
// time, 1 ms, after); without --stills, whose PNG of each still (some
// milliseconds at this size) would hold back the next command, and then
// with them, each still read back. A plain program: it
// prints its figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "player-video/disc_files.h"
#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"
#include "tests/player-video/test_disc.h"

using namespace vantor;

namespace {

constexpr int kSearches = 1000;
constexpr int64_t kFrames = 5000;

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Rig {
  machine::EventQueue events;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  std::unique_ptr<player_video::MpvScreen> screen;

  sim::Nanos Wall() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin).count();
  }
  template <typename Done>
  bool Pump(Done done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      events.AdvanceTo(Wall());
      pollfd p{screen->wake_fd(), POLLIN, 0};
      int wait = 20;
      if (auto next = events.NextEventTime()) wait = static_cast<int>(std::clamp<sim::Nanos>((*next - Wall()) / 1000000, 0, 20));
      poll(&p, 1, wait);
      screen->Service();
      events.AdvanceTo(Wall());
    }
    return true;
  }
};

void Measure(const char* name, const std::string& video_args) {
  testing::TestDiscRecipe recipe{std::string("bench-") + name + ".mkv", kFrames, 1, "25", video_args, false, 720, 576, true};
  std::string path = testing::TestDisc(recipe);
  player_video::DiscFiles files;
  std::string error;
  if (!files.Open({path}, &error)) {
    std::printf("%s: %s\n", name, error.c_str());
    return;
  }
  Rig rig;
  player_video::ScreenOptions options;
  options.video = player_video::VideoOut::kNone;
  options.audio = false;
  rig.screen = player_video::MpvScreen::Open(options, files.fds(), 20000, &error);
  if (!rig.screen) {
    std::printf("%s: %s\n", name, error.c_str());
    return;
  }
  player_video::FrameMap map = player_video::FrameMap::Single(path, 1);
  map.SetFileFrames(0, kFrames);
  sim::Disc disc{"bench", 25.0, static_cast<int32_t>(kFrames)};
  player_video::MediaDeck deck(rig.events, disc, true, *rig.screen, map, player_video::SearchPace::kFast, "");
  std::mt19937 random(12);
  int exact = 0, answered = 0;
  double cpu_before = CpuSeconds();
  auto wall_before = std::chrono::steady_clock::now();
  for (int i = 0; i < kSearches; ++i) {
    int32_t frame = 1 + static_cast<int32_t>(random() % kFrames);
    bool done = false;
    deck.Search(frame, false, [&done](bool) { done = true; });
    if (!rig.Pump([&] { return done; }, 10)) break;
    ++answered;
    exact += testing::NumberOf(*rig.screen->Rendered()) == frame;
  }
  double search_cpu = (CpuSeconds() - cpu_before) /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  std::vector<double> times = deck.shown().times_ms;
  std::sort(times.begin(), times.end());
  double median = times.empty() ? NAN : times[times.size() / 2];
  double p99 = times.empty() ? NAN : times[static_cast<size_t>(std::ceil(0.99 * times.size())) - 1];
  // Play for 10 s from frame 100.
  bool found = false;
  deck.Search(100, true, [&found](bool) { found = true; });
  rig.Pump([&] { return found; }, 10);
  rig.Pump([] { return false; }, 0.5);
  cpu_before = CpuSeconds();
  wall_before = std::chrono::steady_clock::now();
  rig.Pump([] { return false; }, 10);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  double play_cpu = (CpuSeconds() - cpu_before) / wall;
  std::printf("| %-20s | %4d/%d | %4d | %7.2f ms | %7.2f ms | %5.1f %% | %5.1f %% | %lld |\n", name, answered,
              kSearches, exact, median, p99, 100 * search_cpu, 100 * play_cpu,
              static_cast<long long>(rig.screen->frames_dropped()));
}

// Through vantor-player on its pseudo-terminal.
void MeasureProgram(const char* name, const std::string& video_args, bool with_stills) {
  testing::TestDiscRecipe recipe{std::string("bench-") + name + ".mkv", kFrames, 1, "25", video_args, false, 720, 576, true};
  std::string disc = testing::TestDisc(recipe);
  char folder[] = "/tmp/vantor-player-bench-XXXXXX";
  if (!mkdtemp(folder)) return;
  std::string link = std::string(folder) + "/com1", stills = std::string(folder) + "/stills";
  mkdir(stills.c_str(), 0755);
  // The short disc ten times over, so that it reaches the games' frames as
  // the program wants; the searches stay in the first.
  std::string map = std::string(folder) + "/disc.map";
  {
    std::ofstream out(map);
    for (int64_t first = 1; first < 10 * kFrames; first += kFrames) out << first << " " << disc << " 0\n";
  }
  pid_t pid = fork();
  if (pid == 0) {
    execl(VANTOR_PLAYER_EXECUTABLE, "vantor-player", "--kind", "PIONEER", "--port-pty", link.c_str(), "--frame-map",
          map.c_str(), "--video", "none", "--audio", "none", with_stills ? "--stills" : static_cast<char*>(nullptr),
          stills.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct stat info;
  for (int i = 0; i < 200 && lstat(link.c_str(), &info) != 0; ++i) usleep(50000);
  int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  termios mode;
  if (fd < 0 || tcgetattr(fd, &mode) != 0) {
    std::printf("%s: the program's port did not open\n", name);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  cfmakeraw(&mode);
  cfsetspeed(&mode, B9600);
  tcsetattr(fd, TCSANOW, &mode);
  auto ask = [fd](const std::string& command, double* ms) {
    auto start = std::chrono::steady_clock::now();
    if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return std::string();
    std::string answer;
    while (answer.find('\r') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char buffer[64];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return answer;
  };
  double ms = 0;
  ask("00001SE\r", &ms);  // spins the disc up
  std::mt19937 random(12);
  std::vector<double> times;
  int exact = 0;
  for (int i = 0; i < kSearches; ++i) {
    int32_t frame = 1 + static_cast<int32_t>(random() % kFrames);
    char command[16];
    std::snprintf(command, sizeof command, "%05dSE\r", static_cast<int>(frame));
    if (ask(command, &ms) != "R\r") break;
    times.push_back(ms);
    if (!with_stills) continue;
    char still[64];
    std::snprintf(still, sizeof still, "/%05d.png", static_cast<int>(frame));
    for (int wait = 0; wait < 100 && stat((stills + still).c_str(), &info) != 0; ++wait) usleep(1000);
    exact += testing::NumberOf(testing::ReadPng(stills + still)) == frame;
    unlink((stills + still).c_str());
  }
  close(fd);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(folder);
  std::sort(times.begin(), times.end());
  if (times.empty()) return;
  std::printf("| %-20s | %4zu/%d | %4s | %7.2f ms | %7.2f ms | the program on its port, %s |\n", name,
              times.size(), kSearches, with_stills ? std::to_string(exact).c_str() : "-", times[times.size() / 2],
              times[static_cast<size_t>(std::ceil(0.99 * times.size())) - 1],
              with_stills ? "with --stills" : "no stills");
}

}  // namespace

int main() {
  std::printf("| disc (720x576, 25 fps) | searches | exact | median | p99 | CPU searching | CPU playing | dropped |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  Measure("h264-gop12", "-c:v libx264 -preset veryfast -crf 20 -g 12 -bf 0 -pix_fmt yuv420p");
  Measure("mpeg2-mkv", "-c:v mpeg2video -q:v 4 -g 12 -bf 0 -pix_fmt yuv420p");
  Measure("h264-all-keyframes", "-c:v libx264 -preset veryfast -crf 20 -g 1 -bf 0 -pix_fmt yuv420p");
  for (bool with_stills : {false, true}) {
    MeasureProgram("h264-gop12", "-c:v libx264 -preset veryfast -crf 20 -g 12 -bf 0 -pix_fmt yuv420p", with_stills);
  }
  return 0;
}
