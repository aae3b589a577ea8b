// Programs compiled like the bridge core (no exceptions), so the tests show
// that ExitProgram unwinds through such frames, from an interrupt handler too.
#ifndef VANTOR_TESTS_MACHINE_NOEXCEPT_PROGRAM_H
#define VANTOR_TESTS_MACHINE_NOEXCEPT_PROGRAM_H

// Programs COM1 for receive interrupts, installs a handler on vector 0x0C
// that calls ExitProgram(status) on the first byte, and polls forever.
void ExitFromHandlerProgram(void);
extern int g_exit_status;
extern int g_after_exit;  // set by code that must never run

#endif  // VANTOR_TESTS_MACHINE_NOEXCEPT_PROGRAM_H
