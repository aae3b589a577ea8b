// The emulated Philips players, newer and older model, against the board's
// own language: lines in (as the bridge sends them, with its two extra CRs),
// the answer, when it starts, and the player's state out.
#include "sim/philips_player.h"

#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::TimedDeck;
using sim::PhilipsPlayer;

constexpr Nanos kAt = 10 * kSecond;

struct PhilipsCase {
  const char* name;
  bool older;
  std::string setup;  // sent at 0; ",1\r" brings the newer model up to speed
  std::string command;
  std::string answer;  // everything the player sends from kAt on
  Nanos delay;         // from the command's last byte to the answer's first
  std::string motion;  // when the answer starts (or after `delay` without one)
  std::string audio = "channel 1 on, channel 2 on";
  std::string switches = "video 1 display 0 keys 0";
};

std::ostream& operator<<(std::ostream& os, const PhilipsCase& c) { return os << c.name; }

class PhilipsProtocol : public PeerTest, public ::testing::WithParamInterface<PhilipsCase> {};

TEST_P(PhilipsProtocol, AnswersAndState) {
  const PhilipsCase& c = GetParam();
  PhilipsPlayer player(link_, rng_, sim::Disc(), 9600, c.older);
  if (!c.setup.empty()) SendAt(0, c.setup);
  Nanos end = SendAt(kAt, c.command);
  RunUntil(end + c.delay);
  ExpectDeck(player.deck(), c.motion, c.audio, c.switches);
  RunUntil(end + c.delay + 10 * kSecond);
  // The answer goes out when its command has finished; the two extra CRs
  // after the command are still arriving then, or have arrived.
  ExpectAnswer(kAt, c.answer, end, c.delay);
}

// The bridge follows every command with two more CRs.
std::string Cmd(const std::string& text) { return text + "\r\r\r"; }
Nanos Tail() { return 2 * sim::Format8N1(9600).FrameTime(); }  // the two extra CRs
constexpr Nanos Search(int64_t to) { return TimedDeck::SearchTime(1, int32_t(to)); }

const PhilipsCase kPhilipsCases[] = {
    // Searches: "A0" after a search-only, "A1" after a search-and-play.
    {"SearchOnly", true, "", Cmd("F00166R"), "A0\r", Search(166) - Tail(), "still at frame 166"},
    {"SearchAndPlay", true, "", Cmd("F00166N"), "A1\r", Search(166) - Tail(), "playing, frame 166"},
    {"SearchNotOnDisc", true, "", Cmd("F60000R"), "AN\r", Search(54000) - Tail(), "still at frame 1"},
    {"NulPaddingIgnored", true, "", std::string("\0\0F00166R", 9) + "\r\r\r", "A0\r", Search(166) - Tail(),
     "still at frame 166"},
    {"FourDigitsIgnored", true, "", Cmd("F0166R"), "", 0, "still at frame 1"},
    {"NewerModelSearchFromPark", false, "", Cmd("F00166R"), "A0\r", TimedDeck::kSpinUpTime + Search(166) - Tail(),
     "still at frame 166"},

    // ",1": the newer model answers "S" once up to speed, the older never.
    {"OnFromPark", false, "", Cmd(",1"), "S\r", TimedDeck::kSpinUpTime - Tail(), "still at frame 1"},
    {"OnWhenTurning", false, Cmd(",1"), Cmd(",1"), "S\r", -Tail(), "still at frame 1"},
    {"OlderModelOn", true, "", Cmd(",1"), "", 0, "still at frame 1"},
    {"Standby", true, "", Cmd(",0"), "", TimedDeck::kStopTime, "parked"},

    // Switches, none answered.
    {"Audio1Off", true, "", Cmd("A0"), "", 0, "still at frame 1", "channel 1 off, channel 2 on"},
    {"Audio2Off", true, "", Cmd("B0"), "", 0, "still at frame 1", "channel 1 on, channel 2 off"},
    {"AudioBackOn", true, Cmd("A0") + Cmd("B0"), Cmd("A1") + Cmd("B1"), "", 0, "still at frame 1"},
    {"BothInALine", true, "", Cmd("A0B0"), "", 0, "still at frame 1", "channel 1 off, channel 2 off"},
    {"VideoOff", true, "", Cmd("E0"), "", 0, "still at frame 1", "channel 1 on, channel 2 on",
     "video 0 display 0 keys 0"},
    {"DisplayOn", true, "", Cmd("D1"), "", 0, "still at frame 1", "channel 1 on, channel 2 on",
     "video 1 display 1 keys 0"},
    {"KeysDisabled", true, "", Cmd("I0"), "", 0, "still at frame 1", "channel 1 on, channel 2 on",
     "video 1 display 0 keys 1"},
    {"KeysEnabled", true, Cmd("I0"), Cmd("I1"), "", 0, "still at frame 1"},

    // Motion and the rest.
    {"Halt", true, Cmd("N"), Cmd("*"), "", 0, "still at frame 251"},
    {"Play", true, "", Cmd("N"), "", 0, "playing, frame 1"},
    {"Clear", true, "", Cmd("X"), "", 0, "still at frame 1"},
    {"NotFittedIgnored", true, "", Cmd("S") + Cmd("U") + Cmd("W"), "", 0, "still at frame 1"},
    {"PictureNumberRequest", true, "", Cmd("?F"), "F00001\r", -Tail(), "still at frame 1"},
    // A search holds back what follows it on the line.
    {"SearchThenSwitch", true, "", Cmd("F00166RA0"), "A0\r", Search(166) - Tail(), "still at frame 166",
     "channel 1 off, channel 2 on"},
};

INSTANTIATE_TEST_SUITE_P(Table, PhilipsProtocol, ::testing::ValuesIn(kPhilipsCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
