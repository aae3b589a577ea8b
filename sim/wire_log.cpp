/*
 * Turns each cable or device record into calls on the wire-log writer. Both Record overloads take
 * the direction from the kind of record and the port, let Settings write a line if the format has
 * changed, and then write the byte or the line change, with receive errors after the byte. The
 * last settings written are remembered per port.
 */
#include "sim/wire_log.h"

#include "platform/uart_regs.h"
#include "record/frame_settings.h"

namespace vantor::sim {

using machine::Nanos;
using machine::WireRecord;
using record::Direction;
using record::SettingsOf;

namespace {

// Both byte kinds are handled before this is called, which leaves kBreak for the default.
const char* LineName(WireRecord::Kind kind) {
  switch (kind) {
    case WireRecord::Kind::kDtr: return "DTR";
    case WireRecord::Kind::kRts: return "RTS";
    case WireRecord::Kind::kCts: return "CTS";
    case WireRecord::Kind::kDsr: return "DSR";
    case WireRecord::Kind::kDcd: return "DCD";
    case WireRecord::Kind::kRi: return "RI";
    default: return "BREAK";
  }
}

bool FromPc(WireRecord::Kind kind) {
  return kind == WireRecord::Kind::kToPeer || kind == WireRecord::Kind::kDtr || kind == WireRecord::Kind::kRts ||
         kind == WireRecord::Kind::kBreak;
}

}  // namespace

void CableRecorder::Settings(int com, Nanos time, const machine::FrameFormat& format) {
  record::LineSettings settings = SettingsOf(format);
  int port = com == 2 ? 1 : 0;
  // The known flag makes a port's first record write its settings even if they equal the initial
  // value of settings_.
  if (settings_known_[port] && settings == settings_[port]) return;
  settings_known_[port] = true;
  settings_[port] = settings;
  writer_.Settings(time, com, settings);
}

void CableRecorder::Errors(Nanos time, Direction direction, uint8_t errors) {
  if (errors & UART_LSR_OE) writer_.Error(time, direction, "overrun");
  // A break has no stop bit, so it can show as a framing error too; only the break is then
  // written. OE, BI and FE together give overrun, then break.
  if (errors & UART_LSR_BI) {
    writer_.Error(time, direction, "break");
  } else if (errors & UART_LSR_FE) {
    writer_.Error(time, direction, "framing");
  }
  if (errors & UART_LSR_PE) writer_.Error(time, direction, "parity");
}

void CableRecorder::Record(int com, const machine::Cable& cable, const WireRecord& r) {
  bool board = com == 2;
  Direction direction = FromPc(r.kind) ? (board ? Direction::kBridgeToBoard : Direction::kBridgeToPlayer)
                                       : (board ? Direction::kBoardToBridge : Direction::kPlayerToBridge);
  Settings(com, r.time, cable.pc_format());
  switch (r.kind) {
    case WireRecord::Kind::kToPeer:
      writer_.Byte(r.time, direction, r.value, cable.pc_format().FrameTime() * 3 / 2);
      return;
    case WireRecord::Kind::kFromPeer: {
      writer_.Byte(r.time, direction, r.value, cable.peer_format().FrameTime() * 3 / 2);
      // Sent at another format than the PC's: what the PC's UART makes of it.
      if (cable.peer_format() == cable.pc_format()) return;
      uint8_t errors = 0;
      // A frame the PC's receiver does not detect leaves errors at 0 and gets no error line. The
      // decoded value is dropped: the log keeps the byte as sent.
      if (machine::FrameDetected(r.value, cable.peer_format(), cable.pc_format())) {
        machine::DecodeFrame(r.value, cable.peer_format(), cable.pc_format(), &errors);
      }
      Errors(r.time, direction, errors);
      return;
    }
    default:
      writer_.LineChange(r.time, direction, LineName(r.kind), r.value != 0);
      return;
  }
}

void CableRecorder::Record(int com, const machine::FrameFormat& format, const WireRecord& r) {
  bool board = com == 2;
  Direction direction = FromPc(r.kind) ? (board ? Direction::kBridgeToBoard : Direction::kBridgeToPlayer)
                                       : (board ? Direction::kBoardToBridge : Direction::kPlayerToBridge);
  Settings(com, r.time, format);
  switch (r.kind) {
    case WireRecord::Kind::kToPeer:
    case WireRecord::Kind::kFromPeer:
      writer_.Byte(r.time, direction, r.value, format.FrameTime() * 3 / 2);
      Errors(r.time, direction, r.errors);
      return;
    default:
      writer_.LineChange(r.time, direction, LineName(r.kind), r.value != 0);
      return;
  }
}

// The port's remembered settings are not cleared, so a device that returns with the same format
// gets no new settings line.
void CableRecorder::Gone(int com, Nanos time, const std::string& reason) {
  writer_.Device(time, com == 2 ? Direction::kBoardToBridge : Direction::kPlayerToBridge, "gone", reason);
}

}  // namespace vantor::sim
