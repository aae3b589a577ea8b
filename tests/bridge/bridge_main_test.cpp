// Whole runs of the bridge: the command line, missing and unusable ports,
// the board-ready wait, the incompatible disc and the exit statuses.
#include <ostream>
#include <string>
#include <vector>

#include "bridge/command_line.h"
#include "platform/uart_regs.h"
#include "tests/bridge/bridge_run.h"

namespace vantor::testing {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Accepted {
  const char* name;
  std::vector<std::string> args;
  byte ldp_type;
  byte old_philips;
  byte disc;
  byte ntsc;
  byte debug;
  uint32_t bit_rate;
  std::string trace;  // the configuration trace under DEBUG
};

std::ostream& operator<<(std::ostream& os, const Accepted& c) { return os << c.name; }

const Accepted kAccepted[] = {
    {"SonyDebugDefaults", {"SONY", "DEBUG"}, 3, 0, 1, 0, 1, 9600,
     "\nLDP selected -->  Sony\n\nLDP communication speed = 9600 bps\n"
     "\nLaserdisc selected -->  Philips 1983 (PAL)\n"},
    {"LowerCaseAnyOrder", {"ldp_br_4800", "sc", "pioneer", "debug"}, 2, 0, 2, 0, 1, 4800,
     "\nLDP selected -->  Pioneer\n\nLDP communication speed = 4800 bps\n"
     "\nLaserdisc selected -->  Software Corner 1991 (PAL)\n"},
    {"MixedSpellings", {"pioneer", "SC", "LDP_BR_4800"}, 2, 0, 2, 0, 0, 4800, ""},
    {"OlderPhilips", {"PHILIPS_OLD", "NTSC_1983", "DEBUG"}, 1, 1, 3, 83, 1, 9600,
     "\nLDP selected -->  Philips ('80 older models)\n\nLDP communication speed = 9600 bps\n"
     "\nLaserdisc selected -->  Pioneer 1983 (NTSC)\n"},
    {"FullSpeedShownInFull", {"philips", "ntsc_1991", "LDP_BR_115200", "DEBUG"}, 1, 0, 4, 91, 1,
     115200,
     "\nLDP selected -->  Philips ('90 newer models)\n\nLDP communication speed = 115200 bps\n"
     "\nLaserdisc selected -->  Pioneer 1991 (NTSC)\n"},
};

class AcceptedTest : public BridgeRunTest, public ::testing::WithParamInterface<Accepted> {};

// A key is waiting from the start and the board never asserts CTS, so the
// run goes straight from the ports to the end.
TEST_P(AcceptedTest, SetsTheConfiguration) {
  const Accepted& c = GetParam();
  machine().PressKeyAt(0);

  EXPECT_EQ(RunBridge(c.args), 0);

  EXPECT_EQ(CommandLineError, 0);
  EXPECT_EQ(LDPType, c.ldp_type);
  EXPECT_EQ(OldPhilipsLDP, c.old_philips);
  EXPECT_EQ(LaserdiscType, c.disc);
  EXPECT_EQ(NTSCSADisc, c.ntsc);
  EXPECT_EQ(DebugFlag, c.debug);
  EXPECT_EQ(pc_.cable(1).pc_format().bit_rate, c.bit_rate);
  EXPECT_EQ(pc_.cable(2).pc_format().bit_rate, 9600u);
  if (c.debug) {
    EXPECT_NE(Console().find("\n Base address COM 1 : 3f8 ; IRQ = 4 ;"), std::string::npos);
    EXPECT_NE(Console().find("\n Base address COM 2 : 2f8 ; IRQ = 3 ;"), std::string::npos);
    EXPECT_TRUE(EndsWith(Console(), c.trace +
                                        "Unable to communicate with Cinematronics board !"
                                        "Unable to turn ON the laserdisc player !"))
        << Console();
  } else {
    EXPECT_EQ(Console(), kClearedBanner);
  }
  EXPECT_EQ(player_.received_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, AcceptedTest, ::testing::ValuesIn(kAccepted),
                         CaseName<Accepted>);

// Every speed keyword, in both spellings, programs its rate.
TEST(BridgeCommandLine, EverySpeedKeyword) {
  const uint32_t rates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (uint32_t rate : rates) {
    for (const std::string& prefix : {std::string("LDP_BR_"), std::string("ldp_br_")}) {
      ResetInterfaceState();
      emu::EmulatedPC pc;
      pc.machine().PressKeyAt(0);
      std::string keyword = prefix + std::to_string(rate);
      EXPECT_EQ(pc.RunMain(BridgeMain, {"SONY", keyword}), 0) << keyword;
      EXPECT_EQ(pc.cable(1).pc_format().bit_rate, rate) << keyword;
    }
  }
}

struct Rejected {
  const char* name;
  std::vector<std::string> args;
  byte debug_after;  // DEBUG after the rejected argument is never looked at
};

std::ostream& operator<<(std::ostream& os, const Rejected& c) { return os << c.name; }

const Rejected kRejected[] = {
    {"NoArguments", {}, 0},
    {"NoPlayer", {"SC", "DEBUG"}, 1},
    {"PlayerTwice", {"PIONEER", "PIONEER"}, 0},
    {"TwoPlayers", {"PHILIPS", "sony"}, 0},
    {"PhilipsThenOlderPhilips", {"PHILIPS", "PHILIPS_OLD"}, 0},
    {"ScAndNtsc", {"SONY", "SC", "NTSC_1983"}, 0},
    {"NtscThenSc", {"SONY", "NTSC_1983", "SC"}, 0},
    {"TwoNtscDiscs", {"SONY", "NTSC_1991", "NTSC_1983"}, 0},
    {"TwoSpeeds", {"SONY", "LDP_BR_9600", "LDP_BR_4800"}, 0},
    {"DebugInBothSpellings", {"SONY", "DEBUG", "debug"}, 1},
    {"CapitalInitial", {"Sony"}, 0},
    {"UnknownSpeed", {"SONY", "LDP_BR_14400"}, 0},
    {"StopsAtTheRepeat", {"SONY", "SONY", "DEBUG"}, 0},
    {"StopsAtTheUnknown", {"SONY", "bogus", "DEBUG"}, 0},
};

class RejectedTest : public BridgeRunTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(RejectedTest, PrintsTheUsageAndEndsWithStatus1) {
  const Rejected& c = GetParam();

  EXPECT_EQ(RunBridge(c.args), 1);

  EXPECT_EQ(Console(), kClearedBanner + kUsage);
  EXPECT_EQ(DebugFlag, c.debug_after);
  EXPECT_EQ(COMAddr[0], 0) << "no port is looked at";
  EXPECT_TRUE(pc_.cable(1).log().empty());
  EXPECT_TRUE(machine().speaker().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectedTest, ::testing::ValuesIn(kRejected),
                         CaseName<Rejected>);

// The parse itself, as the bridge and vantor-sim both call it: why a command
// line is refused, at which argument, and which earlier one it clashes with.
TEST(ParseCommandLine, VerdictNamesTheRefusedArgument) {
  struct Case {
    std::vector<const char*> args;  // after the program name
    byte verdict;
    int16_t refused, earlier;
    const char* why;
  } cases[] = {
      {{"PIONEER", "SC", "DEBUG"}, CL_ACCEPTED, 0, 0, "accepted"},
      {{}, CL_NO_PLAYER, 0, 0, "nothing given"},
      {{"SC", "DEBUG"}, CL_NO_PLAYER, 0, 0, "no player among accepted keywords"},
      {{"PIONEER", "FOO"}, CL_UNKNOWN, 2, 0, "unknown"},
      {{"Pioneer"}, CL_UNKNOWN, 1, 0, "a capital initial is no form of the keyword"},
      {{"DEBUG", "SONY", "debug"}, CL_REPEATED, 3, 1, "the same keyword in its other form"},
      {{"PHILIPS", "PHILIPS_OLD"}, CL_CONFLICT, 2, 1, "two player types"},
      {{"SONY", "NTSC_1983", "SC"}, CL_CONFLICT, 3, 2, "two disc editions"},
      {{"SONY", "LDP_BR_9600", "LDP_BR_4800"}, CL_CONFLICT, 3, 2, "two speeds"},
      {{"SONY", "SONY", "BOGUS"}, CL_REPEATED, 2, 1, "the parse stops at the first refusal"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"VANTOR"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine line;
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
    EXPECT_EQ(line.verdict, c.verdict) << c.why;
    EXPECT_EQ(line.refused, c.refused) << c.why;
    EXPECT_EQ(line.earlier, c.earlier) << c.why;
    // The defaults stand also after a refusal.
    EXPECT_NE(line.LaserdiscType, 0) << c.why;
    EXPECT_NE(line.LDPspeed, 0) << c.why;
  }
}

// Every keyword, in both spellings, sets its own setting and nothing else:
// only PHILIPS_OLD makes the player the older Philips, only the NTSC discs
// set an NTSC edition.
TEST(ParseCommandLine, EveryKeywordSetsItsOwnSettingOnly) {
  struct Case {
    const char* keyword;  // given after SONY, or alone when it is a player
    byte ldp_type, old_philips, disc, ntsc, debug;
    int32_t speed;
  } cases[] = {
      {"PHILIPS", 1, 0, 1, 0, 0, 9600},      {"PHILIPS_OLD", 1, 1, 1, 0, 0, 9600},
      {"PIONEER", 2, 0, 1, 0, 0, 9600},      {"SONY", 3, 0, 1, 0, 0, 9600},
      {"SC", 3, 0, 2, 0, 0, 9600},           {"NTSC_1983", 3, 0, 3, 83, 0, 9600},
      {"NTSC_1991", 3, 0, 4, 91, 0, 9600},   {"DEBUG", 3, 0, 1, 0, 1, 9600},
      {"LDP_BR_600", 3, 0, 1, 0, 0, 600},    {"LDP_BR_1200", 3, 0, 1, 0, 0, 1200},
      {"LDP_BR_2400", 3, 0, 1, 0, 0, 2400},  {"LDP_BR_4800", 3, 0, 1, 0, 0, 4800},
      {"LDP_BR_9600", 3, 0, 1, 0, 0, 9600},  {"LDP_BR_19200", 3, 0, 1, 0, 0, 19200},
      {"LDP_BR_38400", 3, 0, 1, 0, 0, 38400}, {"LDP_BR_57600", 3, 0, 1, 0, 0, 57600},
      {"LDP_BR_115200", 3, 0, 1, 0, 0, 115200},
  };
  for (const Case& c : cases) {
    std::string upper = c.keyword, lower = c.keyword;
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    for (const std::string& keyword : {upper, lower}) {
      SCOPED_TRACE(keyword);
      bool player = c.ldp_type != 3 || upper == "SONY";
      std::vector<const char*> argv = {"VANTOR"};
      if (!player) argv.push_back("SONY");
      argv.push_back(keyword.c_str());
      CommandLine line;
      ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
      EXPECT_EQ(line.verdict, CL_ACCEPTED);
      EXPECT_EQ(line.LDPType, c.ldp_type);
      EXPECT_EQ(line.OldPhilipsLDP, c.old_philips);
      EXPECT_EQ(line.LaserdiscType, c.disc);
      EXPECT_EQ(line.NTSCSADisc, c.ntsc);
      EXPECT_EQ(line.DebugFlag, c.debug);
      EXPECT_EQ(line.LDPspeed, c.speed);
    }
  }
}

// A port missing from the BIOS list, or listed without a UART behind it.
struct PortFailure {
  const char* name;
  machine::MachineConfig config;
  std::string message;
};

machine::MachineConfig Unlisted(int com) {
  machine::MachineConfig config;
  config.bios_lists[static_cast<size_t>(com - 1)] = false;
  return config;
}

machine::MachineConfig NoChip(int com) {
  machine::MachineConfig config;
  config.uarts[static_cast<size_t>(com - 1)] = machine::UartVariant::kAbsent;
  return config;
}

// Whatever was set up is given back: both vectors as they were, both lines
// masked, COM1's receive interrupt off when it had been opened.
TEST(BridgeStartup, MissingOrUnusablePortEndsWithStatus1) {
  const PortFailure cases[] = {
      {"Com1Missing", Unlisted(1), "\n COM 1 not present !\n"},
      {"Com2Missing", Unlisted(2), "\n COM 2 not present !\n"},
      {"Com1WithoutUart", NoChip(1), "Unable to open serial port 1 !\n"},
      {"Com2WithoutUart", NoChip(2), "Unable to open serial port 2 !\n"},
  };
  for (const PortFailure& c : cases) {
    SCOPED_TRACE(c.name);
    ResetInterfaceState();
    emu::EmulatedPC pc(c.config);
    InterruptHandler com1_vector = nullptr, com2_vector = nullptr;
    pc.Run([&] {
      com1_vector = GetVect(0x0C);
      com2_vector = GetVect(0x0B);
    });

    EXPECT_EQ(pc.RunMain(BridgeMain, {"PIONEER"}), 1);

    EXPECT_EQ(pc.machine().console(), kClearedBanner + c.message);
    EXPECT_TRUE(pc.machine().speaker().empty());
    pc.Run([&] {
      EXPECT_EQ(GetVect(0x0C), com1_vector);
      EXPECT_EQ(GetVect(0x0B), com2_vector);
      EXPECT_EQ(InPortB(PIC_MASK) & 0x18, 0x18) << "IRQ 3 and 4 masked";
      if (c.config.uarts[0] != machine::UartVariant::kAbsent) {
        EXPECT_EQ(InPortB(0x3F8 + UART_IER), 0);
      }
    });
  }
}

// The board never asserts CTS: 180 s (3276 ticks) after the one beep the run
// ends with status 0, the player untouched. A key ends the wait sooner.
TEST_F(BridgeRunTest, BoardNeverReadyEndsAfter180Seconds) {
  EXPECT_EQ(RunBridge({"PIONEER", "DEBUG"}), 0);

  ASSERT_EQ(machine().speaker().size(), 1u);
  Nanos beep_end = machine().speaker()[0].end;
  EXPECT_EQ(TicksAt(end_) - TicksAt(beep_end), 3276);
  EXPECT_EQ(PCBReadyFlag, 0);
  EXPECT_EQ(player_.received_text(), "");
  EXPECT_TRUE(EndsWith(Console(), "Unable to communicate with Cinematronics board !"
                                  "Unable to turn ON the laserdisc player !"));
}

TEST_F(BridgeRunTest, KeyEndsTheBoardWait) {
  machine().PressKeyAt(10 * kSecond);

  EXPECT_EQ(RunBridge({"SONY"}), 0);

  EXPECT_GE(end_, 10 * kSecond);
  EXPECT_LT(end_, 10 * kSecond + 100 * kMillisecond);
  EXPECT_EQ(player_.received_text(), "");
  EXPECT_EQ(Console(), kClearedBanner);
}

// CTS is tested once even with a key already waiting; the key then stops the
// power-up before its first attempt.
TEST_F(BridgeRunTest, BoardReadyButKeyWaitingSkipsThePowerUp) {
  board_.SetCtsAt(0, true);
  machine().PressKeyAt(0);

  EXPECT_EQ(RunBridge({"PIONEER", "DEBUG"}), 0);

  EXPECT_EQ(PCBReadyFlag, 1);
  EXPECT_EQ(LDPReadyFlag, 0);
  EXPECT_EQ(player_.received_text(), "");
  EXPECT_EQ(machine().speaker().size(), 3u) << "one beep, then two";
  EXPECT_TRUE(EndsWith(Console(), "\nCinematronics board ready\n"
                                  "Unable to turn ON the laserdisc player !"))
      << Console();
}

// Dragon's Lair with an NTSC disc: the message is not translated, the loop
// ends, the player is stopped and the three texts end the run with status 1.
TEST_F(BridgeRunTest, IncompatibleDiscEndsWithStatus1) {
  board_.SetCtsAt(0, true);
  Cooperate(player_, Player::kPioneer);
  const Nanos message = 10 * kSecond;
  board_.SendAt(message, "F00166R\r");

  EXPECT_EQ(RunBridge({"PIONEER", "NTSC_1983"}), 1);

  EXPECT_EQ(GameType, 0);
  // The loop ends without a key; the Pioneer stop waits its 5 s (91 ticks),
  // as reception has stopped.
  Sent sent = ToPlayer();
  ASSERT_FALSE(sent.times.empty());
  EXPECT_LT(sent.times.back(), message + 100 * kMillisecond);
  EXPECT_EQ(TicksAt(end_) - TicksAt(sent.times.back()), 91);
  EXPECT_EQ(sent.Count("00166SE"), 0);
  EXPECT_EQ(sent.Count("00159SE"), 0);
  EXPECT_TRUE(EndsWith(sent.text, "PL\r0KLRJ\r")) << "the player's stop sequence";
  for (const auto& [time, level] : DtrChanges(pc_.cable(2))) EXPECT_LT(time, message);
  EXPECT_EQ(Console(), kClearedBanner + kIncompatible);
}

}  // namespace
}  // namespace vantor::testing
