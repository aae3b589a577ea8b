// What the drawings of a log share: text escaped for
// XML and HTML (every byte from a log goes through it), a burst's label with
// its other bytes set apart, and the one style sheet.
#ifndef VANTOR_RECORD_SVG_H
#define VANTOR_RECORD_SVG_H

#include <string>
#include <string_view>

namespace vantor::record::svg {

// Text for an element's content or a quoted attribute: & < > " ' escaped;
// bytes that XML does not allow (controls, invalid UTF-8) as U+FFFD.
void AppendEscaped(std::string* out, std::string_view text);
std::string Escaped(std::string_view text);

// A burst's bytes as tspans: printable text as it is, every other byte as
// ⟨0A⟩ in the "b" style; cut to `max_chars` (with …) when longer.
std::string LabelTspans(std::string_view bytes, size_t max_chars);

// "12.345", seconds with `decimals`.
std::string Seconds(long long micros, int decimals);

// A step of 1, 2 or 5 times a power of ten, near span / 5; its tick text.
double NiceStep(double span);
std::string TickText(double value, double step);

extern const char kStyle[];

}  // namespace vantor::record::svg

#endif  // VANTOR_RECORD_SVG_H
