// The console's formatted print, without the C library: the conversions
// d i u x X o c s and %%, with the flags - 0 + and blank, a width and a
// precision (digits or *), and the length modifiers hh h l. Anything else is
// written as it stands. Free of DOS so the host tests can compare it with
// the C library's printf.
#ifndef VANTOR_PLATFORM_DOS_FORMAT_H
#define VANTOR_PLATFORM_DOS_FORMAT_H

#include <stdarg.h>

// Receives each output character in order.
typedef void (*FormatSink)(char c, void* context);

// Formats fmt with its arguments into sink; returns the number of characters.
int FormatV(FormatSink sink, void* context, const char* fmt, va_list args);

#endif  // VANTOR_PLATFORM_DOS_FORMAT_H
