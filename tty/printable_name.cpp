#include "tty/printable_name.h"

#include <stdio.h>

namespace vantor::tty {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two bytes or more that
// starts at name[i], or 0.
size_t Utf8Length(const std::string& name, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(name[i]);
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > name.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(name[i + k]))) return 0;
  }
  return length;
}

void AppendHex(std::string* text, unsigned char c) {
  char hex[5];
  snprintf(hex, sizeof hex, "\\x%02x", c);
  *text += hex;
}

}  // namespace

std::string PrintableName(const std::string& name) {
  std::string text;
  text.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (size_t length = Utf8Length(name, i)) {
      // U+0080-U+009F, the C1 controls, are 0xC2 0x80-0x9F.
      const bool control = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
      for (size_t k = 0; k < length; ++k) {
        if (control) {
          AppendHex(&text, static_cast<unsigned char>(name[i + k]));
        } else {
          text += name[i + k];
        }
      }
      i += length;
      continue;
    }
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // DEL, and a byte 0x80-0x9F outside UTF-8 text: a C1 control for an
      // 8-bit terminal.
      AppendHex(&text, c);
    } else {
      text += static_cast<char>(c);
    }
    ++i;
  }
  return text;
}

}  // namespace vantor::tty
