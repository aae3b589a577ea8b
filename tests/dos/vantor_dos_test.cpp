// VANTOR.COM end to end in DOSBox: DOSBox's UARTs, 8259, timer, BIOS and DOS
// run the real-mode build of the bridge, and the emulated board and players
// talk to it over DOSBox's null-modem link in real time. Runs that end by a
// key press run in a window under Xvfb.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/sony_player.h"
#include "tests/dos/dos_test_support.h"
#include "tests/support/bridge_texts.h"

namespace vantor::dostest {
namespace {

using machine::kMillisecond;
using machine::kSecond;
using machine::Nanos;
using machine::WireRecord;

using testing::kBanner;
using testing::kIncompatible;
using testing::kUsage;

// Bytes as text, with the control bytes by name, for failure messages.
std::string Show(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c >= 0x7F) {
      const char* hex = "0123456789ABCDEF";
      out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

enum class Kind { kPhilips, kPioneer, kSony };

// The board on COM2, a player on COM1, and VANTOR.COM in DOSBox between them.
class VantorInDosbox : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure() && dosbox_) {
      dosbox_->WaitExit(0);
      std::cout << "--- DOSBox's log:\n" << dosbox_->Log() << "--- the program's console:\n"
                << Show(dosbox_->Console()) << "\n--- the player received: " << Show(PlayerGot())
                << "\n--- the board received: " << Show(BoardGot()) << "\n";
    }
  }

  void MakePlayer(Kind kind, const sim::Disc& disc = {}) {
    switch (kind) {
      case Kind::kPhilips:
        player_ = std::make_unique<sim::PhilipsPlayer>(player_link_, rng_, disc, 9600, false);
        break;
      case Kind::kPioneer:
        player_ = std::make_unique<sim::PioneerPlayer>(player_link_, rng_, disc, 9600);
        break;
      case Kind::kSony:
        player_ = std::make_unique<sim::SonyPlayer>(player_link_, rng_, disc, 9600);
        break;
    }
  }

  void Start(const std::string& tail, bool keys) {
    Start(DosboxProgram{VANTOR_COM_PATH, tail, player_link_.port(), board_link_.port(), keys});
  }
  void Start(const DosboxProgram& program) { dosbox_ = std::make_unique<Dosbox>(loop_, program); }

  // Runs PLATCHK.COM before and after VANTOR.COM to show the serial
  // interrupt vectors and the 8259 mask on both sides of the run.
  static void CompareVectors(DosboxProgram& program) {
    program.extra_files = {PLATCHK_COM_PATH};
    program.before = {"PLATCHK.COM vectors > BEFORE.TXT"};
    program.after = {"PLATCHK.COM vectors > AFTER.TXT"};
  }
  void ExpectVectorsGivenBack() {
    std::string before = dosbox_->DriveFile("BEFORE.TXT");
    EXPECT_NE(before.find("vectors: "), std::string::npos) << before;
    EXPECT_EQ(dosbox_->DriveFile("AFTER.TXT"), before);
  }

  bool RunUntil(const std::function<bool()>& done, Nanos timeout) {
    return loop_.RunUntil([&] { return done() || dosbox_->Exited(); }, timeout) && done();
  }

  std::string PlayerGot() const { return Text(player_link_.ReceivedBytes()); }
  std::string BoardGot() const { return Text(board_link_.ReceivedBytes()); }

  bool PlayerGotText(const std::string& text, Nanos timeout) {
    return RunUntil([&] { return PlayerGot().find(text) != std::string::npos; }, timeout);
  }

  // The board says 'X' every second until the bridge answers it: then the
  // bridge runs its main loop. 'X' is answered at once and never reaches
  // the player.
  bool SyncWithBridge(Nanos timeout) {
    size_t before = board_.replies().size();
    Nanos end = loop_.WallNow() + timeout;
    while (loop_.WallNow() < end) {
      if (board_.Idle()) board_.Send("X");
      if (RunUntil([&] { return board_.replies().size() > before; }, kSecond)) return true;
    }
    return false;
  }

  bool WaitForReplies(size_t count, Nanos timeout) {
    return RunUntil([&] { return board_.replies().size() >= count; }, timeout);
  }

  // Presses a key and waits for the bridge to shut down and DOSBox to end.
  void PressKeyAndWaitExit() {
    ASSERT_TRUE(dosbox_->PressKey()) << "no key could be typed into DOSBox";
    ASSERT_TRUE(dosbox_->WaitExit(30 * kSecond)) << dosbox_->Log();
  }

