// The games the board runs, and the board's built-in sequences: the attract
// loop an idle board runs and the play of a game after a coin-up.
//
// Frame numbers are in the numbering of the board's ROM: the factory
// Dragon's Lair and Space Ace ROMs use the Philips 1983 disc's numbers, the
// modified Dragon's Lair ROM those of the Software Corner disc (78 lower).
#ifndef VANTOR_SIM_GAMES_H
#define VANTOR_SIM_GAMES_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/rng.h"

namespace vantor::sim {

enum class Game { kDragonsLair, kDragonsLairModified, kSpaceAce };

struct Scene {
  int32_t start;   // first frame
  double seconds;  // how long it plays before the player's move decides it
};

struct GameInfo {
  Game game;
  const char* keyword;  // as --game takes it
  const char* name;
  bool dragons_lair;      // a Dragon's Lair ROM (factory or modified)
  int32_t attract_frame;  // where the attract sequence starts
  int32_t ready_frame;    // the still shown before each life
  std::vector<Scene> scenes;
  std::vector<Scene> deaths;
};

const GameInfo& GetGame(Game game);
// By keyword ("dl", "dl-modified", "space-ace"); nullptr when unknown.
const GameInfo* FindGame(const std::string& keyword);

// One thing the board does in a built-in sequence.
struct BoardAction {
  enum class Kind { kSend, kExpect, kWait };
  Kind kind;
  std::string text;    // kSend: the message; kExpect: the reply
  double seconds = 0;  // kWait: how long; kExpect: within
};

// One round of the attract loop, about half a minute: a search-only to the
// attract start frame, the attract start 'U' (played without sound), a
// halt and a second attract start.
std::vector<BoardAction> AttractRound(const GameInfo& game, Rng& rng);
// The coin-up: 'X', answered at once.
std::vector<BoardAction> CoinUp();
// One life of play: the ready still (search only), then scenes with play
// until the player dies, and the death scene.
std::vector<BoardAction> PlayLife(const GameInfo& game, Rng& rng);
// The frame command for a frame: "F", five digits, 'R' or 'N'.
std::string FrameCommand(int32_t frame, bool play);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_GAMES_H
