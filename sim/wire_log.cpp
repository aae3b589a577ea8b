/*
 * Turns each cable record into wire-log entries: a settings line if one is due, then the byte or
 * line change, then any reception errors. The record's kind and the COM number together give the
 * direction, and the cable's two formats give the burst timing and the errors. Both ports share
 * one writer, but the last settings written are kept per port, so a change on one causes no line
 * for the other.
 */
#include "sim/wire_log.h"

#include "platform/uart_regs.h"
#include "record/frame_settings.h"

namespace vantor::sim {

using machine::WireRecord;
using record::Direction;
using record::SettingsOf;

namespace {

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

void CableRecorder::Record(int com, const machine::Cable& cable, const WireRecord& r) {
  bool board = com == 2;
  Direction direction = FromPc(r.kind) ? (board ? Direction::kBridgeToBoard : Direction::kBridgeToPlayer)
                                       : (board ? Direction::kBoardToBridge : Direction::kPlayerToBridge);
  record::LineSettings settings = SettingsOf(cable.pc_format());
  int port = board ? 1 : 0;
  // The flag forces a line at a port's first record, even when its settings equal the initial ones
  // in settings_.
  if (!settings_known_[port] || settings != settings_[port]) {
    settings_known_[port] = true;
    settings_[port] = settings;
    writer_.Settings(r.time, com, settings);
  }
  switch (r.kind) {
    case WireRecord::Kind::kToPeer:
      writer_.Byte(r.time, direction, r.value, cable.pc_format().FrameTime() * 3 / 2);
      return;
    case WireRecord::Kind::kFromPeer: {
      writer_.Byte(r.time, direction, r.value, cable.peer_format().FrameTime() * 3 / 2);
      // Sent at another format than the PC's: what the PC's UART makes of it.
      if (cable.peer_format() == cable.pc_format()) return;
      // Stays 0 when the PC's UART would detect no frame at all, so no error line follows.
      uint8_t errors = 0;
      if (machine::FrameDetected(r.value, cable.peer_format(), cable.pc_format())) {
        machine::DecodeFrame(r.value, cable.peer_format(), cable.pc_format(), &errors);
      }
      // A UART reports a break together with a framing error, so the break is tested first; parity
      // is separate and can add a second line.
      if (errors & UART_LSR_BI) {
        writer_.Error(r.time, direction, "break");
      } else if (errors & UART_LSR_FE) {
        writer_.Error(r.time, direction, "framing");
      }
      if (errors & UART_LSR_PE) writer_.Error(r.time, direction, "parity");
      return;
    }
    default:
      writer_.LineChange(r.time, direction, LineName(r.kind), r.value != 0);
      return;
  }
}

}  // namespace vantor::sim