  std::vector<std::string> ReplyTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : board_.replies()) texts.push_back(r.text);
    return texts;
  }

  RealTimeLoop loop_;
  NullModemLink player_link_{loop_};
  NullModemLink board_link_{loop_};
  sim::Rng rng_{1};
  sim::Board board_{board_link_};
  std::unique_ptr<sim::Player> player_;
  std::unique_ptr<Dosbox> dosbox_;
};

// A refused command line: the banner, the seven usage texts, status 1.
TEST_F(VantorInDosbox, RefusedCommandLinePrintsUsageAndEndsWithStatus1) {
  VANTOR_REQUIRE_DOSBOX(false);
  const char* refused[] = {"", "PIONEER PIONEER", "Pioneer", "SONY SC NTSC_1983", "SONY bogus"};
  for (const char* tail : refused) {
    SCOPED_TRACE(std::string("command line \"") + tail + "\"");
    Start(tail, false);
    ASSERT_TRUE(dosbox_->WaitExit(60 * kSecond)) << dosbox_->Log();
    EXPECT_EQ(Show(dosbox_->Console()), Show(kBanner + kUsage));
    EXPECT_EQ(dosbox_->Status(), 1);
    EXPECT_EQ(PlayerGot(), "");
  }
}

// Pioneer: the power-up sequence, a frame command with play translated into
// a search and a play, "A1" to the board when the play completes, and on a
// key press the player's stop sequence and status 0.
TEST_F(VantorInDosbox, PioneerPowerUpFrameCommandAndStopOnKey) {
  VANTOR_REQUIRE_DOSBOX(true);
  MakePlayer(Kind::kPioneer);
  board_.SetCts(true);
  Start("PIONEER", true);
  const std::string power_up = "CL\r0DS\r3AD\r1VD\r1KL\rPL\r";
  ASSERT_TRUE(PlayerGotText(power_up, 60 * kSecond)) << Show(PlayerGot());
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));
  EXPECT_EQ(ReplyTexts(), std::vector<std::string>{"A0"});

  board_.Send("F00166N");
  ASSERT_TRUE(WaitForReplies(2, 20 * kSecond)) << Show(PlayerGot());
  EXPECT_EQ(board_.replies()[1].text, "A1");
  EXPECT_EQ(player_->deck().motion(), sim::Motion::kPlaying);

  PressKeyAndWaitExit();
  EXPECT_EQ(Show(PlayerGot()), Show(power_up + "00166SE\rPL\r" + "0KLRJ\r"));
  EXPECT_EQ(Show(BoardGot()), Show("A0\rA1\r"));
  EXPECT_EQ(Show(dosbox_->Console()), Show(kBanner));
  EXPECT_EQ(dosbox_->Status(), 0);
}

// Sony with the debug switch: single command bytes, the search sent byte by
// byte, the bridge's own play byte on the completion, "A1" to the board,
// and the stop byte 't' on the key press; the console shows the echoes.
TEST_F(VantorInDosbox, SonyPowerUpFrameCommandAndStopOnKey) {
  VANTOR_REQUIRE_DOSBOX(true);
  MakePlayer(Kind::kSony);
  board_.SetCts(true);
  Start("SONY DEBUG", true);
  // The bridge switches the audio mute off with '%' at power-up.
  const std::string power_up = "VP%'FHu";
  ASSERT_TRUE(PlayerGotText(power_up, 60 * kSecond)) << Show(PlayerGot());
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));

  board_.Send("F00166N");
  ASSERT_TRUE(WaitForReplies(2, 20 * kSecond)) << Show(PlayerGot());
  EXPECT_EQ(board_.replies()[1].text, "A1");

  PressKeyAndWaitExit();
  EXPECT_EQ(Show(PlayerGot()), Show(power_up + "C166@" + ":" + "t"));
  EXPECT_EQ(Show(BoardGot()), Show("A0\rA1\r"));
  std::string console = dosbox_->Console();
  for (const char* text :
       {"\nLDP selected -->  Sony\n", "\nLDP communication speed = 9600 bps\n",
        "\nLaserdisc selected -->  Philips 1983 (PAL)\n", "\nCinematronics board ready\n",
        "\nLDP initialization -->  V  P  %  '  F  H  u\n", "\nAnswer from LDP received -->  ACK\n",
        "\nLDP turned ON and ready\n", "\nVantor interface activated (Ver. 1.3 - Aug, 17th 2008)\n",
        "\nLDP stop -->  t\n", "\nVantor interface deactivated\n"})
    EXPECT_NE(console.find(text), std::string::npos) << Show(text) << "\nin\n" << Show(console);
  EXPECT_EQ(dosbox_->Status(), 0);
}

