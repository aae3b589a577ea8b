#include "platform/host/host_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace vantor::host {

namespace {
void (*g_before_message)() = nullptr;
}

void SetBeforeMessage(void (*hook)()) { g_before_message = hook; }

void HostMessage(const char* fmt, ...) {
  if (g_before_message) g_before_message();
  char text[512];
  int used = snprintf(text, sizeof text, "vantor: ");
  va_list args;
  va_start(args, fmt);
  int more = vsnprintf(text + used, sizeof text - used - 1, fmt, args);
  va_end(args);
  size_t size = used + (more < 0 ? 0 : more);
  if (size > sizeof text - 2) size = sizeof text - 2;
  text[size++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, text, size);
  (void)ignored;
}

machine::Nanos HostNow() {
  static const machine::Nanos start = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<machine::Nanos>(ts.tv_sec) * machine::kSecond + ts.tv_nsec;
  }();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<machine::Nanos>(ts.tv_sec) * machine::kSecond + ts.tv_nsec - start;
}

}  // namespace vantor::host
