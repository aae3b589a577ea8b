/*
 * Formats into a stack buffer and, only when the text does not fit there, prints it again straight
 * into the string.
 */
#include "record/append_format.h"

#include <cstdarg>
#include <cstdio>

namespace vantor::record {

void AppendFormat(std::string* out, const char* format, ...) {
  char small[512];
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
  } else if (n > 0) {
    size_t at = out->size();
    // The extra byte takes vsnprintf's NUL, which the last resize drops; 512 characters already
    // come here.
    out->resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, format, again);
    out->resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace vantor::record
