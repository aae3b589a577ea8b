// The line side of a UART: what lies beyond its pins. The emulated PC binds
// it to a virtual cable to a peer; the Linux host binds it to a tty.
#ifndef VANTOR_PLATFORM_MACHINE_SERIAL_LINE_H
#define VANTOR_PLATFORM_MACHINE_SERIAL_LINE_H

#include <cstdint>

#include "platform/machine/event_queue.h"

namespace vantor::machine {

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// Frame format and bit rate of one end of a line.
struct FrameFormat {
  uint32_t bit_rate = 9600;  // 115200 / divisor, rounded down; 0 for a divisor of 0
  uint8_t data_bits = 8;     // 5 to 8
  Parity parity = Parity::kNone;
  uint8_t stop_bits = 1;     // 1 or 2 (1.5 with 5 data bits counts as 2)

  int BitsPerFrame() const;  // start + data + parity + stop
  Nanos FrameTime() const;   // BitsPerFrame() bit times
  bool operator==(const FrameFormat& other) const;
  bool operator!=(const FrameFormat& other) const { return !(*this == other); }
};

// Called by the UART. Everything the UART drives onto the line.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // LCR or divisor changed.
  virtual void SetFormat(const FrameFormat& format) = 0;
  // A frame leaves the transmit shift register now; it has fully left the
  // UART one FrameTime() later.
  virtual void Transmit(uint8_t byte) = 0;
  // LCR set-break control.
  virtual void SetBreak(bool on) = 0;
  // MCR outputs as seen on the line (inactive in loopback mode).
  virtual void SetModemControl(bool dtr, bool rts) = 0;
};

// Implemented by the UART. Everything the line delivers to it.
class SerialLineReceiver {
 public:
  virtual ~SerialLineReceiver() = default;
  // A frame has been received; errors holds UART_LSR_PE, UART_LSR_FE and
  // UART_LSR_BI as the receiver decoded it, and UART_LSR_OE when bytes were
  // lost beyond the line before this one (a host driver's overrun count).
  virtual void ReceiveFrame(uint8_t byte, uint8_t errors) = 0;
  virtual void SetModemStatus(bool cts, bool dsr, bool dcd, bool ri) = 0;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_SERIAL_LINE_H
