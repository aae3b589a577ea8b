// VARIOUS: the console trace of a message, the quarter-second wait and the
// start-up beeps.
#include "bridge/various.h"

// The speaker's pitch for every beep.
#define BEEP_HZ 733

// Trace of a message: every byte but carriage returns, then the ending that
// par selects (1 a line feed, 0 a tab, anything else nothing).
void PrintBuffer(const volatile byte* buffer, int16_t lenght, byte par) {
  for (int16_t i = 0; i < lenght; i++) {
    byte value = buffer[i];
    if (value != '\r') ConsolePutByte(value);
  }
  if (par == 1) {
    ConsolePutByte('\n');
  } else if (par == 0) {
    ConsolePutByte('\t');
  }
}

// Busy wait of tot2 / tot1 seconds, in whole clock ticks: ends at the first
// reading where ticks elapsed times tot1, over 18.2, reaches tot2. A zero
// tot1 would never get there and returns at once.
void DelayWait(byte tot1, byte tot2) {
  if (tot1 == 0) return;
  int32_t start = ClockTicks();
  for (;;) {
    int32_t product = (ClockTicks() - start) * tot1;
    if (static_cast<double>(product) / 18.2 >= static_cast<double>(tot2)) return;
  }
}

// One tone of the given length.
static void Tone(uint16_t ms) {
  SoundOn(BEEP_HZ);
  DelayMs(ms);
  SoundOff();
}

// Both ports are open.
void Beep(void) { Tone(500); }

// The board is ready.
void DoubleBeep(void) {
  Tone(300);
  DelayMs(300);
  Tone(300);
}

// The player is ready.
void TripleBeep(void) {
  Tone(100);
  DelayMs(100);
  Tone(100);
  DelayMs(100);
  Tone(100);
}
