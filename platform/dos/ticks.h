// Elapsed BIOS timer ticks, and the timer clocks of a delay. The BIOS counter at 0040:006C counts ticks since
// midnight and goes back to 0 when it reaches one day's worth; a count of
// ticks since program start must run on across that.
#ifndef VANTOR_PLATFORM_DOS_TICKS_H
#define VANTOR_PLATFORM_DOS_TICKS_H

#include <stdint.h>

// 1193182 / 65536 Hz for 24 hours, as the BIOS counts it.
#define BIOS_TICKS_PER_DAY 0x1800B0ul

// Ticks from one reading of the BIOS counter to a later one, taken less
// than a day apart.
inline uint32_t BiosTicksBetween(uint32_t earlier, uint32_t later) {
  if (later >= earlier) return later - earlier;
  return later + (BIOS_TICKS_PER_DAY - earlier);
}

// Timer clocks (1193182 Hz) that a delay of ms milliseconds must count:
// ms * 1193.182, rounded up, so that a delay never falls short (5 ms is
// 5966 clocks, 5.0000 ms, where rounding down gave 4.9992 ms). In 32 bits
// for every ms up to 65535.
inline uint32_t DelayTargetClocks(uint16_t ms) {
  return static_cast<uint32_t>(ms) * 1193u + (static_cast<uint32_t>(ms) * 182u + 999u) / 1000u;
}

#endif  // VANTOR_PLATFORM_DOS_TICKS_H
