// The real-mode platform inside DOSBox: PLATCHK.COM runs every platform
// operation and prints what it saw.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_test_support.h"

namespace vantor::dostest {
namespace {

using machine::kSecond;

std::string Line(const std::string& console, const std::string& name) {
  size_t at = console.find(name + ": ");
  if (at == std::string::npos) return "(missing)";
  size_t start = at + name.size() + 2;
  return console.substr(start, console.find('\n', start) - start);
}

TEST(DosPlatform, OperationsInsideDosbox) {
  VANTOR_REQUIRE_DOSBOX(false);
  RealTimeLoop loop;
  NullModemLink com1(loop), com2(loop);
  Dosbox dosbox(loop, {PLATCHK_COM_PATH, "one  TWO\tx=3 exit=7", com1.port(), com2.port(), false});
  ASSERT_TRUE(dosbox.WaitExit(60 * kSecond)) << dosbox.Log();
  std::string console = dosbox.Console();
  SCOPED_TRACE(console);

  // The command tail split at blanks and tabs, case kept.
  EXPECT_EQ(Line(console, "argc"), "5");
  EXPECT_EQ(Line(console, "argv[0]"), "[VANTOR]");
  EXPECT_EQ(Line(console, "argv[1]"), "[one]");
  EXPECT_EQ(Line(console, "argv[2]"), "[TWO]");
  EXPECT_EQ(Line(console, "argv[3]"), "[x=3]");
  EXPECT_EQ(Line(console, "argv[4]"), "[exit=7]");
  // Standard output is redirected to a file, with CR LF line ends.
  EXPECT_EQ(Line(console, "format"),
            "-42|   42|42   |-0042|65535|beef|BEEF|001f|-100000|4000000000|txt|Z|%|ab |");
  EXPECT_NE(console.find("\np\n"), std::string::npos);
  // The BIOS port table: two null-modem ports, no COM3 or COM4.
  EXPECT_EQ(Line(console, "com"), "3f8 2f8 0 0");
  EXPECT_EQ(Line(console, "key"), "0");
  // DelayMs(1000) lasts 18 or 19 BIOS ticks.
  std::string ticks = Line(console, "delay1000");
  EXPECT_TRUE(ticks == "18" || ticks == "19") << ticks;
  EXPECT_EQ(Line(console, "vector"), "ours=1 other=1 restored=1 calls=2 ds_ok=1");
  EXPECT_EQ(Line(console, "midnight"), "monotonic=1 wrapped=1");
  EXPECT_EQ(Line(console, "speaker"), "on=3 off=0 count_ok=1");
  EXPECT_EQ(dosbox.Status(), 7);
}

// A key typed into DOSBox's window is seen by the key test and stays
// queued: the test does not read it. Ctrl-C counts as a key too (should DOS
// take it for itself, the platform's Ctrl-C handler notes it).
TEST(DosPlatform, KeyTestSeesTheKeyWithoutTakingIt) {
  VANTOR_REQUIRE_DOSBOX(true);
  for (const char* key : {"space", "ctrl+c"}) {
    SCOPED_TRACE(key);
    RealTimeLoop loop;
    Dosbox dosbox(loop, {PLATCHK_COM_PATH, "waitkey exit=2", 0, 0, true});
    ASSERT_TRUE(dosbox.PressKey(key));
    ASSERT_TRUE(dosbox.WaitExit(60 * kSecond)) << dosbox.Log();
    EXPECT_EQ(Line(dosbox.Console(), "waited"), "1 1");
    EXPECT_EQ(Line(dosbox.Console(), "com"), "0 0 0 0");
    EXPECT_EQ(dosbox.Status(), 2);
  }
}

// A program that ends with a vector on one of its entry stubs and its IRQ
// line unmasked: the platform's exit puts both back as they were.
TEST(DosPlatform, ExitGivesBackVectorsLeftInPlace) {
  VANTOR_REQUIRE_DOSBOX(false);
  RealTimeLoop loop;
  DosboxProgram program{PLATCHK_COM_PATH, "leavevector", 0, 0, false};
  program.before = {"PLATCHK.COM vectors > BEFORE.TXT"};
  program.after = {"PLATCHK.COM vectors > AFTER.TXT"};
  Dosbox dosbox(loop, program);
  ASSERT_TRUE(dosbox.WaitExit(60 * kSecond)) << dosbox.Log();
  EXPECT_EQ(Line(dosbox.Console(), "left"), "1");
  std::string before = dosbox.DriveFile("BEFORE.TXT");
  EXPECT_NE(before.find("vectors: "), std::string::npos) << before;
  EXPECT_EQ(dosbox.DriveFile("AFTER.TXT"), before);
}

}  // namespace
}  // namespace vantor::dostest
