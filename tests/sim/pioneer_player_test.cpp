// The emulated Pioneer player against its own protocol: command lines in,
// the answer, when it starts, and the player's state out.
#include "sim/pioneer_player.h"

#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::TimedDeck;
using sim::PioneerPlayer;

constexpr Nanos kCmd = PioneerPlayer::kCommandTime;
constexpr Nanos kAt = 10 * kSecond;  // when the command under test goes out

struct PioneerCase {
  const char* name;
  std::string setup;   // sent at 0; "SA\r" spins the disc up
  std::string command;
  std::string answer;  // everything the player sends from kAt on
  Nanos delay;         // from the command's last byte to the answer's first
  std::string motion;  // when the answer starts
  std::string audio = "channel 1 on, channel 2 on";
  std::string switches = "video 1 display 0 keys 0";
};

std::ostream& operator<<(std::ostream& os, const PioneerCase& c) { return os << c.name; }

class PioneerProtocol : public PeerTest, public ::testing::WithParamInterface<PioneerCase> {};

TEST_P(PioneerProtocol, AnswersAndState) {
  const PioneerCase& c = GetParam();
  PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  if (!c.setup.empty()) SendAt(0, c.setup);
  Nanos end = SendAt(kAt, c.command);
  RunUntil(end + c.delay);
  ExpectDeck(player.deck(), c.motion, c.audio, c.switches);
  RunUntil(end + c.delay + 10 * kSecond);
  ExpectAnswer(kAt, c.answer, end, c.delay);
}

// A search from still at frame 1 to frame f takes 0.2 s + (f - 1) x 10 us.
constexpr Nanos Search(int64_t from, int64_t to) { return TimedDeck::SearchTime(int32_t(from), int32_t(to)); }

const PioneerCase kPioneerCases[] = {
    // Searches answer once they have finished.
    {"Search", "SA\r", "00166SE\r", "R\r", Search(1, 166), "still at frame 166"},
    {"SearchAfterFrameAddressing", "SA\r", "FR00500SE\r", "R\r", kCmd + Search(1, 500), "still at frame 500"},
    {"SearchNotOnDisc", "SA\r", "60000SE\r", "E12\r", Search(1, 54000), "still at frame 1"},
    {"SearchFromParkSpinsUpFirst", "", "00166SE\r", "R\r", TimedDeck::kSpinUpTime + Search(1, 166),
     "still at frame 166"},
    {"SearchIgnoresSpacesAndLineFeeds", "SA\r", " 00166 SE\n\r", "R\r", Search(1, 166), "still at frame 166"},
    // (the delay counts from the second line's end, 8 frames after the first's)
    {"LinesWaitTheirTurn", "SA\r", "00166SE\r00200SE\r", "R\rR\r", Search(1, 166) - 8 * 1041667,
     "searching for frame 200 (from 166)"},

    // Play and still answer at once; from park the disc spins up meanwhile.
    {"Play", "SA\r", "PL\r", "R\r", kCmd, "playing, frame 1"},
    {"PlayFromPark", "", "PL\r", "R\r", kCmd, "spinning up"},
    {"Still", "SA\rPL\r", "ST\r", "R\r", kCmd, "still at frame 176"},
    {"StillWhileParked", "", "ST\r", "E04\r", kCmd, "parked"},

    // Reject answers once the disc has stopped; clear at once.
    {"Reject", "SA\r", "RJ\r", "R\r", TimedDeck::kStopTime, "parked"},
    {"RejectWhileParked", "", "RJ\r", "R\r", 0, "parked"},
    {"Clear", "", "CL\r", "R\r", kCmd, "parked"},

    // Audio channels, video, display and key lock are kept as state.
    {"AudioChannel1", "", "1AD\r", "R\r", kCmd, "parked", "channel 1 on, channel 2 off"},
    {"AudioChannel2", "", "2AD\r", "R\r", kCmd, "parked", "channel 1 off, channel 2 on"},
    {"AudioOff", "", "0AD\r", "R\r", kCmd, "parked", "channel 1 off, channel 2 off"},
    {"AudioBoth", "0AD\r", "3AD\r", "R\r", kCmd, "parked"},
    {"AudioOutOfRange", "", "5AD\r", "E04\r", kCmd, "parked"},
    {"VideoOff", "", "0VD\r", "R\r", kCmd, "parked", "channel 1 on, channel 2 on", "video 0 display 0 keys 0"},
    {"DisplayOn", "", "1DS\r", "R\r", kCmd, "parked", "channel 1 on, channel 2 on", "video 1 display 1 keys 0"},
    {"KeyLockOn", "", "1KL\r", "R\r", kCmd, "parked", "channel 1 on, channel 2 on", "video 1 display 0 keys 1"},

    // Several commands in a line: one "R" when the last has finished.
    {"TwoInALine", "SA\r1KL\r", "0KLRJ\r", "R\r", kCmd + TimedDeck::kStopTime, "parked"},
    {"ThreeInALine", "", "0AD1DS1KL\r", "R\r", 3 * kCmd, "parked", "channel 1 off, channel 2 off",
     "video 1 display 1 keys 1"},
    // An error ends the line; what came before it stays done.
    {"ErrorEndsTheLine", "", "1KLZZ0AD\r", "E04\r", 2 * kCmd, "parked", "channel 1 on, channel 2 on",
     "video 1 display 0 keys 1"},

    // Errors as written.
    {"UnknownCommand", "", "XY\r", "E04\r", kCmd, "parked"},
    {"LowerCase", "", "pl\r", "E04\r", kCmd, "parked"},
    {"NumberWithoutCommand", "", "12\r", "E04\r", kCmd, "parked"},
    {"SearchWithoutFrame", "", "SE\r", "E06\r", kCmd, "parked"},
    {"AudioWithoutChannels", "", "AD\r", "E06\r", kCmd, "parked"},
    {"EmptyLine", "", "\r", "", 0, "parked"},

    // The frame number request answers the frame instead of "R".
    {"FrameRequest", "SA\r", "?F\r", "00001\r", kCmd, "still at frame 1"},
    {"FrameRequestThenCommand", "SA\r", "?FCL\r", "00001\rR\r", kCmd, "still at frame 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, PioneerProtocol, ::testing::ValuesIn(kPioneerCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
