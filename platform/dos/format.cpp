// Formatted print for the DOS console: a small printf.
#include "platform/dos/format.h"

#include <stdint.h>

namespace {

// One parsed conversion. A precision of -1 must stay apart from 0, because an explicit 0 drops the
// digit of a zero value and cuts a string to nothing.
struct Conversion {
  bool left = false;   // '-'
  bool zero = false;   // '0'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  int width = 0;
  int precision = -1;  // -1: none
};

struct Out {
  FormatSink sink;
  void* context;
  int count;
};

// All output passes through here, so count equals the number of characters handed to the sink.
void Put(Out& out, char c) {
  out.sink(c, out.context);
  out.count++;
}

// A zero or negative n writes nothing, so callers pass a width difference without checking its
// sign.
void Pad(Out& out, char c, int n) {
  for (; n > 0; n--) Put(out, c);
}

// Writes body (length n) with an optional sign or prefix, padded to the
// width as the flags say.
void Emit(Out& out, const Conversion& field, const char* prefix, const char* body, int n, int zeros) {
  int plen = 0;
  while (prefix[plen]) plen++;
  // Goes negative when the text is wider than the field; the text is then written whole, since a
  // width never cuts.
  int pad = field.width - plen - zeros - n;
  if (!field.left) Pad(out, ' ', pad);
  for (int i = 0; i < plen; i++) Put(out, prefix[i]);
  Pad(out, '0', zeros);
  for (int i = 0; i < n; i++) Put(out, body[i]);
  if (field.left) Pad(out, ' ', pad);
}

// Takes the magnitude and the sign apart, so one digit loop serves signed and unsigned values
// alike.
void EmitInteger(Out& out, const Conversion& field, unsigned long value, bool negative, bool is_signed,
                 unsigned base, bool upper) {
  // Octal needs the most digits: 11 for a 32-bit long, 22 for a 64-bit one, so 24 holds either.
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Precision 0 with the value 0 prints no digit at all.
  if (!(value == 0 && field.precision == 0)) {
    // Digits come out lowest first and are reversed below. Testing at the end gives the value 0
    // its one digit.
    do {
      digits[n++] = set[value % base];
      value /= base;
    } while (value != 0);
  }
  char body[24];
  for (int i = 0; i < n; i++) body[i] = digits[n - 1 - i];
  const char* prefix = "";
  if (is_signed) {
    if (negative)
      prefix = "-";
    else if (field.plus)
      prefix = "+";
    else if (field.space)
      prefix = " ";
  }
  // Zeros go between sign and digits. A precision overrides the 0 flag: -42 with %05d gets two
  // zeros, "-0042", while 42 with %6.4d gets two zeros and two blanks, "  0042".
  int zeros = 0;
  if (field.precision >= 0) {
    if (field.precision > n) zeros = field.precision - n;
  } else if (field.zero && !field.left) {
    int plen = prefix[0] ? 1 : 0;
    if (field.width > plen + n) zeros = field.width - plen - n;
  }
  Emit(out, field, prefix, body, n, zeros);
}

}  // namespace

int FormatV(FormatSink sink, void* context, const char* fmt, va_list args) {
  Out out{sink, context, 0};
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') {
      Put(out, *p);
      continue;
    }
    const char* start = p++;
    Conversion field;
    // Flags may come in any order and repeat. A leading 0 is taken here, before the width is read,
    // so %08x means flag 0 and width 8.
    for (;; p++) {
      if (*p == '-')
        field.left = true;
      else if (*p == '0')
        field.zero = true;
      else if (*p == '+')
        field.plus = true;
      else if (*p == ' ')
        field.space = true;
      else
        break;
    }
    if (*p == '*') {
      field.width = va_arg(args, int);
      // A negative width argument means left-justified: -6 acts as the flag - with width 6.
      if (field.width < 0) {
        field.left = true;
        field.width = -field.width;
      }
      p++;
    } else {
      while (*p >= '0' && *p <= '9') field.width = field.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      p++;
      field.precision = 0;
      if (*p == '*') {
        field.precision = va_arg(args, int);
        if (field.precision < 0) field.precision = -1;
        p++;
      } else {
        while (*p >= '0' && *p <= '9') field.precision = field.precision * 10 + (*p++ - '0');
      }
    }
    int length = 0;  // 0 int, 1 long, -1 short, -2 char
    if (*p == 'l') {
      length = 1;
      p++;
    } else if (*p == 'h') {
      length = -1;
      p++;
      if (*p == 'h') {
        length = -2;
        p++;
      }
    }
    char conv = *p;
    switch (conv) {
      case 'd':
      case 'i': {
        // A variadic call promotes char and short to int, so both are fetched as int and narrowed
        // afterwards: 200 under %hhd prints -56.
        long v = length == 1 ? va_arg(args, long) : va_arg(args, int);
        if (length == -1) v = static_cast<short>(v);
        if (length == -2) v = static_cast<signed char>(v);
        // Negate in unsigned arithmetic so the most negative value works.
        unsigned long mag = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        EmitInteger(out, field, mag, v < 0, true, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        unsigned long v = length == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        if (length == -1) v = static_cast<unsigned short>(v);
        if (length == -2) v = static_cast<unsigned char>(v);
        unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
        EmitInteger(out, field, v, false, false, base, conv == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Emit(out, field, "", &c, 1, 0);
        break;
      }
      case 's': {
        // With a precision, reading stops after that many characters, so the string then needs no
        // terminator.
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        int n = 0;
        while (s[n] && (field.precision < 0 || n < field.precision)) n++;
        Emit(out, field, "", s, n, 0);
        break;
      }
      case '%':
        Put(out, '%');
        break;
      default:
        // Not a conversion this printer knows: write it as it stands.
        for (const char* q = start; q <= p && *q; q++) Put(out, *q);
        // Here p stands on the terminator, and the loop's own p++ would step past the end of fmt.
        // A format ending in a lone % prints that % and stops.
        if (!*p) return out.count;
        break;
    }
  }
  return out.count;
}
