// The clock and the event queue of peers on real serial devices: time is
// the monotonic clock since the loop was made, and between events the loop
// blocks in ppoll on its links' devices until a byte can be read or
// written, a line must be sampled, a stop signal comes, or the next event
// is due. Outside input enters between events, on the program's one thread,
// as on the emulated PC.
//
// A wait for a deadline that ends late (the process could not run: a busy
// machine) stops the clock for the lateness beyond kLateness, so the
// peers' timing keeps its shape: two messages a video field apart do not
// leave together, a pause is not cut short. The clock then lags the
// monotonic one by what the process lost.
#ifndef VANTOR_SIM_DEVICE_LOOP_H
#define VANTOR_SIM_DEVICE_LOOP_H

#include <time.h>

#include <functional>
#include <vector>

#include "platform/machine/event_queue.h"

namespace vantor::sim {

class DeviceLink;

class DeviceLoop {
 public:
  static constexpr machine::Nanos kLateness = machine::kMillisecond;

  DeviceLoop();
  DeviceLoop(const DeviceLoop&) = delete;
  DeviceLoop& operator=(const DeviceLoop&) = delete;

  machine::EventQueue& events() { return events_; }
  // Nanoseconds of the monotonic clock since the loop was made, less the
  // stalls.
  machine::Nanos ClockNow() const;

  // Called before every wait with the time; returns the latest time the
  // loop must wake for it (the wire log's next line), or a time far ahead.
  void OnIdle(std::function<machine::Nanos(machine::Nanos now)> idle) { idle_ = std::move(idle); }

  // Waits for `fd` too: readable() runs on the loop's thread, between
  // events, whenever it can be read (a library's wake-up eventfd).
  void Watch(int fd, std::function<void()> readable) { watched_.push_back({fd, std::move(readable)}); }

  // Runs what is due and serves the devices until done() holds (asked
  // after every pass) or `until` has come. SIGINT and SIGTERM are let
  // through only while it waits, so a stop signal ends the wait at once
  // and its handler never runs between the test and the wait.
  void RunUntil(const std::function<bool()>& done, machine::Nanos until);

 private:
  friend class DeviceLink;
  // False when the run is done or `until` has come.
  bool Pass(const std::function<bool()>& done, machine::Nanos until, const sigset_t& waiting_mask);

  timespec start_;
  machine::Nanos stalled_ = 0;
  machine::EventQueue events_;
  std::vector<DeviceLink*> links_;
  std::function<machine::Nanos(machine::Nanos)> idle_;
  struct Watched {
    int fd;
    std::function<void()> readable;
  };
  std::vector<Watched> watched_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_DEVICE_LOOP_H
