// The emulated Sony player against its own protocol: command bytes in, one
// at a time, the answer bytes, when the last of them starts, and the state.
#include "sim/sony_player.h"

#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::TimedDeck;
using sim::SonyPlayer;

constexpr Nanos kAt = 1 * kSecond;
constexpr Nanos kGap = 20 * kMillisecond;  // between command bytes
constexpr Nanos Us(double us) { return static_cast<Nanos>(us * 1000); }

const std::string kAck = "\x0A";
const std::string kNak = "\x0B";

struct SonyCase {
  const char* name;
  std::string command;  // its bytes go out kGap apart
  std::string answer;   // everything the player sends
  Nanos delay;          // from the last command byte to the last answer byte
  std::string motion;
  std::string audio = "channel 1 on, channel 2 on";
  std::string switches = "video 1 display 0 keys 0";
};

std::ostream& operator<<(std::ostream& os, const SonyCase& c) { return os << c.name; }

class SonyProtocol : public PeerTest, public ::testing::WithParamInterface<SonyCase> {};

TEST_P(SonyProtocol, AnswersAndState) {
  const SonyCase& c = GetParam();
  SonyPlayer player(link_, rng_, sim::Disc(), 9600);
  Nanos end = 0;
  for (size_t i = 0; i < c.command.size(); ++i) end = SendAt(kAt + Nanos(i) * kGap, c.command.substr(i, 1));
  RunUntil(end + c.delay);
  ExpectDeck(player.deck(), c.motion, c.audio, c.switches);
  RunUntil(end + 10 * kSecond);
  EXPECT_EQ(Printable(SentByPeer()), Printable(c.answer));
  Nanos last = 0;
  for (const machine::WireRecord& r : cable_.log()) {
    if (r.kind == machine::WireRecord::Kind::kFromPeer) last = r.time;
  }
  EXPECT_EQ(last - end, c.delay);
}

const SonyCase kSonyCases[] = {
    // The published table: 0x24 audio mute on, 0x25 off.
    {"MuteOn", "\x24", kAck, Us(400), "still at frame 1", "channel 1 on, channel 2 on, muted"},
    {"MuteOnThenOff", "\x24\x25", kAck + kAck, Us(400), "still at frame 1"},
    {"VideoOff", "\x26", kAck, Us(400), "still at frame 1", "channel 1 on, channel 2 on",
     "video 0 display 0 keys 0"},
    {"VideoOffThenOn", "\x26\x27", kAck + kAck, Us(400), "still at frame 1"},
    {"Channel1Off", "\x47", kAck, Us(400), "still at frame 1", "channel 1 off, channel 2 on"},
    {"Channel2Off", "\x49", kAck, Us(400), "still at frame 1", "channel 1 on, channel 2 off"},
    {"ChannelsOffThenOn", "\x47\x49\x46\x48", kAck + kAck + kAck + kAck, Us(400), "still at frame 1"},
    {"IndexOn", "\x50", kAck, Us(400), "still at frame 1", "channel 1 on, channel 2 on", "video 1 display 1 keys 0"},
    {"IndexOnThenOff", "\x50\x51", kAck + kAck, Us(400), "still at frame 1"},
    {"EjectDisable", "\x75", kAck, Us(400), "still at frame 1", "channel 1 on, channel 2 on",
     "video 1 display 0 keys 1"},
    {"EjectEnable", "\x75\x74", kAck + kAck, Us(400), "still at frame 1"},
    {"ClearAll", "\x56", kAck, Us(5500), "still at frame 1"},
    {"FrameMode", "\x55", kAck, Us(400), "still at frame 1"},

    // Motion.
    {"Play", "\x3A", kAck, Us(5500), "playing, frame 1"},
    {"PlayThenStill", "\x3A\x4F", kAck + kAck, Us(400), "still at frame 1"},
    {"Stop", "\x3F", kAck, Us(5500), "stopping"},

    // Search: every byte acknowledged, then completion once the frame is reached.
    {"Search", "C166@", kAck + kAck + kAck + kAck + kAck + "\x01", TimedDeck::SearchTime(1, 166), "still at frame 166"},
    {"SearchFiveDigits", "C12345@", std::string(7, '\x0A') + "\x01", TimedDeck::SearchTime(1, 12345),
     "still at frame 12345"},
    {"SearchNotOnDisc", "C60000@", std::string(7, '\x0A') + "\x02", TimedDeck::SearchTime(1, 54000), "still at frame 1"},
    {"SearchReplacedByPlay", "C166@\x3A", std::string(6, '\x0A'), Us(5500), "playing, frame 1"},
    {"ClearEntry", "C16\x41", std::string(4, '\x0A'), Us(8000), "still at frame 1"},

    // Refused bytes.
    {"SixthDigit", "C123456", std::string(6, '\x0A') + kNak, Us(4300), "still at frame 1"},
    {"DigitWithoutSearch", "1", kNak, Us(4300), "still at frame 1"},
    {"EnterWithoutSearch", "@", kNak, Us(1300), "still at frame 1"},
    {"EnterWithoutDigits", "C@", kAck + kNak, Us(1300), "still at frame 1"},
    {"UnknownCommand", "\x99", kNak, Us(400), "still at frame 1"},

    // The address inquiry answers the frame as five digits.
    {"AddressInquiry", "\x60", "00001", Us(1300) + 4 * 1041667, "still at frame 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, SonyProtocol, ::testing::ValuesIn(kSonyCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