// Philips: every transmission, to the player and to the board, is followed
// by two more carriage returns.
TEST_F(VantorInDosbox, PhilipsTransmissionsCarryTwoExtraCarriageReturns) {
  VANTOR_REQUIRE_DOSBOX(true);
  MakePlayer(Kind::kPhilips);
  board_.SetCts(true);
  Start("PHILIPS", true);
  const std::string power_up = "X\r\r\rD0\r\r\rA1\r\r\rB1\r\r\rE1\r\r\rI0\r\r\r,1\r\r\r";
  ASSERT_TRUE(PlayerGotText(power_up, 60 * kSecond)) << Show(PlayerGot());
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));

  board_.Send("F00166N");
  ASSERT_TRUE(WaitForReplies(2, 20 * kSecond)) << Show(PlayerGot());

  PressKeyAndWaitExit();
  EXPECT_EQ(Show(PlayerGot()), Show(power_up + "F00166N\r\r\r" + "I1\r\r\r,0\r\r\r"));
  EXPECT_EQ(Show(BoardGot()), Show("A0\r\r\rA1\r\r\r"));
  EXPECT_EQ(dosbox_->Status(), 0);
}

// The board's CTS gates the start: nothing reaches the player while it is
// off; once it comes on the power-up starts.
TEST_F(VantorInDosbox, BoardCtsGatesThePowerUp) {
  VANTOR_REQUIRE_DOSBOX(true);
  MakePlayer(Kind::kPioneer);
  Start("PIONEER", true);
  // The bridge has opened COM2 when it raises DTR to the board.
  ASSERT_TRUE(RunUntil([&] { return board_link_.dtr(); }, 60 * kSecond));
  loop_.RunFor(3 * kSecond);
  EXPECT_EQ(PlayerGot(), "") << "the player was addressed before the board was ready";

  board_.SetCts(true);
  Nanos raised = loop_.WallNow();
  ASSERT_TRUE(PlayerGotText("CL\r", 20 * kSecond));
  ASSERT_TRUE(PlayerGotText("PL\r", 30 * kSecond)) << Show(PlayerGot());
  for (const WireRecord& r : player_link_.log()) {
    if (r.kind == WireRecord::Kind::kToPeer) {
      EXPECT_GE(r.time, raised);
    }
  }
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));
  PressKeyAndWaitExit();
  EXPECT_EQ(dosbox_->Status(), 0);
}

// DTR to the board is low while the bridge translates a board command: from
// before the search reaches the player until after the player has reported
// its completion, and high again afterwards.
TEST_F(VantorInDosbox, BoardDtrLowWhileTranslating) {
  VANTOR_REQUIRE_DOSBOX(true);
  MakePlayer(Kind::kPioneer);
  board_.SetCts(true);
  Start("PIONEER", true);
  ASSERT_TRUE(PlayerGotText("PL\r", 60 * kSecond)) << Show(PlayerGot());
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));
  Nanos sent = loop_.WallNow();
  board_.Send("F00166N");
  ASSERT_TRUE(WaitForReplies(2, 20 * kSecond));
  ASSERT_TRUE(RunUntil([&] { return board_link_.dtr(); }, 10 * kSecond))
      << "DTR to the board still low after the reply";

  // Times on the player link: the search's first byte, and the player's
  // completion of it ('R' sent back).
  Nanos search_at = -1, completed_at = -1;
  std::string got;
  for (const WireRecord& r : player_link_.log()) {
    if (r.time < sent) continue;
    if (r.kind == WireRecord::Kind::kToPeer) {
      if (got.empty()) search_at = r.time;
      got += static_cast<char>(r.value);
    }
    if (r.kind == WireRecord::Kind::kFromPeer && r.value == 'R' && completed_at < 0)
      completed_at = r.time;
  }
  ASSERT_EQ(got.substr(0, 8), "00166SE\r");
  ASSERT_GE(completed_at, 0);
  // The board's DTR after the message was sent: low, then high again.
  Nanos low_at = -1, high_at = -1;
  for (const WireRecord& r : board_link_.log()) {
    if (r.time < sent || r.kind != WireRecord::Kind::kDtr) continue;
    if (r.value == 0 && low_at < 0) low_at = r.time;
    if (r.value == 1 && low_at >= 0 && high_at < 0) high_at = r.time;
  }
  ASSERT_GE(low_at, 0) << "DTR never dropped";
  ASSERT_GE(high_at, 0) << "DTR never came back";
  EXPECT_LE(low_at, search_at);  // equal when both came in one read
  EXPECT_GT(high_at, completed_at);
  PressKeyAndWaitExit();
}

