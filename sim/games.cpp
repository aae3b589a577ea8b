/*
 * Holds the scene tables of the games and builds the board's sequences from them as lists of send,
 * expect and wait steps. Nothing is sent or timed here; the caller gets the whole list at once.
 * Chance comes only from the Rng passed in.
 */
#include "sim/games.h"

#include <cstdio>

namespace vantor::sim {

namespace {

// Dragon's Lair in the Philips 1983 disc's numbering.
const std::vector<Scene> kDragonsLairScenes = {
    {1203, 4.6},  {2951, 6.0},  {4412, 5.2},  {6150, 3.8},  {8021, 7.0},  {9874, 4.4},  {11630, 5.6},
    {13302, 6.3}, {15144, 3.9}, {17210, 5.0}, {19483, 6.8}, {21952, 4.1}, {24371, 5.7}, {26805, 4.9},
    {29120, 6.1}, {31592, 5.3}, {34050, 4.6}, {36622, 7.2}, {39204, 5.5}, {41863, 4.0},
};
const std::vector<Scene> kDragonsLairDeaths = {
    {44810, 2.4}, {45255, 2.8}, {45702, 2.2}, {46150, 3.0}, {46611, 2.5},
};

const std::vector<Scene> kSpaceAceScenes = {
    {1822, 5.1},  {3307, 4.2},  {4876, 6.4},  {6519, 3.7},  {8233, 5.9},  {10041, 4.8}, {11975, 6.6},
    {13804, 4.3}, {15590, 5.4}, {17456, 3.9}, {19360, 6.2}, {21218, 5.0}, {23147, 4.5}, {25011, 6.9},
    {26940, 4.7}, {28802, 5.8},
};
const std::vector<Scene> kSpaceAceDeaths = {
    {31017, 2.6}, {31466, 2.1}, {31903, 3.1}, {32350, 2.4},
};

// The modified ROM uses the Software Corner disc's numbers.
std::vector<Scene> Shifted(const std::vector<Scene>& scenes, int32_t by) {
  // The copy leaves the factory table as it is; with by = -78, a start of 1203 becomes 1125.
  std::vector<Scene> shifted = scenes;
  for (Scene& s : shifted) s.start += by;
  return shifted;
}

// Must stay below the scene tables: the entries copy those vectors, and objects in one source file
// are initialised in order of definition. The modified ROM's stills move like its scenes: 166 - 78
// = 88 and 210 - 78 = 132.
const GameInfo kGames[] = {
    {Game::kDragonsLair, "dl", "Dragon's Lair", true, 166, 210, kDragonsLairScenes, kDragonsLairDeaths},
    {Game::kDragonsLairModified, "dl-modified", "Dragon's Lair (modified ROM)", true, 88, 210 - 78,
     Shifted(kDragonsLairScenes, -78), Shifted(kDragonsLairDeaths, -78)},
    {Game::kSpaceAce, "space-ace", "Space Ace", false, 154, 190, kSpaceAceScenes, kSpaceAceDeaths},
};

BoardAction Send(const std::string& text) { return {BoardAction::Kind::kSend, text, 0}; }
BoardAction Expect(const std::string& reply) { return {BoardAction::Kind::kExpect, reply, 5.0}; }
BoardAction Wait(double seconds) { return {BoardAction::Kind::kWait, "", seconds}; }

// A duration spread by up to 10% either way.
double Spread(double seconds, Rng& rng) { return seconds * (0.9 + 0.2 * rng.Uniform()); }

}  // namespace

const GameInfo& GetGame(Game game) {
  for (const GameInfo& g : kGames) {
    if (g.game == game) return g;
  }
  // The function returns a reference, so a value not in the table gets the first entry.
  return kGames[0];
}

const GameInfo* FindGame(const std::string& keyword) {
  for (const GameInfo& g : kGames) {
    if (keyword == g.keyword) return &g;
  }
  return nullptr;
}

std::string FrameCommand(int32_t frame, bool play) {
  // Frame 166 without play gives "F00166R", frame 1203 with play "F01203N". Even the longest
  // int32_t, 11 characters, fits with the two letters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "F%05d%c", static_cast<int>(frame), play ? 'N' : 'R');
  return text;
}

std::vector<BoardAction> AttractRound(const GameInfo& game, Rng& rng) {
  // The waits add up to between 25.3 and 30.7 s. Elements of a braced list are evaluated left to
  // right, so the two random draws happen in list order.
  return {
      Send(FrameCommand(game.attract_frame, false)),
      Expect("A0"),
      Send("S"),
      Send("U"),
      Wait(Spread(13.5, rng)),
      Send("*"),
      Wait(1.0),
      Send("U"),
      Wait(Spread(13.5, rng)),
  };
}

std::vector<BoardAction> CoinUp() { return {Send("X"), Expect("A0"), Wait(0.5)}; }

std::vector<BoardAction> PlayLife(const GameInfo& game, Rng& rng) {
  std::vector<BoardAction> actions = {
      Send(FrameCommand(game.ready_frame, false)),
      Expect("A0"),
      Wait(1.5),
  };
  // Scenes until a wrong move: each scene is survived three times in four.
  for (;;) {
    // An empty table would make the upper bound -1, so a game needs at least one scene, and
    // likewise one death.
    const Scene& scene = game.scenes[static_cast<size_t>(rng.Between(0, int64_t(game.scenes.size()) - 1))];
    actions.push_back(Send(FrameCommand(scene.start, true)));
    actions.push_back(Expect("A1"));
    actions.push_back(Wait(Spread(scene.seconds, rng)));
    // Tested after the scene is added, so a life has at least one. There is no upper limit, and a
    // scene may come up again.
    if (rng.Between(0, 3) == 0) break;
  }
  const Scene& death = game.deaths[static_cast<size_t>(rng.Between(0, int64_t(game.deaths.size()) - 1))];
  actions.push_back(Send(FrameCommand(death.start, true)));
  actions.push_back(Expect("A1"));
  actions.push_back(Wait(Spread(death.seconds, rng)));
  return actions;
}

}  // namespace vantor::sim
