// Frame number conversion on the board message in COM2RXBuf: the PAL
// offset, the NTSC frame-rate conversion, the Sony search command, the choice
// between them by disc and game, and the end of the receive buffer.
#include <cstdint>
#include <string>

#include "board/branches.h"
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

// The byte that follows COM2RXBuf in memory, whichever variable the linker
// placed there: a write one past the buffer's end lands in it. Read and
// written outside the sanitizer's view, which would take the access for the
// fault itself (in that build the sanitizer catches such a write first).
__attribute__((no_sanitize("address"))) byte PeekPastBoardBuffer() {
  return *reinterpret_cast<volatile byte*>(reinterpret_cast<uintptr_t>(COM2RXBuf) + RX_BUFFER_SIZE);
}
__attribute__((no_sanitize("address"))) void PokePastBoardBuffer(byte value) {
  *reinterpret_cast<volatile byte*>(reinterpret_cast<uintptr_t>(COM2RXBuf) + RX_BUFFER_SIZE) = value;
}

class FrameTest : public CoreTest {
 protected:
  void Load(const std::string& message) {
    for (int i = 0; i < RX_BUFFER_SIZE; i++) COM2RXBuf[i] = 0;
    for (size_t i = 0; i < message.size(); i++) COM2RXBuf[i] = static_cast<byte>(message[i]);
    IndexRXCOM2 = static_cast<int16_t>(message.size());
  }
  std::string Message(size_t from, size_t size) const {
    std::string out;
    for (size_t i = from; i < from + size; i++) out += static_cast<char>(COM2RXBuf[i]);
    return out;
  }
  std::string Command(int16_t length) const {
    return std::string(reinterpret_cast<const char*>(COM1TXBuf), static_cast<size_t>(length));
  }
};

TEST_F(FrameTest, AdjustFrameNumber) {
  struct Case {
    const char* message;
    byte sign;
    std::string expected;  // the message afterwards, as many bytes as given
  } cases[] = {
      {"F00166N\r", 0, "F00088N\r"},  // Software Corner disc, Dragon's Lair
      {"F00088N\r", 1, "F00166N\r"},  // modified ROM, Philips 1983 disc
      {"F00154R\r", 1, "F00232R\r"},  // Software Corner disc, Space Ace
      {"F00050R\r", 0, "F65508R\r"},  // below zero wraps to 65536 - 28
      {"F65500R\r", 1, "F00042R\r"},  // above 65535 wraps to 42
      {"F99999R\r", 1, "F34541R\r"},  // 99999 is 34463 modulo 65536
      {"F0A166R\r", 0, "F17088R\r"},  // 'A' counts as 0x41 - 0x30 = 17 thousands
      {"XF00166R\r", 0, "XF00088R\r"},
      {"F00166RF00166R\r", 0, "F00088RF00166R\r"},  // only the first 'F'
      // Digits past the message's end are read and written all the same.
      {"F12\r", 0, std::string("F07894", 6)},
      {"U00166R\r", 0, "U00166R\r"},  // no frame command: unchanged
  };
  for (const Case& c : cases) {
    Load(c.message);
    AdjustFrameNumber(78, c.sign);
    EXPECT_EQ(Message(0, c.expected.size()), c.expected) << c.message << " sign " << int(c.sign);
  }
}

TEST_F(FrameTest, NTSCConversion) {
  struct Case {
    const char* pal;
    const char* ntsc83;
    const char* ntsc91;
  } cases[] = {
      {"00000", "00000", "00234"}, {"00088", "00084", "00340"}, {"00154", "00148", "00419"},
      {"00166", "00159", "00433"}, {"01000", "00959", "01433"},
      // Just past a half: 339.5 + 0.00016 rounds up (83); 676.5 + 0.00068 (91).
      {"00354", "00340", "00659"}, {"00369", "00354", "00677"},
      // 65535 converts beyond 16 bits for the 1991 disc: 78813 keeps its low 16 bits.
      {"65535", "62851", "13277"},
  };
  for (const Case& c : cases) {
    for (byte disc : {83, 91}) {
      Load(std::string("F") + c.pal + "R\rF00166R\r");
      AdjFrameNumberSANTSC(disc);
      EXPECT_EQ(Message(1, 5), disc == 83 ? c.ntsc83 : c.ntsc91) << c.pal << " disc " << int(disc);
      EXPECT_EQ(Message(7, 9), "\rF00166R\r") << "only the first frame command converts";
    }
  }
  Load("S\r");
  AdjFrameNumberSANTSC(83);
  EXPECT_EQ(Message(0, 3), std::string("S\r\0", 3));
}

