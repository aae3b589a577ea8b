#include "sim/device_loop.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>

#include "sim/device_link.h"

namespace vantor::sim {

using machine::Nanos;

namespace {

Nanos Since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanos>(now.tv_sec - start.tv_sec) * machine::kSecond + (now.tv_nsec - start.tv_nsec);
}

}  // namespace

DeviceLoop::DeviceLoop() { clock_gettime(CLOCK_MONOTONIC, &start_); }

Nanos DeviceLoop::ClockNow() const { return Since(start_) - stalled_; }

void DeviceLoop::RunUntil(const std::function<bool()>& done, Nanos until) {
  sigset_t stops, waiting_mask;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &waiting_mask);
  sigdelset(&waiting_mask, SIGINT);
  sigdelset(&waiting_mask, SIGTERM);
  while (Pass(done, until, waiting_mask)) {
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// One pass: what is due runs, the lines are served, then, unless the run
// is done, the loop waits for the devices or the next deadline.
bool DeviceLoop::Pass(const std::function<bool()>& done, Nanos until, const sigset_t& waiting_mask) {
  events_.AdvanceTo(std::min(ClockNow(), until));
  for (DeviceLink* link : links_) link->Service(events_.Now());
  Nanos wake = until;
  if (auto next = events_.NextEventTime()) wake = std::min(wake, *next);
  for (DeviceLink* link : links_) wake = std::min(wake, link->NextDeadline());
  if (idle_) wake = std::min(wake, idle_(events_.Now()));
  if (done() || events_.Now() >= until) return false;

  std::vector<pollfd> fds;
  std::vector<DeviceLink*> owners;
  for (DeviceLink* link : links_) {
    if (link->fd() < 0) continue;
    fds.push_back({link->fd(), link->poll_events(), 0});
    owners.push_back(link);
  }
  size_t links = fds.size();
  for (const Watched& w : watched_) fds.push_back({w.fd, POLLIN, 0});
  Nanos wait = std::max<Nanos>(0, wake - ClockNow());
  timespec timeout = {static_cast<time_t>(wait / machine::kSecond), static_cast<long>(wait % machine::kSecond)};
  int n = ppoll(fds.data(), fds.size(), &timeout, &waiting_mask);
  // Woken late for a deadline: the clock stops for the lateness, so that
  // what was due keeps its spacing instead of running at once.
  if (n == 0) stalled_ += std::max<Nanos>(0, ClockNow() - wake - kLateness);
  // What was read is stamped with the time it was read; what was due
  // before it runs first.
  events_.AdvanceTo(std::min(ClockNow(), until));
  if (n > 0) {
    for (size_t i = 0; i < links; ++i) {
      if (fds[i].revents) owners[i]->Serve(fds[i].revents);
    }
    for (size_t i = links; i < fds.size(); ++i) {
      if (fds[i].revents) watched_[i - links].readable();
    }
  }
  return true;
}

}  // namespace vantor::sim
