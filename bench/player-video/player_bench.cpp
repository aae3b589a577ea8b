// The media deck's searches and play on this machine: for a 720x576 25 fps
// disc (H.264 with a keyframe every 12 pictures, MPEG-2 in MKV, all-keyframe
// H.264), 1000 random searches timed from the search command (the moment
// the command's last byte has reached the player) to its picture shown in
// memory (--video none), each checked to be exactly the frame asked for;
// then the CPU the process takes while the disc plays for 10 s. A plain
// program: it prints its figures.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
  testing::TestDiscSpec spec{std::string("bench-") + name + ".mkv", kFrames, 1, "25", video_args, false, 720, 576, true};
  std::string path = testing::TestDisc(spec);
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

}  // namespace

int main() {
  std::printf("| disc (720x576, 25 fps) | searches | exact | median | p99 | CPU searching | CPU playing | dropped |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  Measure("h264-gop12", "-c:v libx264 -preset veryfast -crf 20 -g 12 -bf 0 -pix_fmt yuv420p");
  Measure("mpeg2-mkv", "-c:v mpeg2video -q:v 4 -g 12 -bf 0 -pix_fmt yuv420p");
  Measure("h264-all-keyframes", "-c:v libx264 -preset veryfast -crf 20 -g 1 -bf 0 -pix_fmt yuv420p");
  return 0;
}
