// The platform operations that act on a Machine, shared by the two platforms
// that run the emulated PC's hardware: the emulated PC itself and the Linux
// host. Each of them defines PlatformMachine() and the operations that are its
// own (console, speaker, exit).
#ifndef VANTOR_PLATFORM_MACHINE_MACHINE_PLATFORM_H
#define VANTOR_PLATFORM_MACHINE_MACHINE_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <functional>

#include "platform/machine/machine.h"

namespace vantor::machine {

// The machine the current operation acts on, ready for it (the host first
// takes in what its devices have delivered).
Machine& PlatformMachine();

// Formats like vprintf and hands the whole text to `write`, however long.
void FormatText(const char* fmt, va_list args, const std::function<void(const char*, size_t)>& write);

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_MACHINE_PLATFORM_H