TEST_F(FrameTest, SonyFrameNumberConv) {
  struct Case {
    const char* message;
    std::string command;
  } cases[] = {
      {"F10000R\r", "C10000@"}, {"F01000R\r", "C1000@"}, {"F00166N\r", "C166@"}, {"F00088R\r", "C88@"},
      {"F00005R\r", "C5@"},     {"F00000R\r", "C0@"},    {"F00007N\r", "C7@"},
      {"F00A00R\r", "CA00@"},   // only '0' bytes are dropped
      {"F0A012R\r", "CA012@"},
      {"XF00154R\r", "C154@"},  // the first 'F' anywhere
  };
  for (const Case& c : cases) {
    Load(c.message);
    int16_t length = SonyFrameNumberConv();
    EXPECT_EQ(Command(length), c.command) << c.message;
    EXPECT_EQ(Message(0, 8), std::string(c.message).substr(0, 8)) << "the message stays";
  }

  __builtin_memcpy(COM1TXBuf, "keep", 4);
  Load("U\r");
  EXPECT_EQ(SonyFrameNumberConv(), 0);
  EXPECT_EQ(Command(4), "keep");
}

TEST_F(FrameTest, DiscFrameAdjustmentByDiscAndGame) {
  struct Case {
    Before setup;
    const char* digits;
    const char* expected;
  } cases[] = {
      {{.disc = 1, .game = 1, .hacked = 0}, "00166", "00166"},
      {{.disc = 1, .game = 1, .hacked = 1}, "00088", "00166"},
      {{.disc = 1, .game = 2}, "00154", "00154"},
      {{.disc = 1, .game = 3}, "00154", "00154"},
      {{.disc = 2, .game = 1, .hacked = 0}, "00166", "00088"},
      {{.disc = 2, .game = 1, .hacked = 1}, "00088", "00088"},
      {{.disc = 2, .game = 2}, "00154", "00232"},
      {{.disc = 2, .game = 3}, "00154", "00232"},
      {{.disc = 3, .game = 2}, "00154", "00148"},
      {{.disc = 4, .game = 2}, "00154", "00419"},
      {{.disc = 4, .game = 3}, "00000", "00234"},
  };
  for (const Case& c : cases) {
    LaserdiscType = c.setup.disc;
    NTSCSADisc = c.setup.disc == 3 ? 83 : c.setup.disc == 4 ? 91 : 0;
    GameType = c.setup.game;
    DLHackedROM = c.setup.hacked;
    Load(std::string("F") + c.digits + "N\r");
    DiscFrameAdjust();
    EXPECT_EQ(Message(1, 5), c.expected) << "disc " << int(c.setup.disc) << " game " << int(c.setup.game)
                                         << " hacked " << int(c.setup.hacked);
  }
}

// An 'F' among the last positions of the receive buffer: digit positions past
// its end count as 0x00 and are neither read nor written.
TEST_F(FrameTest, FrameCommandAtTheEndOfTheBuffer) {
  struct Case {
    int16_t f;           // position of the 'F'
    const char* inside;  // the digit bytes that fit in the buffer
    byte sign;
    const char* adjusted;  // those positions after AdjustFrameNumber(78, sign)
    std::string sony;      // the Sony command
  } cases[] = {
      // '1','2','3','4', absent: 12292 - 78 = 12214
      {507, "1234", 0, "1221", std::string("C1234\0@", 7)},
      // '1','2', absent x3: 6672 + 78 = 6750
      {509, "12", 1, "06", std::string("C12\0\0\0@", 7)},
      // '7', absent x4: 16672 + 78 = 16750
      {510, "7", 1, "1", std::string("C7\0\0\0\0@", 7)},
  };
  for (const Case& c : cases) {
    std::string inside = c.inside;
    for (int i = 0; i < RX_BUFFER_SIZE; i++) COM2RXBuf[i] = 'x';
    COM2RXBuf[c.f] = 'F';
    for (size_t k = 0; k < inside.size(); k++) COM2RXBuf[c.f + 1 + k] = static_cast<byte>(inside[k]);
    IndexRXCOM2 = 511;  // the most a count holds
    for (int i = 0; i < RX_BUFFER_SIZE; i++) COM3RXBuf[i] = 0x5A;
    const byte after = PeekPastBoardBuffer();
    PokePastBoardBuffer(0x5A);

    EXPECT_EQ(Command(SonyFrameNumberConv()), c.sony) << "F at " << c.f;
    AdjustFrameNumber(78, c.sign);
    EXPECT_EQ(Message(c.f + 1, inside.size()), c.adjusted) << "F at " << c.f;
    EXPECT_EQ(COM2RXBuf[c.f - 1], 'x');
    EXPECT_EQ(PeekPastBoardBuffer(), 0x5A) << "written one past the end, F at " << c.f;
    PokePastBoardBuffer(after);
    for (int i = 0; i < RX_BUFFER_SIZE; i++) ASSERT_EQ(COM3RXBuf[i], 0x5A) << "written before the buffer";
  }
}

}  // namespace
}  // namespace vantor::testing
