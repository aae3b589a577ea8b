// The host's event loop: everything that comes from outside (bytes from the
// devices, a key, a stop signal) enters here, on the program's one thread,
// at the boundary of a platform operation.
//
// Pump() is the quick look done during platform operations; Idle() is where
// the machine sends the program when it only polls: it blocks in ppoll() on
// the devices, the terminal and the signal pipe until one of them has
// something or the deadline passes, so an idle bridge costs no CPU.
#ifndef VANTOR_PLATFORM_HOST_HOST_IO_H
#define VANTOR_PLATFORM_HOST_HOST_IO_H

#include <poll.h>
#include <time.h>

#include <functional>
#include <vector>

#include "platform/host/host_console.h"
#include "platform/host/tty_line.h"

namespace vantor::host {

class HostIo {
 public:
  // How often a busy program looks at the devices between idle waits.
  static constexpr Nanos kPollInterval = 50 * machine::kMicrosecond;

  explicit HostIo(HostConsole& console) : console_(console) {}

  void AddLine(TtyLine* line) { lines_.push_back(line); }
  // Called once when a key press or stop signal is first seen.
  void OnStop(std::function<void()> stop) { on_stop_ = std::move(stop); }

  // Delivers what is held and due; looks at the descriptors (without
  // waiting) when kPollInterval has passed since the last look.
  void Pump(Nanos now);
  // Waits for input, a signal or `deadline` (earlier when a line needs
  // service: a modem-line refresh, a reopen), then takes in what came.
  // Returns at once when held bytes could be delivered.
  void Idle(Nanos deadline);

 private:
  bool PollOnce(Nanos now, const timespec* timeout);
  void CheckStop();
  uint64_t Activity() const;

  HostConsole& console_;
  std::vector<TtyLine*> lines_;
  std::function<void()> on_stop_;
  bool stop_reported_ = false;
  Nanos last_poll_ = -kPollInterval;
  std::vector<pollfd> fds_;
  std::vector<TtyLine*> fd_lines_;  // the line of each entry of fds_, nullptr for others
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_IO_H
