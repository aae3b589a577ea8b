// The host's own messages to a person, on standard error: which device
// failed and why, a device that went away or came back. The bridge's
// console stays on standard output, untouched by these.
#ifndef VANTOR_PLATFORM_HOST_HOST_LOG_H
#define VANTOR_PLATFORM_HOST_HOST_LOG_H

#include <cstdint>

#include "platform/machine/event_queue.h"

namespace vantor::host {

// "vantor: " + the message + a line feed, written at once.
void HostMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Called before each message, so that the bridge's console output printed
// so far comes first on a terminal that shows both.
void SetBeforeMessage(void (*hook)());

// Nanoseconds of CLOCK_MONOTONIC since the first call (program start).
machine::Nanos HostNow();

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_LOG_H
