// The bytes of one fuzz input, read from the front as the harnesses decode
// them. Past the end every read gives zeros, so every input decodes to
// something and a short input is a short run.
#ifndef VANTOR_FUZZ_HARNESS_FUZZ_INPUT_H
#define VANTOR_FUZZ_HARNESS_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return size_ - pos_; }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Little-endian.
  uint16_t Word() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to n bytes, fewer at the end.
  std::string Bytes(size_t n) {
    if (n > remaining()) n = remaining();
    std::string bytes(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace vantor::fuzz

#endif  // VANTOR_FUZZ_HARNESS_FUZZ_INPUT_H
