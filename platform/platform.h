// The thin layer between the bridge core and the machine it runs on.
//
// The core reaches UART registers, the 8259, the interrupt vector table, the
// BIOS data area, the clock, the keyboard, the speaker and the console only
// through these operations. One implementation is linked per executable:
// platform/emu (the emulated PC), platform/host (Linux, real serial devices),
// platform/dos (real mode).
//
// On the emulated PC and the host an interrupt is taken at the boundary of a
// platform operation: when the interrupt flag is set and the 8259 has an
// unmasked request, the handler runs before the operation returns.
#ifndef VANTOR_PLATFORM_PLATFORM_H
#define VANTOR_PLATFORM_PLATFORM_H

#include <stdint.h>

typedef void (*InterruptHandler)(void);

// I/O port space.
uint8_t InPortB(uint16_t port);
void OutPortB(uint16_t port, uint8_t value);

// Interrupt vector table and the CPU interrupt flag.
InterruptHandler GetVect(uint8_t vector);
void SetVect(uint8_t vector, InterruptHandler handler);
void DisableInterrupts(void);
void EnableInterrupts(void);

// A 16-bit word of the BIOS data area (segment 0x40).
uint16_t PeekBIOSWord(uint16_t offset);

// Timer ticks since program start, at 1193182 / 65536 Hz (about 18.2 per second).
int32_t ClockTicks(void);

// Whether a key press is waiting. Never consumes it.
bool KeyWaiting(void);

// Busy delay; reception by interrupt goes on meanwhile.
void DelayMs(uint16_t ms);

// PC speaker.
void SoundOn(uint16_t hz);
void SoundOff(void);

// Text console (standard output).
void ClearScreen(void);
void ConsolePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ConsolePutByte(uint8_t byte);

// Ends the program with an exit status. On the emulated PC it unwinds to
// the harness that started the program.
[[noreturn]] void ExitProgram(int status);

#endif  // VANTOR_PLATFORM_PLATFORM_H
