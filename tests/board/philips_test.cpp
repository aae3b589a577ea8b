// ActionPCB with a Philips player: the gate, the 'X' acknowledgement, the
// forward with the frame rewritten for the disc, the attract start and the
// audio muting around it. Every transmission to a Philips player, and every
// reply to the board, is followed by two more CRs on the line.
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

class PhilipsBranch : public BoardTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(PhilipsBranch, Translates) {
  const BranchCase& c = GetParam();
  Configure(1, c.before);
  Translate(c.message);
  ExpectCase(c);
}

const BranchCase kPhilipsCases[] = {
    // 'U': muting (when the audio is on), then the attract start search of the game and disc.
    {"AttractAudioOnDL1983", {}, "U\r", "A0\r\r\rB0\r\r\rF00166N\r\r\r", "A0  B0  F00166N\n", 1},
    {"AttractAudioOffDL1983", {.audio_off = 1}, "U\r", "F00166N\r\r\r", "F00166N\n", 1},
    {"AttractHackedDL1983", {.hacked = 1, .audio_off = 1}, "U\r", "F00166N\r\r\r", "F00166N\n", 1},
    {"AttractDLSC", {.disc = 2, .audio_off = 1}, "U\r", "F00088N\r\r\r", "F00088N\n", 1},
    {"AttractDLNTSC", {.disc = 3, .audio_off = 1}, "U\r", "F00088N\r\r\r", "F00088N\n", 1},
    {"AttractSASC", {.disc = 2, .game = 2, .audio_off = 1}, "U\r", "F00232N\r\r\r", "F00232N\n", 1},
    {"AttractSANTSC83", {.disc = 3, .game = 2, .audio_off = 1}, "U\r", "F00148N\r\r\r", "F00148N\n", 1},
    {"AttractSANTSC91", {.disc = 4, .game = 2, .audio_off = 1}, "U\r", "F00421N\r\r\r", "F00421N\n", 1},
    {"AttractSA1983AudioOn", {.game = 2}, "U\r", "A0\r\r\rB0\r\r\rF00154N\r\r\r", "A0  B0  F00154N\n", 1},
    // Before a game is detected the audio is muted but no search is sent.
    {"AttractUndetectedAudioOn", {.game = 3}, "U\r", "A0\r\r\rB0\r\r\r", "A0  B0  ", 1},
    {"AttractUndetectedAudioOff", {.game = 3, .audio_off = 1}, "U\r", "", "", 1},

    // Everything else that passes the gate is forwarded, CR included.
    {"FrameSearch", {}, "F00166R\r", "F00166R\r\r\r", "F00166R\n", 0},
    {"FramePlayRestoresAudio", {.audio_off = 1}, "F00166N\r", "A1\r\r\rB1\r\r\rF00166N\r\r\r",
     "A1  B1  F00166N\n", 0},
    {"FrameSearchKeepsAudioOff", {.audio_off = 1}, "F00166R\r", "F00166R\r\r\r", "F00166R\n", 1},
    {"FrameSCDL", {.disc = 2}, "F00166N\r", "F00088N\r\r\r", "F00088N\n", 0},
    {"FrameSCHackedUnchanged", {.disc = 2, .hacked = 1}, "F00088N\r", "F00088N\r\r\r", "F00088N\n", 0},
    {"Frame1983Hacked", {.hacked = 1}, "F00088N\r", "F00166N\r\r\r", "F00166N\n", 0},
    {"FrameSCSpaceAce", {.disc = 2, .game = 2}, "F00154R\r", "F00232R\r\r\r", "F00232R\n", 0},
    {"FrameSCUndetected", {.disc = 2, .game = 3}, "F00154R\r", "F00232R\r\r\r", "F00232R\n", 0},
    {"FrameNTSC83", {.disc = 3, .game = 2}, "F00154R\r", "F00148R\r\r\r", "F00148R\n", 0},
    {"FrameNTSC91", {.disc = 4, .game = 2}, "F00154R\r", "F00419R\r\r\r", "F00419R\n", 0},
    {"FrameNonDigitsForwarded", {}, "F0A1B6R\r", "F0A1B6R\r\r\r", "F0A1B6R\n", 0},
    {"StopForwarded", {}, "S\r", "S\r\r\r", "S\n", 0},
    {"StarForwarded", {}, "*\r", "*\r\r\r", "*\n", 0},
    {"StopWithNRestoresAudio", {.audio_off = 1}, "SN\r", "A1\r\r\rB1\r\r\rSN\r\r\r", "A1  B1  SN\n", 0},

    // Gate order: 'U' decides over 'F' (and the message is not forwarded);
    // 'X' is acknowledged only in a message without F, U, S and *.
    {"UWithFrameIsAttract", {.audio_off = 1}, "F00154RU\r", "F00166N\r\r\r", "F00166N\n", 1},
    {"XWithUIsAttract", {.audio_off = 1}, "XU\r", "F00166N\r\r\r", "F00166N\n", 1},
    {"XWithFrameIsForwarded", {}, "XF00166R\r", "XF00166R\r\r\r", "XF00166R\n", 0},
    {"XAlone", {}, "X\r", "", "A0\n", 0, BranchCase::kUntouched, "A0\r\r\r"},
    {"NWithoutGateLetter", {.audio_off = 1}, "N\r", "", "", 1},
    {"NoCommandLetter", {}, "Q\r", "", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, PhilipsBranch, ::testing::ValuesIn(kPhilipsCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
