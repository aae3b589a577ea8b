/*
 * Decides whether video files can stand in for the disc, and reports how well they do. Each file
 * is probed, refused with a reason and an ffmpeg command if a frame number cannot be turned into
 * an exact seek, and otherwise its length goes into the frame map. The map's last frame is then
 * compared with the last one the games need, so the files must be judged before coverage is. The
 * full check also prints the facts, times real seeks on a screen without video output or audio,
 * and turns the verdict into an exit status.
 */
#include "player-video/disc_check.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "player-video/disc_files.h"
#include "player-video/mpv_screen.h"
#include "sim/games.h"
#include "tty/printable_name.h"

namespace vantor::player_video {

namespace {

// A single quote cannot be escaped inside a single-quoted shell word, so each one closes the word,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Rate(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

// The seek time of `count` random exact seeks over the files' pictures,
// in milliseconds, sorted; empty when the screen cannot start.
std::vector<double> MeasureSeeks(const std::vector<int>& fds, const FrameMap& map, double fps, int count,
                                 std::string* why) {
  ScreenOptions options;
  options.video = VideoOut::kNone;
  options.audio = false;
  options.fps = fps;
  auto screen = MpvScreen::Open(options, fds, 20000, why);
  std::vector<double> times;
  if (!screen) return times;
  // The fixed seed gives the same sequence of frames on every run over the same map, so the
  // timings of two runs can be compared.
  std::mt19937 random(29);
  const auto& ranges = map.ranges();
  for (int i = 0; i < count; ++i) {
    const FrameMap::Range& range = ranges[random() % ranges.size()];
    int32_t end = map.RangeEnd(range.first_disc_frame);
    // RangeEnd is taken as exclusive: the offset stays below end - first. The max keeps the
    // modulus from being zero for an empty range.
    int32_t frame = range.first_disc_frame + static_cast<int32_t>(random() % std::max(1, end - range.first_disc_frame));
    auto place = map.Find(frame);
    // A frame the map cannot place is skipped, not replaced, so there may be fewer than `count`
    // times.
    if (!place) continue;
    bool shown = false;
    auto start = std::chrono::steady_clock::now();
    screen->Show(*place, [&shown] { shown = true; });
    // The callback sets `shown`; the loop sleeps on the screen's wake descriptor and lets Service
    // handle what arrived, until that has happened.
    while (!shown) {
      pollfd p{screen->wake_fd(), POLLIN, 0};
      if (poll(&p, 1, 10000) == 0) {
        *why = "a seek was not shown within 10 s";
        // The times so far are dropped because the caller takes an empty result as failure.
        times.clear();
        return times;
      }
      screen->Service();
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace

std::string WhyNotSeekable(const DiscFacts& facts, double edition_fps) {
  if (facts.container == "mpeg") {
    return "an MPEG program stream (VOB, MPG) cannot be seeked exactly: it has no index of its pictures";
  }
  if (facts.container == "mpegts") {
    return "an MPEG transport stream (TS, M2TS) cannot be seeked exactly: it has no index of its pictures";
  }
  if (facts.container == "mpegvideo" || facts.container == "h264" || facts.container == "hevc") {
    return "a bare video stream (" + facts.container + ") cannot be seeked exactly: it has no index of its pictures";
  }
  if (!facts.constant_rate) return "its frame rate varies, so a frame number is not a time in it";
  // The tolerance is a thousandth of the edition's rate, about 0.03 at 29.97, so rounding in a
  // stated rate passes while 25 against 29.97 does not.
  if (std::fabs(ExactRate(facts.fps) - ExactRate(edition_fps)) > 0.001 * edition_fps) {
    return "its frame rate is " + Rate(facts.fps) + " pictures a second; the disc's edition runs at " +
           Rate(edition_fps);
  }
  return "";
}

std::string ReencodeCommand(const std::string& path, double edition_fps) {
  std::string out = path;
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  // Only a dot after the last slash starts an extension: a/film.vob becomes a/film-disc.mkv, but
  // a.b/film keeps its directory and becomes a.b/film-disc.mkv.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.erase(dot);
  out += "-disc.mkv";
  // 29.97 is a rounded figure, so ffmpeg gets the exact fraction; other rates are passed as
  // decimals.
  std::string rate = std::fabs(edition_fps - 29.97) < 0.01 ? "30000/1001" : Rate(edition_fps);
  return "ffmpeg -i " + Quoted(path) + " -map 0:v:0 -map 0:a? -r " + rate +
         " -c:v libx264 -preset slow -crf 18 -g 12 -bf 0 -pix_fmt yuv420p -c:a flac " + Quoted(out);
}

int32_t GamesLastFrame(const sim::Disc& disc) {
  bool sc = std::string(disc.name).find("Software Corner") != std::string::npos;
  const sim::Game games[] = {sim::Game::kDragonsLair, sim::Game::kSpaceAce};
  int32_t last = 0;
  auto reach = [&](const sim::Scene& scene) {
    // A scene's length is rounded up to whole frames: start 1000 and 2.5 s at 29.97 is 74.925, so
    // it reaches 1075.
    last = std::max(last, scene.start + static_cast<int32_t>(std::ceil(scene.seconds * disc.fps)));
  };
  for (sim::Game g : games) {
    const sim::GameInfo& game = sim::GetGame(sc && g == sim::Game::kDragonsLair ? sim::Game::kDragonsLairModified : g);
    if (sc && g == sim::Game::kSpaceAce) continue;  // the Software Corner disc holds Dragon's Lair
    for (const sim::Scene& s : game.scenes) reach(s);
    for (const sim::Scene& s : game.deaths) reach(s);
  }
  return last;
}

// Stops at the first file refused; later entries of `facts` then keep their defaults and later
// files have no length set in the map. `paths` must run parallel to `fds`.
bool JudgeFiles(const std::vector<int>& fds, const std::vector<std::string>& paths, const sim::Disc& disc,
                bool thorough, FrameMap* map, std::vector<DiscFacts>* facts, std::string* why) {
  facts->assign(fds.size(), DiscFacts());
  for (size_t i = 0; i < fds.size(); ++i) {
    std::string name = "'" + tty::PrintableName(paths[i]) + "'";
    std::string reason;
    if (!ProbeDisc(fds[i], thorough, &(*facts)[i], &reason)) {
      *why = name + ": " + reason;
      return false;
    }
    reason = WhyNotSeekable((*facts)[i], disc.fps);
    if (!reason.empty()) {
      *why = name + ": " + reason + "\n  make one that can be with:\n  " +
             tty::PrintableName(ReencodeCommand(paths[i], disc.fps));
      return false;
    }
    map->SetFileFrames(i, (*facts)[i].frames);
  }
  return true;
}

bool CoversGames(const FrameMap& map, const sim::Disc& disc, std::string* why) {
  int32_t needed = GamesLastFrame(disc);
  if (map.LastFrame() >= needed) return true;
  *why = "the disc is too short for the game: its last frame is " + std::to_string(map.LastFrame()) +
         ", the games ask for frames up to " + std::to_string(needed);
  return false;
}

bool JudgeDisc(const std::vector<int>& fds, const std::vector<std::string>& paths, const sim::Disc& disc,
               bool thorough, FrameMap* map, std::vector<DiscFacts>* facts, std::string* why) {
  // The && matters: coverage is asked only once every file's length is in the map, and `why` keeps
  // the first refusal.
  return JudgeFiles(fds, paths, disc, thorough, map, facts, why) && CoversGames(*map, disc, why);
}

// The map is taken by value, so the lengths set here do not reach the caller's copy.
int CheckDisc(const std::vector<std::string>& paths, FrameMap map, const sim::Disc& disc, std::FILE* out,
              std::FILE* err) {
  DiscFiles files;
  std::string why;
  std::vector<DiscFacts> facts;
  // From here a non-empty `why` marks the failed open, which the next test uses to skip judging.
  if (!files.Open(paths, &why)) why = "the disc file " + why;
  // A file that is no video or cannot be seeked is refused at once; a disc
  // too short for the games is shown first, then refused.
  if (!why.empty() || !JudgeFiles(files.fds(), paths, disc, true, &map, &facts, &why)) {
    std::fprintf(err, "vantor-player: %s\n", why.c_str());
    return 1;
  }
  // The verdict is held back until the facts and seek times are printed; it decides the exit
  // status at the end.
  bool judged = CoversGames(map, disc, &why);
  for (size_t i = 0; i < paths.size(); ++i) {
    const DiscFacts& f = facts[i];
    std::fprintf(out, "disc file: '%s'\n", tty::PrintableName(paths[i]).c_str());
    std::fprintf(out, "  container: %s\n", f.container_long.c_str());
    std::fprintf(out, "  codec: %s, %dx%d%s\n", f.codec.c_str(), f.width, f.height, f.b_frames ? ", with B-frames" : "");
    std::fprintf(out, "  frame rate: %s a second, %s\n", Rate(f.fps).c_str(), f.constant_rate ? "constant" : "varying");
    std::fprintf(out, "  frames: %lld\n", static_cast<long long>(f.frames));
    std::fprintf(out, "  keyframe interval: %lld (longest %lld)\n", static_cast<long long>(f.typical_gop),
                 static_cast<long long>(f.longest_gop));
  }
  int32_t needed = GamesLastFrame(disc);
  std::fprintf(out, "disc (%s): frames %d to %d; the games ask for frames up to %d: %s\n", disc.name,
               static_cast<int>(map.ranges().front().first_disc_frame), static_cast<int>(map.LastFrame()),
               static_cast<int>(needed), judged ? "covered" : "NOT covered");
  std::vector<double> seeks = MeasureSeeks(files.fds(), map, disc.fps, 50, &why);
  if (seeks.empty()) {
    std::fprintf(err, "vantor-player: the seeks could not be measured: %s\n", why.c_str());
    return 1;
  }
  double median = seeks[seeks.size() / 2];
  // Nearest rank, counted from zero: with 50 times, 0.99 * 50 = 49.5 rounds up to 50, index 49,
  // which is the slowest seek.
  double p99 = seeks[std::min(seeks.size() - 1, static_cast<size_t>(std::ceil(0.99 * seeks.size())) - 1)];
  std::fprintf(out, "seek time: median %.1f ms, 99th percentile %.1f ms (%zu random exact seeks)\n", median, p99,
               seeks.size());
  for (const DiscFacts& f : facts) {
    // Advice only, printed once however many files match; the exit status does not depend on it.
    if (f.b_frames || f.longest_gop > 50) {
      std::fprintf(out, "note: keyframes far apart or B-frames make seeks slower; a keyframe every 12 pictures "
                        "and no B-frames is quickest\n");
      break;
    }
  }
  if (!judged) {
    std::fprintf(err, "vantor-player: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(out, "OK: the disc can be played\n");
  return 0;
}

}  // namespace vantor::player_video
