// An emulated player fed arbitrary traffic from the PC side: no input may
// crash it or make it misbehave under the sanitizers.
//
// Input: five header bytes, then events until the input ends.
//   byte 0   the kind: Philips, Philips (older model), Pioneer, Sony (mod 4)
//   byte 1   the disc: Philips 1983, SC 1991, NTSC 1983, NTSC 1991 (bits
//            0-1); bit 3 the PC at another rate than the player
//   byte 2   the bit rate of the player: 600 ... 115200 (mod 9)
//   byte 3   the faults: bits 0-1 normal, silent, errors, fail every N
//            (N = 1 + bits 2-4); bits 5-7 pick a drop and garble level
//   byte 4   the seed of the player's random choices
// An event is an op byte whose low three bits say what happens and whose
// upper five bits (n) the pause before it, n * n * 100 us:
//   0-3      the PC sends 1 + (next byte mod 32) bytes, which follow
//   4        the PC sends a break of 1 + next byte ms
//   5        the PC sets DTR (next byte bit 0) and RTS (bit 1)
//   6        a pause of the next little-endian word ms
//   7        the faults change to the next byte, read as byte 3
// Events past 300 s are dropped; the player then has 30 s to finish.
#include <memory>
#include <string>

#include "fuzz/harness/fuzz_input.h"
#include "fuzz/harness/harnesses.h"
#include "platform/machine/cable.h"
#include "platform/machine/event_queue.h"
#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/sony_player.h"

namespace vantor::fuzz {

namespace {

using machine::kMicrosecond;
using machine::kMillisecond;
using machine::kSecond;
using machine::Nanos;

const uint32_t kRates[9] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
const sim::Disc kDiscs[4] = {{"Philips 1983 (PAL)", 25.0, 54000},
                             {"Software Corner 1991 (PAL)", 25.0, 54000},
                             {"Pioneer 1983 (NTSC)", 29.97, 54000},
                             {"Pioneer 1991 (NTSC)", 29.97, 54000}};
const double kLevels[8] = {0, 0, 0, 0, 1, 5, 30, 100};

// The PC's end of the cable takes whatever arrives.
class PcSide : public machine::SerialLineReceiver {
 public:
  void ReceiveFrame(uint8_t, uint8_t) override {}
  void SetModemStatus(bool, bool, bool, bool) override {}
};

sim::PlayerFaults Faults(uint8_t byte) {
  sim::PlayerFaults faults;
  faults.mode = static_cast<sim::PlayerFaults::Mode>(byte & 3);
  faults.every = 1 + ((byte >> 2) & 7);
  faults.drop_percent = kLevels[(byte >> 5) & 7];
  faults.garble_percent = kLevels[7 - ((byte >> 5) & 7)] / 4;
  return faults;
}

}  // namespace

std::string RunPlayer(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  uint8_t kind = in.Byte() % 4, setup = in.Byte(), rate = in.Byte() % 9, faults = in.Byte(), seed = in.Byte();
  const sim::Disc& disc = kDiscs[setup & 3];

  machine::EventQueue events;
  PcSide pc;
  machine::Cable cable(events, pc);
  cable.set_logging(false);
  machine::FrameFormat pc_format = sim::Format8N1((setup & 8) ? kRates[(rate + 4) % 9] : kRates[rate]);
  cable.SetFormat(pc_format);
  sim::CableLink link(events, cable);
  sim::Rng rng(seed);
  std::unique_ptr<sim::Player> player;
  switch (kind) {
    case 0:
    case 1:
      player = std::make_unique<sim::PhilipsPlayer>(link, rng, disc, kRates[rate], kind == 1);
      break;
    case 2:
      player = std::make_unique<sim::PioneerPlayer>(link, rng, disc, kRates[rate]);
      break;
    default:
      player = std::make_unique<sim::SonyPlayer>(link, rng, disc, kRates[rate]);
      break;
  }
  player->SetFaults(Faults(faults));

  Nanos at = 0;
  Nanos frame = pc_format.FrameTime();
  while (!in.empty()) {
    uint8_t op = in.Byte();
    at += static_cast<Nanos>(op >> 3) * (op >> 3) * 100 * kMicrosecond;
    int what = op & 7;
    if (what == 6) at += static_cast<Nanos>(in.Word()) * kMillisecond;
    if (at > 300 * kSecond) break;
    if (what < 4) {
      std::string bytes = in.Bytes(1 + in.Byte() % 32);
      for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        events.Schedule(at, [&cable, byte] { cable.Transmit(byte); });
        at += frame;
      }
    } else if (what == 4) {
      Nanos duration = (1 + static_cast<Nanos>(in.Byte())) * kMillisecond;
      events.Schedule(at, [&cable] { cable.SetBreak(true); });
      at += duration;
      events.Schedule(at, [&cable] { cable.SetBreak(false); });
    } else if (what == 5) {
      uint8_t lines = in.Byte();
      events.Schedule(at, [&cable, lines] { cable.SetModemControl(lines & 1, (lines & 2) != 0); });
    } else if (what == 7) {
      sim::PlayerFaults changed = Faults(in.Byte());
      events.Schedule(at, [&player, changed] { player->SetFaults(changed); });
    }
  }
  events.AdvanceTo(at + 30 * kSecond);
  std::string state = player->Describe();
  if (state.empty()) return "the player describes no state";
  return "";
}

}  // namespace vantor::fuzz
