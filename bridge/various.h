// Console trace, beeps and the quarter-second wait.
#ifndef VANTOR_BRIDGE_VARIOUS_H
#define VANTOR_BRIDGE_VARIOUS_H

#include "bridge/globals.h"

// Writes buffer without its carriage returns, then "\n" (par 1), "\t" (par 0)
// or nothing (any other par).
void PrintBuffer(const volatile byte* buffer, int16_t lenght, byte par);
// Busy wait of tot2 / tot1 seconds, counted in whole clock ticks.
void DelayWait(byte tot1, byte tot2);
void Beep(void);
void DoubleBeep(void);
void TripleBeep(void);

#endif  // VANTOR_BRIDGE_VARIOUS_H
