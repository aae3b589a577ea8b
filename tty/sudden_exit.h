// What the program undoes even when it ends at once (a second stop
// signal): the devices' own settings are put back, their exclusive use
// ended and its lock files removed. Both are registered in advance, in fixed slots, so that the
// signal handler only reads what is ready and makes async-signal-safe
// calls.
#ifndef VANTOR_TTY_SUDDEN_EXIT_H
#define VANTOR_TTY_SUDDEN_EXIT_H

#include <string>

#include "tty/tty_settings.h"

namespace vantor::tty {

// Each returns a handle for the matching Forget call, or -1 when every slot
// is taken (then the sudden end leaves that one behind).
int RememberLockFile(const std::string& path);
int RememberSettings(int fd, const SavedTtySettings& settings);
void ForgetLockFile(int handle);
void ForgetSettings(int handle);

// Puts back every remembered device's settings and ends its exclusive use,
// then removes every remembered lock file. Async-signal-safe.
void UndoAtSuddenExit();

}  // namespace vantor::tty

#endif  // VANTOR_TTY_SUDDEN_EXIT_H
