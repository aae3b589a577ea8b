// vantor-player's command line.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_OPTIONS_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"
#include "sim/deck.h"
#include "sim/player.h"

namespace vantor::player_front {

inline constexpr int kExitFailure = 1;  // bad input: the disc, the display, the port
inline constexpr int kExitUsage = 2;    // a refused command line

struct PlayerOptions {
  enum class Action { kRun, kCheckDisc, kHelp, kVersion } action = Action::kRun;
  std::optional<sim::PlayerKind> kind;
  std::string port;      // --port DEVICE
  std::string port_pty;  // --port-pty PATH
  std::string disc;      // --disc FILE (or --check-disc FILE)
  std::string frame_map;
  int32_t first_frame = 1;
  uint32_t rate = 9600;
  sim::Disc edition;
  player_video::VideoOut video = player_video::VideoOut::kAuto;
  bool audio = true;
  player_video::SearchPace search_time = player_video::SearchPace::kFast;
  std::string stills;
  std::string metrics_file;
};

// The options, or nullopt with the reason in *why (one line, the argument
// made printable).
std::optional<PlayerOptions> ParseOptions(const std::vector<std::string>& args, std::string* why);

// "PIONEER", as --kind takes it.
const char* KindKeyword(sim::PlayerKind kind);

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_OPTIONS_H
