// The Linux program's own command line, read without running it: which
// action an option asks for, which device goes to which port, what stays
// among the keywords, and why a command line the bridge refuses is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/vantor/options.h"
#include "programs/vantor/refusal.h"

namespace vantor::host::cli {
namespace {

Options Parsed(const std::vector<std::string>& args, bool* parsed = nullptr, std::string* why = nullptr) {
  std::vector<const char*> argv = {"vantor"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Options options;
  std::string ignored;
  bool ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, why ? why : &ignored);
  if (parsed) *parsed = ok;
  return options;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The first of --help and --version wins over every other action and over
// the other of the two; of --list and --check the first counts.
TEST(ParseOptions, ActionOfTheOptionsGiven) {
  const struct {
    std::vector<std::string> args;
    Action action;
  } cases[] = {
      {{"PIONEER"}, Action::kRun},
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--list"}, Action::kList},
      {{"--check", "PIONEER"}, Action::kCheck},
      {{"--help", "--version"}, Action::kHelp},
      {{"--version", "--help"}, Action::kVersion},
      {{"--version", "-h"}, Action::kVersion},
      {{"--list", "--help"}, Action::kHelp},
      {{"--check", "--version"}, Action::kVersion},
      {{"--list", "--check"}, Action::kList},
      {{"--check", "--list"}, Action::kCheck},
      {{"--", "--help"}, Action::kRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    bool parsed = false;
    EXPECT_EQ(Parsed(c.args, &parsed).action, c.action);
    EXPECT_TRUE(parsed);
  }
}

// Each port's device, by option; the last one given for a port counts.
// What only looks like a port option stays among the keywords, for the
// bridge to refuse.
TEST(ParseOptions, PortDevicesAndWhatStaysAKeyword) {
  using Devices = std::vector<std::optional<std::string>>;
  const std::optional<std::string> none;
  const struct {
    std::vector<std::string> args;
    Devices devices;
    std::vector<std::string> keywords;
  } cases[] = {
      {{"--com1", "/dev/a", "PIONEER"}, {"/dev/a", none, none, none}, {"PIONEER"}},
      {{"PIONEER", "--com1=/dev/a"}, {"/dev/a", none, none, none}, {"PIONEER"}},
      {{"--com2", "/dev/b", "--com3=/dev/c", "--com4", "/dev/d"}, {none, "/dev/b", "/dev/c", "/dev/d"}, {}},
      {{"--player", "/dev/a", "--board=/dev/b"}, {"/dev/a", "/dev/b", none, none}, {}},
      {{"--com1", "/dev/a", "--player", "/dev/b"}, {"/dev/b", none, none, none}, {}},
      {{"--board=/dev/b", "--com2", "/dev/c"}, {none, "/dev/c", none, none}, {}},
      {{"--com1=", "SONY"}, {"", none, none, none}, {"SONY"}},
      {{"--com1=a=b"}, {"a=b", none, none, none}, {}},
      {{"--com1", "--board"}, {"--board", none, none, none}, {}},
      {{"--com0", "/dev/a"}, {none, none, none, none}, {"--com0", "/dev/a"}},
      {{"--com/", "/dev/a"}, {none, none, none, none}, {"--com/", "/dev/a"}},
      {{"--com5=/dev/a"}, {none, none, none, none}, {"--com5=/dev/a"}},
      {{"--com:"}, {none, none, none, none}, {"--com:"}},
      {{"--com11", "/dev/a"}, {none, none, none, none}, {"--com11", "/dev/a"}},
      {{"--com"}, {none, none, none, none}, {"--com"}},
      {{"-com1", "/dev/a"}, {none, none, none, none}, {"-com1", "/dev/a"}},
      {{"--COM1", "/dev/a"}, {none, none, none, none}, {"--COM1", "/dev/a"}},
      {{"--", "--com1", "/dev/a"}, {none, none, none, none}, {"--com1", "/dev/a"}},
      {{"PIONEER", "--", "--", "-"}, {none, none, none, none}, {"PIONEER", "--", "-"}},
      {{"", "-", "--verbose"}, {none, none, none, none}, {"", "-", "--verbose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    bool parsed = false;
    Options options = Parsed(c.args, &parsed);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(Devices(std::begin(options.device), std::end(options.device)), c.devices);
    EXPECT_EQ(options.keywords, c.keywords);
    EXPECT_EQ(options.action, Action::kRun);
  }
}

TEST(ParseOptions, PortOptionWithoutItsDeviceIsRefused) {
  for (const char* option : {"--com1", "--com4", "--player", "--board"}) {
    SCOPED_TRACE(option);
    bool parsed = true;
    std::string why;
    Parsed({"PIONEER", option}, &parsed, &why);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(why, std::string("option '") + option + "' needs a device, for example " + option + " /dev/ttyUSB0");
  }
}

const char kPlayers[] = "players: PHILIPS, PHILIPS_OLD, PIONEER, SONY";
const char kEveryGroup[] =
    "players: PHILIPS, PHILIPS_OLD, PIONEER, SONY; discs: SC, NTSC_1983, NTSC_1991; "
    "bit rates: LDP_BR_600 ... LDP_BR_115200; DEBUG";

std::string NotAKeyword(const std::string& quoted, const std::string& group, const char* near) {
  return quoted + " is not a keyword (" + group + "); did you mean " + near + "?";
}

struct Refusal {
  std::vector<std::string> keywords;
  std::string why;  // empty: accepted
};

void ExpectReasons(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(Joined(c.keywords));
    EXPECT_EQ(RefusalReason(c.keywords), c.why);
  }
}

// The keyword an unknown word most resembles: the same letters in another
// case, a bare bit rate, or at most two edits away (a swap of neighbours
// is one) and fewer than half the keyword's length; none for a word that
// is nothing like one.
TEST(RefusalReason, NearMissSuggestsTheKeywordMeant) {
  ExpectReasons({
      {{"Pioneer"}, NotAKeyword("'Pioneer'", kPlayers, "PIONEER")},
      {{"pIONEER"}, NotAKeyword("'pIONEER'", kPlayers, "PIONEER")},
      {{"SONY", "Sc"}, NotAKeyword("'Sc'", "discs: SC, NTSC_1983, NTSC_1991", "SC")},
      {{"SONY", "Debug"}, NotAKeyword("'Debug'", "DEBUG", "DEBUG")},
      {{"Philips_Old"}, NotAKeyword("'Philips_Old'", kPlayers, "PHILIPS_OLD")},
      {{"SONY", "ldp_BR_4800"}, NotAKeyword("'ldp_BR_4800'", "bit rates: LDP_BR_600 ... LDP_BR_115200", "LDP_BR_4800")},
      {{"SONY", "600"}, NotAKeyword("'600'", "bit rates: LDP_BR_600 ... LDP_BR_115200", "LDP_BR_600")},
      {{"SONY", "115200"}, NotAKeyword("'115200'", "bit rates: LDP_BR_600 ... LDP_BR_115200", "LDP_BR_115200")},
      {{"PIONER"}, NotAKeyword("'PIONER'", kPlayers, "PIONEER")},
      {{"PIOENER"}, NotAKeyword("'PIOENER'", kPlayers, "PIONEER")},
      {{"SNOY"}, NotAKeyword("'SNOY'", kPlayers, "SONY")},
      {{"sny"}, NotAKeyword("'sny'", kPlayers, "SONY")},
      {{"PHILIPSOLD"}, NotAKeyword("'PHILIPSOLD'", kPlayers, "PHILIPS_OLD")},
      {{"PHILLIPS"}, NotAKeyword("'PHILLIPS'", kPlayers, "PHILIPS")},
      {{"PIONEXR"}, NotAKeyword("'PIONEXR'", kPlayers, "PIONEER")},
      {{"PIOXXER"}, NotAKeyword("'PIOXXER'", kPlayers, "PIONEER")},
      {{"PXXXEER"}, "'PXXXEER' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SONY", "S"}, "'S' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SONY", "SX"}, "'SX' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SOXX"}, "'SOXX' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SCOY"}, "'SCOY' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"XXSONY"}, "'XXSONY' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SONY", "9601"}, "'9601' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"SONY", ""}, "'' is not a keyword (" + std::string(kEveryGroup) + ")"},
  });
}

