#include "platform/machine/serial_line.h"

namespace vantor::machine {

int FrameFormat::BitsPerFrame() const {
  return 1 + data_bits + (parity == Parity::kNone ? 0 : 1) + stop_bits;
}

// A divisor of 0 gives no usable clock; such a line is treated as running at
// 1 bit/s so that time still moves and nothing divides by zero.
Nanos FrameFormat::FrameTime() const {
  uint32_t rate = bit_rate == 0 ? 1 : bit_rate;
  return (static_cast<Nanos>(BitsPerFrame()) * kSecond + rate / 2) / rate;
}

bool FrameFormat::operator==(const FrameFormat& other) const {
  return bit_rate == other.bit_rate && data_bits == other.data_bits && parity == other.parity &&
         stop_bits == other.stop_bits;
}

}  // namespace vantor::machine
