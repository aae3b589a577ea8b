// The bridge on the emulated PC under arbitrary traffic from both peers.
//
// Input: four header bytes, then events until the input ends.
//   byte 0   the player keyword: PHILIPS, PHILIPS_OLD, PIONEER, SONY (mod 4)
//   byte 1   the disc: none, SC, NTSC_1983, NTSC_1991 (mod 4)
//   byte 2   the bit rate: none (9600) or LDP_BR_600 ... LDP_BR_115200 (mod 10)
//   byte 3   bit 0 DEBUG, bit 1 the keywords in lower case, bit 2 the player
//            set to another rate (the next one up in the list; 600 after
//            115200 and for the default 9600), bits 3-5 the UART of both
//            ports: 16550A, 16550, 16450, 8250, 16650, 16750 (6 and 7: 16550A)
// An event is an op byte whose low three bits say what happens and whose
// upper five bits (n) the pause before it, n * n * 100 us:
//   0, 1     the board (0) or the player (1) sends 1 + (next byte mod 32)
//            bytes, which follow
//   2, 3     the board or the player sends a break of 1 + next byte ms
//   4, 5     the board or the player sets a modem line: next byte bits 0-1
//            CTS, DSR, DCD, RI; bit 2 the level
//   6        a pause of the next little-endian word * 10 ms
//   7        the board sends the next byte as a whole message: one of the
//            board's commands, then CR
// Events past kInputSpan of virtual time are dropped; the key is pressed
// just after the last one.
//
// Checked after every platform operation: both receive counts within
// 0..511, the transmit counts within 0..512, no spurious interrupt, only
// 'A', '0', '1', 'N' and CR sent to the board, and at most kAfterKey of
// virtual time after the key. At the end: the bridge ended through
// ExitProgram with a status it documents for the keywords (1 only for an
// NTSC disc that game detection refused), and the serial vectors and the
// interrupt mask are as they were before it started.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/bridge_main.h"
#include "bridge/globals.h"
#include "fuzz/harness/fuzz_input.h"
#include "fuzz/harness/harnesses.h"
#include "platform/emu/emulated_pc.h"
#include "platform/machine/cable.h"

