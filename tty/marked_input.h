// What a device set by ApplyTtySettings (PARMRK | INPCK) delivers, decoded:
// the driver marks a byte received with a framing or parity error as
// 0xFF 0x00 byte, a break as 0xFF 0x00 0x00, and doubles a 0xFF data byte.
// The mark does not say which error it was; the driver's line-error
// counters (TIOCGICOUNT) do, where it keeps them. The state survives between
// reads: a mark may be split across two.
#ifndef VANTOR_TTY_MARKED_INPUT_H
#define VANTOR_TTY_MARKED_INPUT_H

#include <cstddef>
#include <cstdint>

#include "tty/tty_settings.h"

namespace vantor::tty {

class MarkedInput {
 public:
  struct Byte {
    uint8_t byte;
    uint8_t errors;  // UART_LSR_FE, UART_LSR_PE, UART_LSR_BI; UART_LSR_OE: bytes were lost before it
  };

  // After the device `fd` is opened and set: the counters as they stand,
  // no mark under way.
  void Reset(int fd);
  // After a read from `fd`: takes the counters' news, then decodes the
  // `size` bytes read into `out` (room for `size` + 1: a mark split before
  // them may give back two); returns how many.
  // `parity` says whether the line checks parity, for a marked byte the
  // counters do not account for.
  size_t Decode(int fd, const uint8_t* data, size_t size, bool parity, Byte* out);

 private:
  enum class State : uint8_t { kData, kAfterFF, kAfterFF00 };
  uint8_t MarkErrors(uint8_t byte, bool parity);

  State state_ = State::kData;
  bool have_counts_ = false;
  ErrorCounts counts_;
  uint32_t unclaimed_frame_ = 0, unclaimed_parity_ = 0, unclaimed_break_ = 0;
  bool overrun_ = false;  // the counters saw one; the next byte shows it
};

}  // namespace vantor::tty

#endif  // VANTOR_TTY_MARKED_INPUT_H
