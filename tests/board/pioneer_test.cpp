// ActionPCB with a Pioneer player that completes every command line with
// "R\r" after a while: searches always with five digits, play after the
// completion of the search, the muted attract start, and which completions
// the bridge waits for ('|' in the player's bytes).
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

class PioneerBranch : public BoardTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(PioneerBranch, Translates) {
  const BranchCase& c = GetParam();
  Configure(2, c.before);
  PioneerAnswers();
  Translate(c.message);
  ExpectCase(c);
}

const BranchCase kPioneerCases[] = {
    // 'S' sends nothing; '*' stops; both decide over a frame command.
    {"Stop", {}, "S\r", "", "\n", 0, 0},
    {"StopWithFrame", {}, "SF00166N\r", "", "\n", 0, 0},
    {"Star", {}, "*\r", "ST\r|", "ST\n", 0, 0},
    {"StarWithFrame", {}, "*F00166N\r", "ST\r|", "ST\n", 0, 0},

    // Frame commands: search (and play after its completion), sound on first when muted.
    {"FramePlayAudioOn", {}, "F00166N\r", "00166SE\r|PL\r", "00166SE\nPL\n", 0, 2},
    {"FramePlayAudioOff", {.audio_off = 1}, "F00166N\r", "3AD\r|00166SE\r|PL\r", "3AD  00166SE\nPL\n", 0,
     2},
    {"FrameSearchAudioOn", {}, "F00166R\r", "00166SE\r", "00166SE\n", 0, 1},
    {"FrameSearchAudioOff", {.audio_off = 1}, "F00166R\r", "00166SE\r", "00166SE\n", 1, 1},
    {"FrameSCDL", {.disc = 2}, "F00166N\r", "00088SE\r|PL\r", "00088SE\nPL\n", 0, 2},
    {"FrameSCHacked", {.disc = 2, .hacked = 1}, "F00088R\r", "00088SE\r", "00088SE\n", 0, 1},
    {"Frame1983Hacked", {.hacked = 1}, "F00088R\r", "00166SE\r", "00166SE\n", 0, 1},
    {"FrameSCSpaceAce", {.disc = 2, .game = 2}, "F00154R\r", "00232SE\r", "00232SE\n", 0, 1},
    {"FrameNTSC83", {.disc = 3, .game = 2}, "F00154R\r", "00148SE\r", "00148SE\n", 0, 1},
    {"FrameNTSC91", {.disc = 4, .game = 2}, "F00154N\r", "00419SE\r|PL\r", "00419SE\nPL\n", 0, 2},
    {"FrameFiveDigitsKept", {.game = 2}, "F00005R\r", "00005SE\r", "00005SE\n", 0, 1},
    {"FrameAfterOtherBytes", {.game = 2}, "XYF01234R\r", "01234SE\r", "01234SE\n", 0, 1},
    {"FrameDecidesOverU", {}, "UF00166R\r", "00166SE\r", "00166SE\n", 0, 1},

    // 'U': sound off (when on), attract start search, play; each completion awaited but the last.
    {"AttractAudioOnDL1983", {}, "U\r", "0AD\r|00166SE\r|PL\r", "0AD  00166SE  PL\n", 1, 0},
    {"AttractAudioOffDL1983", {.audio_off = 1}, "U\r", "00166SE\r|PL\r", "00166SE  PL\n", 1, 0},
    {"AttractAudioOnDLSC", {.disc = 2}, "U\r", "0AD\r|00088SE\r|PL\r", "0AD  00088SE  PL\n", 1, 0},
    {"AttractAudioOffDLNTSC", {.disc = 4, .audio_off = 1}, "U\r", "00088SE\r|PL\r", "00088SE  PL\n", 1, 0},
    {"AttractAudioOffSASC", {.disc = 2, .game = 2, .audio_off = 1}, "U\r", "00232SE\r|PL\r",
     "00232SE  PL\n", 1, 0},
    {"AttractAudioOnSANTSC83", {.disc = 3, .game = 2}, "U\r", "0AD\r|00148SE\r|PL\r", "0AD  00148SE  PL\n",
     1, 0},
    {"AttractAudioOffSANTSC91", {.disc = 4, .game = 2, .audio_off = 1}, "U\r", "00421SE\r|PL\r",
     "00421SE  PL\n", 1, 0},
    {"AttractAudioOffSA1983", {.game = 2, .audio_off = 1}, "U\r", "00154SE\r|PL\r", "00154SE  PL\n", 1, 0},
    {"AttractAudioOnUndetected1983", {.game = 3}, "U\r", "0AD\r|00154SE\r|PL\r", "0AD  00154SE  PL\n", 1,
     0},
    {"AttractAudioOffUndetectedSC", {.disc = 2, .game = 3, .audio_off = 1}, "U\r", "00232SE\r|PL\r",
     "00232SE  PL\n", 1, 0},
    {"XWithUIsAttract", {.audio_off = 1}, "XU\r", "00166SE\r|PL\r", "00166SE  PL\n", 1, 0},

    // Outside the gate.
    {"XAlone", {}, "X\r", "", "A0\n", 0, BranchCase::kUntouched, "A0\r"},
    {"NWithoutFrameKeepsAudioOff", {.audio_off = 1}, "SN\r", "", "\n", 1, 0},
    {"NWithoutGateLetter", {.audio_off = 1}, "N\r", "", "", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, PioneerBranch, ::testing::ValuesIn(kPioneerCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
