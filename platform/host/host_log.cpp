/*
 * Formats one-line messages for standard error and supplies the host's clock. A message first runs
 * the registered hook, then takes its prefix from where standard error leads, and goes out from a
 * fixed stack buffer in one write(). The destination and the clock's start are worked out on first
 * use and kept, so redirecting standard error later does not change the prefix.
 */
#include "platform/host/host_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vantor::host {

namespace {

void (*g_before_message)() = nullptr;

enum class Destination { kPlain, kJournal, kTerminal };

// JOURNAL_STREAM holds "device:inode" of the stream that systemd connected;
// it is inherited by children whose standard error goes elsewhere, so it
// counts only when it names standard error itself.
bool StderrIsJournal() {
  const char* stream = getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  unsigned long long device = 0, inode = 0;
  // Both numbers must parse; a value in any other form counts as no journal.
  if (sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st;
  return fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

Destination StderrDestination() {
  static const Destination destination = StderrIsJournal()        ? Destination::kJournal
                                         : isatty(STDERR_FILENO) ? Destination::kTerminal
                                                                 : Destination::kPlain;
  return destination;
}

// "[hh:mm:ss.mmm] " in local time.
int TimeOfDay(char* text, size_t size) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  return snprintf(text, size, "[%02d:%02d:%02d.%03ld] ", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
}

}  // namespace

void SetBeforeMessage(void (*hook)()) { g_before_message = hook; }

void HostMessage(Level level, const char* fmt, ...) {
  if (g_before_message) g_before_message();
  char text[512];
  int used = 0;
  switch (StderrDestination()) {
    case Destination::kJournal:
      used = snprintf(text, sizeof text, "<%d>", static_cast<int>(level));
      break;
    case Destination::kTerminal:
      used = TimeOfDay(text, sizeof text);
      break;
    case Destination::kPlain:
      break;
  }
  used += snprintf(text + used, sizeof text - used, "vantor: ");
  va_list args;
  va_start(args, fmt);
  int more = vsnprintf(text + used, sizeof text - used - 1, fmt, args);
  va_end(args);
  size_t size = used + (more < 0 ? 0 : more);
  // vsnprintf() returns the length the whole text needs, not what it stored, so a long message is
  // cut here: size becomes 510 of the 512 bytes, the line feed replaces the terminating NUL at
  // index 510, and 511 bytes are written.
  if (size > sizeof text - 2) size = sizeof text - 2;
  text[size++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, text, size);
  (void)ignored;
}

machine::Nanos HostNow() {
  // Runs on the first call only; that call then reads the clock again, so its result is close to
  // zero but never negative.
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
