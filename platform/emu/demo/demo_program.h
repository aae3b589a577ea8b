// The emulated PC's self-demonstration, written only against the platform
// layer, as the bridge is: it programs COM1 through the registers, receives
// by interrupt and echoes by polled transmission.
#ifndef VANTOR_PLATFORM_EMU_DEMO_DEMO_PROGRAM_H
#define VANTOR_PLATFORM_EMU_DEMO_DEMO_PROGRAM_H

#include <stdint.h>

// Receives on COM1 at 9600 8N1 until a carriage return, a key press or ten
// seconds, echoing every byte, then prints what it saw and gives the port
// and the vector back. Ends with ExitProgram(1) when COM1 is missing.
void DemoMain(void);

// What the last run received (for the harness).
uint16_t DemoReceivedCount(void);

#endif  // VANTOR_PLATFORM_EMU_DEMO_DEMO_PROGRAM_H