// Each refusal names the argument and, for a clash, the earlier one and
// its group; an accepted command line has no refusal.
TEST(RefusalReason, NamesTheArgumentAndItsGroup) {
  ExpectReasons({
      {{"PIONEER", "SC", "DEBUG", "LDP_BR_4800"}, ""},
      {{"sony", "ntsc_1991"}, ""},
      {{}, "no keywords (" + std::string(kPlayers) + "; 'vantor --help' shows the rest)"},
      {{"SC"}, "no player among the keywords (" + std::string(kPlayers) + "; 'vantor --help' shows the rest)"},
      {{"PHILIPS", "PHILIPS_OLD"}, "'PHILIPS_OLD' conflicts with 'PHILIPS': one player only"},
      {{"SONY", "NTSC_1991", "sc"}, "'sc' conflicts with 'NTSC_1991': one disc only"},
      {{"SONY", "LDP_BR_600", "ldp_br_1200"}, "'ldp_br_1200' conflicts with 'LDP_BR_600': one bit rate only"},
      {{"DEBUG", "SONY", "debug"}, "'debug' is given twice"},
      {{"SONY", "SONY"}, "'SONY' is given twice"},
      {{"SONY", "-x"}, "unknown option '-x'; 'vantor --help' lists the options"},
      {{"SONY", "--com0"}, "unknown option '--com0'; 'vantor --help' lists the options"},
      {{"SONY", "bogus", "SONY"}, "'bogus' is not a keyword (" + std::string(kEveryGroup) + ")"},
  });
}

// Whatever the argument holds, the refusal is one line of printable text.
TEST(RefusalReason, ControlBytesOfTheArgumentAreEscaped) {
  ExpectReasons({
      {{"SONY", "x\nvantor: OK"}, "'x\\nvantor: OK' is not a keyword (" + std::string(kEveryGroup) + ")"},
      {{"PIONEE\x1b"}, NotAKeyword("'PIONEE\\x1b'", kPlayers, "PIONEER")},
      {{"SONY", "--x\r\t\x7f"}, "unknown option '--x\\r\\t\\x7f'; 'vantor --help' lists the options"},
      {{"SONY", "a\\b"}, "'a\\\\b' is not a keyword (" + std::string(kEveryGroup) + ")"},
  });
}

}  // namespace
}  // namespace vantor::host::cli
