// The parts of the DOS platform that need no DOS: the console's formatter,
// compared with the C library's printf, the tick count across midnight and
// the timer clocks of a delay.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/dos/format.h"
#include "platform/dos/ticks.h"

namespace {

void Append(char c, void* context) { static_cast<std::string*>(context)->push_back(c); }

std::string Format(const char* fmt, ...) {
  std::string out;
  va_list args;
  va_start(args, fmt);
  int n = FormatV(Append, &out, fmt, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

std::string Reference(const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Every form the bridge prints, and the flags around them, against printf.
// Integer arguments are passed as the caller's types would be.
TEST(DosFormat, MatchesPrintfForIntegersAndCharacters) {
#define CASE(...) EXPECT_EQ(Format(__VA_ARGS__), Reference(__VA_ARGS__)) << #__VA_ARGS__
  CASE("plain text\n\t");
  CASE("%%  F  H  ");
  CASE("%d|%d|%d|%d", 0, 7, -7, 32767);
  CASE("%d", -2147483647 - 1);
  CASE("%i|%5d|%-5d|%05d|%+d|% d|%+05d", 3, 42, 42, -42, 5, 5, -5);
  CASE("%u|%u|%3u|%-3u|", 0u, 4294967295u, 7u, 7u);
  CASE("%x|%x|%X|%04x", 0u, 0x3f8u, 0xbeefu, 0x1fu);
  CASE("%ld|%ld|%lu|%lx|%8ld", 115200l, -100000l, 4000000000ul, 0xdeadbeeful, 9600l);
  CASE("%hd|%hu|%hhu|%hx", 70000, 70000, 300, 0x12345);
  CASE("%c%c|%3c|%-3c|", 'A', '1', 'x', 'y');
  CASE("%s|%5s|%-5s|%.2s|%*d|%-*d|%.3d", "ok", "ab", "ab", "abcdef", 4, 1, 4, 1, 7);
  CASE("\nRetry %d -->  ", 3);
  CASE("\n Base address COM %d : %x ;", 1, 0x3f8u);
#undef CASE
}

TEST(DosFormat, UnknownConversionIsWrittenAsItStands) {
  EXPECT_EQ(Format("a%qb"), "a%qb");
  EXPECT_EQ(Format("%5.1f|", 1.5), "%5.1f|");  // no floating point on the console
  EXPECT_EQ(Format("end%"), "end%");
}

TEST(DosTicks, ElapsedAcrossMidnight) {
  struct Case {
    uint32_t earlier, later, ticks;
    const char* why;
  } cases[] = {
      {100, 100, 0, "no tick"},
      {100, 118, 18, "a second"},
      {0x1800AF, 0, 1, "the tick at midnight"},
      {0x1800AA, 5, 11, "six ticks before, five after"},
      {0x1800AF, 0x1800B0, 1, "a BIOS that shows the full day for a moment"},
      {0x1800B0, 0, 0, "and then its wrap is no tick"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BiosTicksBetween(c.earlier, c.later), c.ticks) << c.why;
}

// A delay counts at least its milliseconds of timer clocks (1193182 Hz), and
// less than one clock more: the Sony sender's 5 ms pause is never short.
TEST(DosDelay, TargetIsTheMillisecondsRoundedUpToAClock) {
  EXPECT_EQ(DelayTargetClocks(5), 5966u);  // 5965.91 clocks
  EXPECT_EQ(DelayTargetClocks(0), 0u);
  for (uint32_t ms = 1; ms <= 65535; ms++) {
    uint64_t exact_thousandths = uint64_t{ms} * 1193182u;  // clocks times 1000
    uint64_t target = DelayTargetClocks(static_cast<uint16_t>(ms));
    ASSERT_GE(target * 1000, exact_thousandths) << ms << " ms";
    ASSERT_LT((target - 1) * 1000, exact_thousandths) << ms << " ms";
  }
}

}  // namespace
