// ActionPCB with a Sony player that acknowledges every byte after a while:
// single command bytes each acknowledged before the next, searches of 'C',
// the digits without leading zeros and '@' with a wait after every byte but
// the last two ('|' in the player's bytes).
//
// The audio bytes are the Sony ones: '$' (0x24) mutes, '%' (0x25) unmutes;
// 'G'/'I' switch channels 1/2 off, 'F'/'H' on.
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

class SonyBranch : public BoardTest, public ::testing::WithParamInterface<BranchCase> {};

TEST_P(SonyBranch, Translates) {
  const BranchCase& c = GetParam();
  Configure(3, c.before);
  SonyAcknowledges();
  Translate(c.message);
  ExpectCase(c);
}

const BranchCase kSonyCases[] = {
    {"Stop", {}, "S\r", "", "\n", 0, 0},
    {"StopWithFrame", {}, "SF00166N\r", "", "\n", 0, 0},
    {"Star", {}, "*\r", "O|", "O\n", 0, 0},
    {"StarWithFrame", {}, "*F00166N\r", "O|", "O\n", 0, 0},

    // Frame commands; the play byte follows the completion, in the reply translation.
    {"FramePlayAudioOn", {}, "F00166N\r", "C|1|6|6@", "C166@\t", 0, 2},
    {"FramePlayAudioOff", {.audio_off = 1}, "F00166N\r", "%|F|H|C|1|6|6@", "%  F  H  C166@\t", 0, 2},
    {"FrameSearchAudioOn", {}, "F00166R\r", "C|1|6|6@", "C166@\t", 0, 1},
    {"FrameSearchAudioOff", {.audio_off = 1}, "F00166R\r", "C|1|6|6@", "C166@\t", 1, 1},
    {"FrameSCDL", {.disc = 2}, "F00166N\r", "C|8|8@", "C88@\t", 0, 2},
    {"FrameSCHacked", {.disc = 2, .hacked = 1}, "F00088R\r", "C|8|8@", "C88@\t", 0, 1},
    {"Frame1983Hacked", {.hacked = 1}, "F00088R\r", "C|1|6|6@", "C166@\t", 0, 1},
    {"FrameSCSpaceAce", {.disc = 2, .game = 2}, "F00154R\r", "C|2|3|2@", "C232@\t", 0, 1},
    {"FrameNTSC83", {.disc = 3, .game = 2}, "F00154R\r", "C|1|4|8@", "C148@\t", 0, 1},
    {"FrameNTSC91", {.disc = 4, .game = 2}, "F00154N\r", "C|4|1|9@", "C419@\t", 0, 2},
    {"FrameSevenBytes", {.game = 2}, "F10000R\r", "C|1|0|0|0|0@", "C10000@\t", 0, 1},
    {"FrameThreeBytes", {.game = 2}, "F00005R\r", "C|5@", "C5@\t", 0, 1},
    {"FrameDecidesOverU", {}, "UF00166R\r", "C|1|6|6@", "C166@\t", 0, 1},

    // 'U': mute (when the audio is on), then the attract start search. The
    // first echo has no line feed of its own.
    {"AttractAudioOnDL1983", {}, "U\r", "$|G|I|C|1|6|6@", "$  G  I  C166@", 1, 3},
    {"AttractAudioOffDL1983", {.audio_off = 1}, "U\r", "C|1|6|6@", "C166@\n", 1, 3},
    {"AttractAudioOnDLSC", {.disc = 2}, "U\r", "$|G|I|C|8|8@", "$  G  I  C88@\n", 1, 3},
    {"AttractAudioOffDLSC", {.disc = 2, .audio_off = 1}, "U\r", "C|8|8@", "C88@\n", 1, 3},
    {"AttractAudioOnSASC", {.disc = 2, .game = 2}, "U\r", "$|G|I|C|2|3|2@", "$  G  I  C232@\n", 1, 3},
    {"AttractAudioOffSASC", {.disc = 2, .game = 2, .audio_off = 1}, "U\r", "C|2|3|2@", "C232@\n", 1, 3},
    {"AttractAudioOnSANTSC83", {.disc = 3, .game = 2}, "U\r", "$|G|I|C|1|4|8@", "$  G  I  C148@\n", 1, 3},
    {"AttractAudioOffSANTSC83", {.disc = 3, .game = 2, .audio_off = 1}, "U\r", "C|1|4|8@", "C148@\n", 1,
     3},
    {"AttractAudioOnSANTSC91", {.disc = 4, .game = 2}, "U\r", "$|G|I|C|4|2|1@", "$  G  I  C421@\n", 1, 3},
    {"AttractAudioOffSANTSC91", {.disc = 4, .game = 2, .audio_off = 1}, "U\r", "C|4|2|1@", "C421@\n", 1,
     3},
    {"AttractAudioOnSA1983", {.game = 2}, "U\r", "$|G|I|C|1|5|4@", "$  G  I  C154@\n", 1, 3},
    {"AttractAudioOffSA1983", {.game = 2, .audio_off = 1}, "U\r", "C|1|5|4@", "C154@\n", 1, 3},
    {"AttractAudioOnUndetected", {.game = 3}, "U\r", "$|G|I|C|1|5|4@", "$  G  I  C154@\n", 1, 3},
    {"XWithUIsAttract", {.audio_off = 1}, "XU\r", "C|1|6|6@", "C166@\n", 1, 3},

    {"XAlone", {}, "X\r", "", "A0\n", 0, BranchCase::kUntouched, "A0\r"},
    {"NWithoutFrameKeepsAudioOff", {.audio_off = 1}, "SN\r", "", "\n", 1, 0},
    {"NWithoutGateLetter", {.audio_off = 1}, "N\r", "", "", 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, SonyBranch, ::testing::ValuesIn(kSonyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The search goes out through the Sony sender: it is the retry copy, the
// single command bytes before it are not.
TEST_F(BoardTest, SonySearchBecomesRetryCopyMutingBytesDoNot) {
  Configure(3, {.audio_off = 0});
  SonyAcknowledges();
  Translate("U\r");
  EXPECT_EQ(IndexLDPTXBak, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LDPTXBufBackup), 5), "C166@");

  Translate("*\r");  // one byte with the plain sender: the copy stays
  EXPECT_EQ(IndexLDPTXBak, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LDPTXBufBackup), 5), "C166@");
}

}  // namespace
}  // namespace vantor::testing