namespace vantor::fuzz {

namespace {

using machine::Cable;
using machine::kMicrosecond;
using machine::kMillisecond;
using machine::kSecond;
using machine::Machine;
using machine::Nanos;
using machine::WireRecord;

constexpr Nanos kInputSpan = 600 * kSecond;
// The longest the bridge may take from the key to its end: a power-up
// attempt under way runs to its end (the older Philips model's 20 s warm-up
// and its setup pauses), then the shut-down's own waits.
constexpr Nanos kAfterKey = 60 * kSecond;

const char* const kPlayers[4] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};
const char* const kDiscs[4] = {"", "SC", "NTSC_1983", "NTSC_1991"};
const uint32_t kRates[10] = {0, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The board's own messages, for event 7.
const char* const kBoardMessages[] = {"X", "F00166R", "F01203N", "F00210R", "F54000R", "F99999N", "U", "O", "A",
                                      "C", "S", "F1234",   "F",       "FFFFFFR", "F00000R", "R",      "N"};

struct Violation {};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

machine::MachineConfig WithUarts(machine::UartVariant uart) {
  machine::MachineConfig config;
  config.uarts[0] = config.uarts[1] = uart;
  return config;
}

machine::FrameFormat At(uint32_t rate) {
  machine::FrameFormat format;
  format.bit_rate = rate;
  return format;
}

// The header's bytes, in input order.
struct Header {
  uint8_t player, disc, rate, flags;
  explicit Header(FuzzInput& in)
      : player(in.Byte() % 4), disc(in.Byte() % 4), rate(in.Byte() % 10), flags(in.Byte()) {}
  machine::UartVariant Uart() const {
    using machine::UartVariant;
    const UartVariant kUarts[8] = {UartVariant::k16550A, UartVariant::k16550, UartVariant::k16450,
                                   UartVariant::k8250,   UartVariant::k16650, UartVariant::k16750,
                                   UartVariant::k16550A, UartVariant::k16550A};
    return kUarts[(flags >> 3) & 7];
  }
};

class BridgeRun {
 public:
  BridgeRun(const Header& h, FuzzInput& in) : pc_(WithUarts(h.Uart())) {
    const uint8_t player = h.player, disc = h.disc, rate = h.rate, flags = h.flags;
    ntsc_ = disc >= 2;
    args_.push_back(kPlayers[player]);
    if (*kDiscs[disc]) args_.push_back(kDiscs[disc]);
    if (kRates[rate]) args_.push_back("LDP_BR_" + std::to_string(kRates[rate]));
    if (flags & 1) args_.push_back("DEBUG");
    if (flags & 2) {
      for (std::string& arg : args_) arg = Lower(arg);
    }
    uint32_t bridge_rate = kRates[rate] ? kRates[rate] : 9600;
    player_rate_ = (flags & 4) ? kRates[rate % 9 + 1] : bridge_rate;  // 9600 and 115200: 600
    Schedule(in);
  }

  std::string Run() {
    Machine& m = pc_.machine();
    pc_.cable(1).SetPeerFormat(At(player_rate_));
    pc_.cable(2).SetPeerFormat(At(9600));
    const InterruptHandler vector_com2 = m.GetVector(0x0B), vector_com1 = m.GetVector(0x0C);
    const uint8_t mask = m.pic().imr();
    ResetInterfaceState();
    m.SetOperationObserver([this] { Check(); });
    // VANTOR_FUZZ_TRACE=1 (for a look at one input): the bridge's console
    // to standard output.
    m.set_console_echo(std::getenv("VANTOR_FUZZ_TRACE") != nullptr);
    std::optional<int> status;
    try {
      status = pc_.RunMain(BridgeMain, args_);
      m.SetOperationObserver(nullptr);
      Check();
    } catch (const Violation&) {
      return Describe(problem_);
    }
    if (!status) return Describe("BridgeMain returned instead of ending through ExitProgram");
    // 1 only after game detection refused the disc, which only an NTSC one
    // can make it do; 0 otherwise.
    if (*status == 1) {
      if (!ntsc_ || GameType != 0) return Describe("exit status 1 without an incompatible disc");
    } else if (*status != 0) {
      return Describe("exit status " + std::to_string(*status));
    } else if (GameType == 0) {
      return Describe("exit status 0 after game detection refused the disc");
    }
    if (m.GetVector(0x0B) != vector_com2 || m.GetVector(0x0C) != vector_com1) {
      return Describe("the serial vectors were not given back");
    }
    if (m.pic().imr() != mask) {
      char text[64];
      std::snprintf(text, sizeof text, "interrupt mask 0x%02X at exit, 0x%02X before", m.pic().imr(), mask);
      return Describe(text);
    }
    return "";
  }

 private:
  // Puts the input's events on the machine's clock.
  void Schedule(FuzzInput& in) {
    Nanos at = 0;
    while (!in.empty()) {
      uint8_t op = in.Byte();
      Nanos pause = static_cast<Nanos>(op >> 3) * (op >> 3) * 100 * kMicrosecond;
      int kind = op & 7;
      if (kind == 6) pause = static_cast<Nanos>(in.Word()) * 10 * kMillisecond;
      at += pause;
      if (at > kInputSpan) break;
      Cable& cable = pc_.cable(kind == 7 ? 2 : 2 - (kind & 1));
      switch (kind) {
        case 0:
        case 1: {
          std::string bytes = in.Bytes(1 + in.Byte() % 32);
          Later(at, [&cable, bytes] {
            for (char c : bytes) cable.PeerSend(static_cast<uint8_t>(c));
          });
          break;
        }
        case 2:
        case 3: {
          Nanos duration = (1 + static_cast<Nanos>(in.Byte())) * kMillisecond;
          Later(at, [&cable, duration] { cable.PeerSendBreak(duration); });
          break;
        }
        case 4:
        case 5: {
          uint8_t change = in.Byte();
          bool on = (change & 4) != 0;
          Later(at, [&cable, change, on] {
            switch (change & 3) {
              case 0: cable.SetCts(on); break;
              case 1: cable.SetDsr(on); break;
              case 2: cable.SetDcd(on); break;
              default: cable.SetRi(on); break;
            }
          });
          break;
        }
        case 6:
          break;
        default: {
          std::string message = kBoardMessages[in.Byte() % (sizeof kBoardMessages / sizeof *kBoardMessages)];
          message += '\r';
          Later(at, [&cable, message] {
            for (char c : message) cable.PeerSend(static_cast<uint8_t>(c));
          });
          break;
        }
      }
    }
    key_at_ = at + kMillisecond;
    pc_.machine().PressKeyAt(key_at_);
  }

  void Later(Nanos at, std::function<void()> action) { pc_.machine().events().Schedule(at, std::move(action)); }

  // The invariants that hold after every platform operation.
  void Check() {
    Machine& m = pc_.machine();
    auto fail = [this](const std::string& what) {
      problem_ = what;
      throw Violation{};
    };
    if (IndexRXCOM1 < 0 || IndexRXCOM1 > 511 || IndexRXCOM2 < 0 || IndexRXCOM2 > 511) {
      fail("receive count out of 0..511: COM1 " + std::to_string(IndexRXCOM1) + ", COM2 " +
           std::to_string(IndexRXCOM2));
    }
    if (IndexTXCOM1 < 0 || IndexTXCOM1 > 512 || IndexTXCOM2 < 0 || IndexTXCOM2 > 512 || IndexLDPTXBak < 0 ||
        IndexLDPTXBak > 512) {
      fail("transmit count out of 0..512: COM1 " + std::to_string(IndexTXCOM1) + ", COM2 " +
           std::to_string(IndexTXCOM2) + ", retry copy " + std::to_string(IndexLDPTXBak));
    }
    if (m.spurious_interrupts() != 0) fail("spurious interrupt");
    const std::vector<WireRecord>& log = pc_.cable(2).log();
    for (; board_seen_ < log.size(); ++board_seen_) {
      const WireRecord& r = log[board_seen_];
      if (r.kind != WireRecord::Kind::kToPeer) continue;
      if (r.value != 'A' && r.value != '0' && r.value != '1' && r.value != 'N' && r.value != '\r') {
        char text[64];
        std::snprintf(text, sizeof text, "byte 0x%02X sent to the board", r.value);
        fail(text);
      }
    }
    if (m.Now() > key_at_ + kAfterKey) fail("still running " + std::to_string(kAfterKey / kSecond) + " s after the key");
  }

  std::string Describe(const std::string& what) {
    std::string line;
    for (const std::string& arg : args_) line += " " + arg;
    char when[48];
    std::snprintf(when, sizeof when, " at %.6f s (key at %.6f s)", static_cast<double>(pc_.machine().Now()) / 1e9,
                  static_cast<double>(key_at_) / 1e9);
    return "bridge" + line + ", player at " + std::to_string(player_rate_) + ", UART " +
           machine::UartVariantName(pc_.machine().config().uarts[0]) + ": " + what + when;
  }

  emu::EmulatedPC pc_;
  std::vector<std::string> args_;
  bool ntsc_ = false;
  uint32_t player_rate_ = 9600;
  Nanos key_at_ = 0;
  size_t board_seen_ = 0;
  std::string problem_;
};

}  // namespace

std::string RunBridge(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  Header header(in);
  BridgeRun run(header, in);
  return run.Run();
}

}  // namespace vantor::fuzz
