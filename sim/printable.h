// Bytes and times as text for messages and summaries.
#ifndef VANTOR_SIM_PRINTABLE_H
#define VANTOR_SIM_PRINTABLE_H

#include <cstdio>
#include <string>

namespace vantor::sim {

// Printable ASCII as it is, every other byte as \xHH.
inline std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// Seconds with three decimals: "12.345".
inline std::string Seconds3(double seconds) {
  char text[32];  // a %.3f of any time a session reaches
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace vantor::sim

#endif  // VANTOR_SIM_PRINTABLE_H
