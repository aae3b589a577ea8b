// Scenarios: what the board and the player do during a session, one step a
// line.
//
//   # ...                    a comment (a line whose first non-blank is '#')
//   wait S                   let S seconds pass
//   cts on|off               the board raises or drops CTS
//   send TEXT                the board sends TEXT and a CR; TEXT runs to the
//                            end of the line (trailing blanks dropped) and
//                            takes \r \n \t \\ and \xHH escapes
//   expect REPLY [within S]  the board's next reply to its last frame command
//                            or X must be REPLY (without its CR), within S
//                            seconds (default 5); one that comes after S is
//                            late and no later step takes it
//   expect-none [for S]      no reply for S seconds (default 5)
//   player silent|normal|errors|fail-every N|drop P|garble P
//                            switches a player fault on (normal: all off)
//   key                      a key is pressed: the bridge ends its run
//   expect-exit N [within S] the bridge ends by itself, within S seconds
//                            (default 600), with exit status N; after the
//                            bridge has ended, its status decides
//   sync [within S]          the board sends X every 2 s until a reply comes,
//                            within S seconds (default 240)
//   attract S                the board runs its attract loop for S seconds
//   play S                   a coin-up, then the board plays for S seconds
//   padding N                N NUL bytes follow every message's CR from now on
//
// Steps run one after the other in virtual time. A bad line stops the
// parse with its file name, line number and what is wrong.
#ifndef VANTOR_SIM_SCENARIO_H
#define VANTOR_SIM_SCENARIO_H

#include <string>
#include <vector>

#include "sim/games.h"
#include "sim/player.h"

namespace vantor::sim {

struct Step {
  enum class Kind {
    kWait, kCts, kSend, kExpect, kExpectNone, kPlayer, kKey, kExpectExit, kSync, kAttract, kPlay, kPadding,
  };
  enum class PlayerChange { kSilent, kNormal, kErrors, kFailEvery, kDrop, kGarble };
  Kind kind;
  int line = 0;
  std::string source;  // the line as written, trimmed
  double seconds = 0;  // wait, within, for, attract, play
  bool on = false;     // cts
  std::string text;    // send, expect (escapes resolved)
  PlayerChange change = PlayerChange::kNormal;
  double amount = 0;   // fail-every N, drop/garble P, padding N, expect-exit N
};

struct Scenario {
  std::string name;  // the file name, or the built-in name
  std::vector<Step> steps;
};

// Parses a scenario; on a bad line returns false with
// "NAME:LINE: what is wrong" in *error.
bool ParseScenario(const std::string& text, const std::string& name, Scenario* scenario, std::string* error);

// The built-in scenarios, as scenario text for the game and disc.
struct BuiltIn {
  const char* name;
  const char* summary;
};
const std::vector<BuiltIn>& BuiltInScenarios();
// Empty when there is no built-in of that name. ntsc_disc: an NTSC edition
// is selected, which a Dragon's Lair board cannot play. A built-in that
// cannot show what it is for with this player, disc and game says why in
// *does_not_apply (and its text is empty).
std::string BuiltInScenarioText(const std::string& name, const GameInfo& game, PlayerKind player, bool ntsc_disc,
                                std::string* does_not_apply);

// Whose step it is: the board's (it sends, or waits for replies to what the
// board sent), the player's (a fault), or neither's (wait, key).
enum class StepPeer { kNeither, kBoard, kPlayer };
StepPeer PeerOfStep(Step::Kind kind);

// Applies a player step to a fault set.
void ApplyPlayerChange(const Step& step, PlayerFaults* faults);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SCENARIO_H