// The serial vectors and the 8259 mask are as they were after the bridge
// has ended: after a run ended by a key and when COM2 is missing, through
// the bridge's own restoration; when COM1 has no UART behind it, through the
// platform's exit, which gives back what the failed opening had installed.
TEST_F(VantorInDosbox, VectorsAndInterruptMaskAreGivenBack) {
  VANTOR_REQUIRE_DOSBOX(true);
  {
    SCOPED_TRACE("a run ended by a key");
    MakePlayer(Kind::kPioneer);
    board_.SetCts(true);
    DosboxProgram program{VANTOR_COM_PATH, "PIONEER", player_link_.port(), board_link_.port(), true};
    CompareVectors(program);
    Start(program);
    ASSERT_TRUE(PlayerGotText("PL\r", 60 * kSecond)) << Show(PlayerGot());
    ASSERT_TRUE(SyncWithBridge(30 * kSecond));
    PressKeyAndWaitExit();
    EXPECT_EQ(dosbox_->Status(), 0);
    ExpectVectorsGivenBack();
  }
  {
    SCOPED_TRACE("COM2 missing");
    DosboxProgram program{VANTOR_COM_PATH, "PIONEER", player_link_.port(), 0, false};
    CompareVectors(program);
    Start(program);
    ASSERT_TRUE(dosbox_->WaitExit(60 * kSecond)) << dosbox_->Log();
    EXPECT_EQ(Show(dosbox_->Console()), Show(kBanner + "\n COM 2 not present !\n"));
    EXPECT_EQ(dosbox_->Status(), 1);
    ExpectVectorsGivenBack();
  }
  {
    SCOPED_TRACE("COM1 without a UART");
    DosboxProgram program{VANTOR_COM_PATH, "PIONEER", player_link_.port(), 0, false};
    CompareVectors(program);
    program.before.push_back("PLATCHK.COM nouart > NOUART.TXT");
    Start(program);
    ASSERT_TRUE(dosbox_->WaitExit(60 * kSecond)) << dosbox_->Log();
    EXPECT_EQ(dosbox_->DriveFile("NOUART.TXT"), "com: 3e8\r\n");
    EXPECT_EQ(Show(dosbox_->Console()), Show(kBanner + "Unable to open serial port 1 !\n"));
    EXPECT_EQ(dosbox_->Status(), 1);
    ExpectVectorsGivenBack();
  }
}

// Dragon's Lair with an NTSC disc: game detection stops the run; the player
// is shut down, the three texts follow and the status is 1.
TEST_F(VantorInDosbox, DragonsLairWithNtscDiscEndsWithItsTextsAndStatus1) {
  VANTOR_REQUIRE_DOSBOX(false);
  MakePlayer(Kind::kPioneer, sim::Disc{"Pioneer 1983 (NTSC)", 29.97, 54000});
  board_.SetCts(true);
  Start("PIONEER NTSC_1983", false);
  ASSERT_TRUE(PlayerGotText("PL\r", 60 * kSecond)) << Show(PlayerGot());
  ASSERT_TRUE(SyncWithBridge(30 * kSecond));
  board_.Send("F00166R");
  ASSERT_TRUE(dosbox_->WaitExit(60 * kSecond)) << dosbox_->Log();
  EXPECT_EQ(Show(PlayerGot()), Show("CL\r0DS\r3AD\r1VD\r1KL\rPL\r0KLRJ\r"));
  EXPECT_EQ(Show(dosbox_->Console()),
            Show(kBanner + kIncompatible));
  EXPECT_EQ(dosbox_->Status(), 1);
}

}  // namespace
}  // namespace vantor::dostest
