#include "platform/host/host_io.h"

#include <algorithm>

#include "platform/host/host_log.h"

namespace vantor::host {

namespace {
constexpr Nanos kLongestWait = 1 * machine::kSecond;
}

uint64_t HostIo::Activity() const {
  uint64_t sum = 0;
  for (const TtyLine* line : lines_) sum += line->activity();
  return sum;
}

void HostIo::CheckStop() {
  if (stop_reported_ || !console_.stop_requested()) return;
  stop_reported_ = true;
  if (on_stop_) on_stop_();
}

// One poll() over the devices, the terminal and the signal pipe, and the
// handling of whatever it reports. Returns whether poll() reported anything.
bool HostIo::PollOnce(Nanos now, const timespec* timeout) {
  fds_.clear();
  fd_lines_.clear();
  for (TtyLine* line : lines_) {
    if (line->fd() < 0) continue;
    fds_.push_back({line->fd(), line->poll_events(), 0});
    fd_lines_.push_back(line);
  }
  if (console_.key_fd() >= 0) {
    fds_.push_back({console_.key_fd(), POLLIN, 0});
    fd_lines_.push_back(nullptr);
  }
  if (console_.signal_fd() >= 0) {
    fds_.push_back({console_.signal_fd(), POLLIN, 0});
    fd_lines_.push_back(nullptr);
  }
  const int output = console_.output_fd();
  if (output >= 0) {
    fds_.push_back({output, 0, 0});  // only its error or hang-up, which need no request
    fd_lines_.push_back(nullptr);
  }
  int ready = ppoll(fds_.data(), fds_.size(), timeout, nullptr);
  Nanos after = timeout->tv_sec == 0 && timeout->tv_nsec == 0 ? now : HostNow();
  last_poll_ = after;
  if (ready <= 0) return false;  // time-out, or a signal (its pipe says so next time)
  for (size_t i = 0; i < fds_.size(); ++i) {
    short revents = fds_[i].revents;
    if (revents == 0) continue;
    if (fd_lines_[i]) {
      fd_lines_[i]->HandleEvents(revents, after);
    } else if (fds_[i].fd == console_.signal_fd()) {
      console_.HandleSignalPipe();
    } else if (fds_[i].fd == output) {
      console_.HandleOutputEvents(revents);
    } else {
      console_.HandleKeyEvents(revents);
    }
  }
  return true;
}

void HostIo::Pump(Nanos now) {
  for (TtyLine* line : lines_) line->Service(now);
  if (now - last_poll_ >= kPollInterval) {
    static const timespec kNoWait = {0, 0};
    PollOnce(now, &kNoWait);
  }
  CheckStop();
}

void HostIo::Idle(Nanos deadline) {
  console_.Flush();
  Nanos now = HostNow();
  uint64_t before = Activity();
  bool stopped_before = stop_reported_;
  for (TtyLine* line : lines_) line->Service(now);
  CheckStop();
  if (Activity() != before || stop_reported_ != stopped_before) return;

  // One ppoll() both looks and waits: what is already there ends it at once.
  Nanos wake = std::min(deadline, now + kLongestWait);
  for (const TtyLine* line : lines_) wake = std::min(wake, line->NextDeadline());
  Nanos wait = std::max<Nanos>(0, wake - now);
  timespec timeout = {static_cast<time_t>(wait / machine::kSecond),
                      static_cast<long>(wait % machine::kSecond)};
  PollOnce(now, &timeout);
  now = HostNow();
  for (TtyLine* line : lines_) line->Service(now);
  CheckStop();
}

}  // namespace vantor::host
