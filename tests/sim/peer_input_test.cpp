// Whatever the bridge sends, an emulated peer takes it without failing: the
// commands that found faults, and random bytes from each player's alphabet.
#include <memory>

#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/scenario.h"
#include "sim/session.h"
#include "sim/sony_player.h"
#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::PlayerKind;

std::unique_ptr<sim::Player> MakePlayer(PlayerKind kind, sim::PeerLink& link, sim::Rng& rng) {
  switch (kind) {
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      return std::make_unique<sim::PhilipsPlayer>(link, rng, sim::Disc(), 9600, kind == PlayerKind::kPhilipsOld);
    case PlayerKind::kPioneer:
      return std::make_unique<sim::PioneerPlayer>(link, rng, sim::Disc(), 9600);
    case PlayerKind::kSony:
      break;
  }
  return std::make_unique<sim::SonyPlayer>(link, rng, sim::Disc(), 9600);
}

// A parked deck told to park again: the Philips ",0", the Sony STOP and the
// Pioneer reject, each twice, from power-up and after a stop under way.
TEST(PeerInput, ParkingAParkedDeck) {
  struct Case {
    PlayerKind kind;
    std::string twice;
  } cases[] = {
      {PlayerKind::kPhilips, ",0\r"},
      {PlayerKind::kPhilipsOld, ",0\r"},
      {PlayerKind::kSony, "\x3F"},
      {PlayerKind::kPioneer, "RJ\r"},
  };
  for (const Case& c : cases) {
    machine::EventQueue events;
    PcEnd pc(events);
    machine::Cable cable(events, pc);
    cable.SetFormat(sim::Format8N1(9600));
    sim::CableLink link(events, cable);
    sim::Rng rng(1);
    auto player = MakePlayer(c.kind, link, rng);
    Nanos ft = cable.pc_format().FrameTime();
    Nanos at = 0;
    for (const std::string& bytes : {c.twice, c.twice, std::string(), c.twice}) {
      at += bytes.empty() ? 5 * kSecond : 0;  // a pause: the first stop has ended
      for (char byte : bytes) {
        events.Schedule(at, [&cable, byte] { cable.Transmit(static_cast<uint8_t>(byte)); });
        at += ft;
      }
    }
    EXPECT_NO_THROW(events.AdvanceTo(20 * kSecond)) << player->Name();
    EXPECT_EQ(player->deck().motion(), sim::Motion::kParked) << player->Name();
  }
}

// Random bytes, mostly from the player's own command alphabet, at random
// gaps: every player takes them all.
TEST(PeerInput, RandomBytesNeverFailAPlayer) {
  const std::string alphabet[] = {
      "F0123456789NRSUX*/,?ABDEI \r\n",            // Philips
      "0123456789SEPLSTPARJSACLFRADVDKLDS?F \r\n",  // Pioneer
      "0123456789\x24\x25\x26\x27\x3A\x3F\x40\x41\x43\x46\x47\x48\x49\x4F\x50\x51\x55\x56\x60\x74\x75",  // Sony
  };
  for (PlayerKind kind : {PlayerKind::kPhilips, PlayerKind::kPhilipsOld, PlayerKind::kPioneer, PlayerKind::kSony}) {
    const std::string& common = alphabet[kind == PlayerKind::kPioneer ? 1 : kind == PlayerKind::kSony ? 2 : 0];
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      machine::EventQueue events;
      PcEnd pc(events);
      machine::Cable cable(events, pc);
      cable.SetFormat(sim::Format8N1(9600));
      sim::CableLink link(events, cable);
      sim::Rng rng(seed);
      auto player = MakePlayer(kind, link, rng);
      Nanos at = 0;
      for (int i = 0; i < 400; ++i) {
        uint8_t byte = rng.Between(0, 9) == 0 ? static_cast<uint8_t>(rng.Between(0, 255))
                                              : static_cast<uint8_t>(common[static_cast<size_t>(
                                                    rng.Between(0, static_cast<int64_t>(common.size()) - 1))]);
        at += cable.pc_format().FrameTime() + (rng.Between(0, 3) == 0 ? rng.Between(0, 400) * kMillisecond : 0);
        events.Schedule(at, [&cable, byte] { cable.Transmit(byte); });
      }
      EXPECT_NO_THROW(events.AdvanceTo(at + 60 * kSecond)) << player->Name() << ", seed " << seed;
    }
  }
}

// The fault that found the double park: garbled bytes from power-up on make
// the bridge stop a parked Philips player. Every run ends with the bridge.
TEST(PeerInputSession, GarbledPhilipsSessionsEnd) {
  for (double percent : {20.0, 50.0}) {
    for (uint64_t seed = 1; seed <= 30; ++seed) {
      sim::SessionConfig config;
      config.keywords = {"PHILIPS"};
      config.seed = seed;
      std::string error;
      ASSERT_TRUE(sim::ParseScenario("player garble " + std::to_string(percent) + "\ncts on\nwait 8\nplay 120\nkey\n",
                                     "garble.scn", &config.scenario, &error))
          << error;
      sim::Session session(config);
      EXPECT_NO_THROW(session.Run()) << "garble " << percent << ", seed " << seed;
      EXPECT_EQ(session.bridge_status(), 0) << "garble " << percent << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace vantor::testing
