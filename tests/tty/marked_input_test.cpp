// The decoding of what a device in PARMRK mode delivers, without the
// driver's counters (a pseudo-terminal keeps none): marks, doubled 0xFF,
// marks split across reads.
#include "tty/marked_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uart_regs.h"

namespace vantor::tty {
namespace {

// Decoded bytes as text: a printable byte as it is, others as \xNN, each
// followed by its errors in brackets.
std::string Decoded(const std::vector<std::string>& reads, bool parity) {
  MarkedInput input;
  input.Reset(-1);  // no device: no counters
  std::string text;
  for (const std::string& read : reads) {
    std::vector<MarkedInput::Byte> out(read.size() + 1);
    size_t n = input.Decode(-1, reinterpret_cast<const uint8_t*>(read.data()), read.size(), parity, out.data());
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = out[i].byte;
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : std::string(hex);
      uint8_t e = out[i].errors;
      if (e) {
        text += "[";
        if (e & UART_LSR_BI) text += "BI";
        if (e & UART_LSR_FE) text += "FE";
        if (e & UART_LSR_PE) text += "PE";
        if (e & UART_LSR_OE) text += "OE";
        text += "]";
      }
    }
  }
  return text;
}

TEST(MarkedInput, DecodesTheDriversMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool parity;
    std::string expected;
  } cases[] = {
      {"plain bytes", {"A0\r"}, false, "A0\\x0D"},
      {"a doubled 0xFF is one data byte", {std::string("\xFF\xFF" "A", 3)}, false, "\\xFFA"},
      {"a marked byte without parity is a framing error", {std::string("\xFF\x00" "A", 3)}, false, "A[FE]"},
      {"a marked byte with parity is a parity error", {std::string("\xFF\x00" "A", 3)}, true, "A[PE]"},
      {"a marked NUL is a break", {std::string("\xFF\x00\x00", 3)}, true, "\\x00[BIFE]"},
      {"a mark split across reads", {"\xFF", std::string("\x00", 1), "A"}, false, "A[FE]"},
      {"a doubled 0xFF split across reads", {"\xFF", "\xFF"}, false, "\\xFF"},
      {"0xFF before another byte, which the driver never sends, is kept", {"\xFF", "B"}, false, "\\xFFB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.reads, c.parity), c.expected) << c.name;
}

}  // namespace
}  // namespace vantor::tty
