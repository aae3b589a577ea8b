// Formatted print for the DOS console: a small printf.
#include "platform/dos/format.h"

#include <stdint.h>

namespace {

struct Spec {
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

void Put(Out& out, char c) {
  out.sink(c, out.context);
  out.count++;
}

void Pad(Out& out, char c, int n) {
  for (; n > 0; n--) Put(out, c);
}

// Writes body (length n) with an optional sign or prefix, padded to the
// width as the flags say.
void Emit(Out& out, const Spec& spec, const char* prefix, const char* body, int n, int zeros) {
  int plen = 0;
  while (prefix[plen]) plen++;
  int pad = spec.width - plen - zeros - n;
  if (!spec.left) Pad(out, ' ', pad);
  for (int i = 0; i < plen; i++) Put(out, prefix[i]);
  Pad(out, '0', zeros);
  for (int i = 0; i < n; i++) Put(out, body[i]);
  if (spec.left) Pad(out, ' ', pad);
}

void EmitInteger(Out& out, const Spec& spec, unsigned long value, bool negative, bool is_signed,
                 unsigned base, bool upper) {
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Precision 0 with the value 0 prints no digit at all.
  if (!(value == 0 && spec.precision == 0)) {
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
    else if (spec.plus)
      prefix = "+";
    else if (spec.space)
      prefix = " ";
  }
  int zeros = 0;
  if (spec.precision >= 0) {
    if (spec.precision > n) zeros = spec.precision - n;
  } else if (spec.zero && !spec.left) {
    int plen = prefix[0] ? 1 : 0;
    if (spec.width > plen + n) zeros = spec.width - plen - n;
  }
  Emit(out, spec, prefix, body, n, zeros);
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
    Spec spec;
    for (;; p++) {
      if (*p == '-')
        spec.left = true;
      else if (*p == '0')
        spec.zero = true;
      else if (*p == '+')
        spec.plus = true;
      else if (*p == ' ')
        spec.space = true;
      else
        break;
    }
    if (*p == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      p++;
    } else {
      while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      p++;
      spec.precision = 0;
      if (*p == '*') {
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
        p++;
      } else {
        while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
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
        long v = length == 1 ? va_arg(args, long) : va_arg(args, int);
        if (length == -1) v = static_cast<short>(v);
        if (length == -2) v = static_cast<signed char>(v);
        // Negate in unsigned arithmetic so the most negative value works.
        unsigned long mag = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        EmitInteger(out, spec, mag, v < 0, true, 10, false);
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
        EmitInteger(out, spec, v, false, false, base, conv == 'X');
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Emit(out, spec, "", &c, 1, 0);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        int n = 0;
        while (s[n] && (spec.precision < 0 || n < spec.precision)) n++;
        Emit(out, spec, "", s, n, 0);
        break;
      }
      case '%':
        Put(out, '%');
        break;
      default:
        // Not a conversion this printer knows: write it as it stands.
        for (const char* q = start; q <= p && *q; q++) Put(out, *q);
        if (!*p) return out.count;
        break;
    }
  }
  return out.count;
}
