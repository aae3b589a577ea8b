/*
 * Turns raw log bytes and numbers into text for the SVG drawings. Bytes become markup in
 * AppendEscaped, which Escaped wraps and LabelTspans uses for the printable parts of a burst. The
 * number helpers go together: NiceStep picks an axis step, and TickText takes its decimals from
 * that step. Nothing here keeps state between calls.
 */
#include "record/svg.h"

#include <cmath>
#include <cstdio>

#include "record/language.h"

namespace vantor::record::svg {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // Checked before the loop reads on, so a sequence cut off by the end of the text counts as none.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

void AppendEscaped(std::string* out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': *out += "&amp;"; continue;
      case '<': *out += "&lt;"; continue;
      case '>': *out += "&gt;"; continue;
      case '"': *out += "&quot;"; continue;
      case '\'': *out += "&#39;"; continue;
      default: break;
    }
    // An accepted sequence is copied whole, with i left on its last byte because the loop adds
    // one. A rejected byte becomes U+FFFD alone, and the scan resumes at the very next byte.
    // Control characters become a space, except tab and newline.
    if (c >= 0x80) {
      size_t n = Utf8Length(text, i);
      if (n) {
        out->append(text.substr(i, n));
        i += n - 1;
      } else {
        *out += "\xEF\xBF\xBD";
      }
    } else if (c < 0x20 || c == 0x7F) {
      *out += c == '\t' || c == '\n' ? static_cast<char>(c) : ' ';
    } else {
      *out += static_cast<char>(c);
    }
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(&out, text);
  return out;
}

std::string LabelTspans(std::string_view bytes, size_t max_chars) {
  std::string out;
  size_t shown = 0;
  for (const LabelPart& part : LabelParts(bytes)) {
    // The two extra columns are the brackets around a byte that is not text.
    size_t width = part.printable ? part.text.size() : part.text.size() + 2;
    if (shown + width > max_chars) {
      // One column is kept for the ellipsis: with 44 of 50 shown, a printable part of 10 gives its
      // first 5 characters. The test also keeps the unsigned subtraction from wrapping. A
      // bracketed byte that does not fit is dropped whole.
      if (part.printable && shown + 1 < max_chars) AppendEscaped(&out, part.text.substr(0, max_chars - shown - 1));
      out += "\xE2\x80\xA6";
      break;
    }
    if (part.printable) {
      AppendEscaped(&out, part.text);
    } else {
      out += "<tspan class=\"b\">\xE2\x9F\xA8" + part.text + "\xE2\x9F\xA9</tspan>";
    }
    shown += width;
  }
  return out;
}

std::string Seconds(long long micros, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(micros) / 1e6);
  return text;
}

double NiceStep(double span) {
  // The logarithm below needs a positive span.
  if (span <= 0) return 1;
  double raw = span / 5;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the first candidate not below raw: a span of 12 gives raw 2.4 and a step of 5, and 37
  // gives 7.4 and 10.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string TickText(double v, double step) {
  char text[32];
  // Just enough decimals to tell ticks apart: a step of 0.05 gives 2.
  int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Order matters where an element has two classes: .red follows .n and .w, so its fill wins in "n
// red".
const char kStyle[] =
    "text{font-family:monospace;font-size:12px;fill:#222}"
    ".t{font-size:11px;fill:#777;text-anchor:end}"
    ".h{font-size:14px;font-weight:bold;text-anchor:middle}"
    ".lbl{text-anchor:middle}"
    ".m{font-size:11px;fill:#555;text-anchor:middle;font-style:italic}"
    ".b{fill:#6a1b9a;font-size:10px}"
    ".w{font-size:11px;fill:#1a5fb4;text-anchor:end}"
    ".n{font-size:11px;fill:#666}"
    ".s{font-size:12px;fill:#222}"
    ".f{font-size:12px;fill:#b71c1c}"
    ".fx{font-size:11px;fill:#555}"
    ".red{fill:#c62828;font-weight:bold}"
    ".gap{font-size:12px;fill:#555;text-anchor:middle;font-style:italic}"
    ".a{stroke:#333;stroke-width:1.2}"
    ".ar{stroke:#c62828;stroke-width:1.6}"
    ".br{stroke:#1a5fb4;stroke-width:1;fill:none}"
    ".life{stroke:#aaa;stroke-width:1}"
    ".cts{fill:#2e7d32;fill-opacity:.55}"
    ".dtr{fill:#ef6c00;fill-opacity:.45}"
    ".wave{stroke-width:1.5;fill:none}"
    ".tick{stroke-width:1}"
    ".dot{stroke-linecap:round;fill:none}"
    ".disc{stroke-width:1.5;fill:none;stroke-linejoin:round}"
    ".mk{stroke:#c62828;stroke-width:2}"
    ".phase{fill:#9e9e9e;fill-opacity:.18}"
    ".p90{stroke:#c62828;stroke-width:1;stroke-dasharray:4 3}"
    ".box{fill:#f7f9fc;stroke:#1a5fb4}"
    ".sel{fill:#1a5fb4;fill-opacity:.15;stroke:#1a5fb4}"
    ".axis{stroke:#555;stroke-width:1}"
    ".grid{stroke:#ddd;stroke-width:1}";

}  // namespace vantor::record::svg
