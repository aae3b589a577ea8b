#include "tty/marked_input.h"

#include "platform/uart_regs.h"

namespace vantor::tty {

void MarkedInput::Reset(int fd) {
  have_counts_ = ReadErrorCounts(fd, &counts_);
  unclaimed_frame_ = unclaimed_parity_ = unclaimed_break_ = 0;
  overrun_ = false;
  state_ = State::kData;
}

size_t MarkedInput::Decode(int fd, const uint8_t* data, size_t size, bool parity, Byte* out) {
  if (have_counts_) {
    ErrorCounts counts;
    if (ReadErrorCounts(fd, &counts)) {
      unclaimed_frame_ += counts.frame - counts_.frame;
      unclaimed_parity_ += counts.parity - counts_.parity;
      unclaimed_break_ += counts.brk - counts_.brk;
      if (counts.overrun != counts_.overrun) overrun_ = true;
      counts_ = counts;
    }
  }
  size_t n = 0;
  auto put = [&](uint8_t byte, uint8_t errors) {
    if (overrun_) errors |= UART_LSR_OE;
    overrun_ = false;
    out[n++] = {byte, errors};
  };
  for (size_t i = 0; i < size; ++i) {
    uint8_t byte = data[i];
    switch (state_) {
      case State::kData:
        if (byte == 0xFF) {
          state_ = State::kAfterFF;
        } else {
          put(byte, 0);
        }
        break;
      case State::kAfterFF:
        if (byte == 0xFF) {
          state_ = State::kData;
          put(0xFF, 0);
        } else if (byte == 0x00) {
          state_ = State::kAfterFF00;
        } else {
          // Not a sequence the driver makes; keep both bytes as they came.
          state_ = State::kData;
          put(0xFF, 0);
          put(byte, 0);
        }
        break;
      case State::kAfterFF00:
        state_ = State::kData;
        put(byte, MarkErrors(byte, parity));
        break;
    }
  }
  return n;
}

// Without counters a marked 0x00 is taken for a break and any other byte
// for a parity error when parity is on, else for a framing error.
uint8_t MarkedInput::MarkErrors(uint8_t byte, bool parity) {
  if (byte == 0 && unclaimed_break_ > 0) {
    --unclaimed_break_;
    return UART_LSR_BI | UART_LSR_FE;
  }
  if (unclaimed_frame_ > 0) {
    --unclaimed_frame_;
    return UART_LSR_FE;
  }
  if (unclaimed_parity_ > 0) {
    --unclaimed_parity_;
    return UART_LSR_PE;
  }
  if (byte == 0) return UART_LSR_BI | UART_LSR_FE;
  return parity ? UART_LSR_PE : UART_LSR_FE;
}

}  // namespace vantor::tty
