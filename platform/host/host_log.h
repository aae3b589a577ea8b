// The host's own messages to a person, on standard error: which device
// failed and why, a device that went away or came back, a start-up that
// did not succeed. The bridge's console stays on standard output, untouched
// by these.
//
// Each message carries its level. When standard error is the journal
// (JOURNAL_STREAM names it), a line starts with the syslog priority in the
// form journald reads ("<3>"), so `journalctl -p warning` filters them; on a
// terminal it starts with the time of day ("[21:58:01.160] "); anywhere else
// it is the bare "vantor: ..." line.
#ifndef VANTOR_PLATFORM_HOST_HOST_LOG_H
#define VANTOR_PLATFORM_HOST_HOST_LOG_H

#include <cstdint>

#include "platform/machine/event_queue.h"

namespace vantor::host {

// The syslog priorities in use.
enum class Level { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// "vantor: " + the message + a line feed, written at once, with the prefix
// that standard error calls for.
void HostMessage(Level level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Called before each message, so that the bridge's console output printed
// so far comes first on a terminal that shows both.
void SetBeforeMessage(void (*hook)());

// Nanoseconds of CLOCK_MONOTONIC since the first call (program start).
machine::Nanos HostNow();

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_LOG_H
