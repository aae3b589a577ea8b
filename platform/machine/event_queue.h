// Virtual time and the event queue that drives the emulated PC and its peers.
#ifndef VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H
#define VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H

#include <cstdint>
#include <functional>
#include <optional>

namespace vantor::machine {

// Virtual time in nanoseconds since power-on.
using Nanos = int64_t;
constexpr Nanos kMicrosecond = 1'000;
constexpr Nanos kMillisecond = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;

// Events run in time order; events at the same time run in the order they
// were scheduled, so a run is fully deterministic.
class EventQueue {
 public:
  using EventId = uint64_t;

  Nanos Now() const;
  EventId Schedule(Nanos at, std::function<void()> action);  // at < Now() runs at Now()
  EventId ScheduleAfter(Nanos delay, std::function<void()> action);
  void Cancel(EventId id);  // no effect when already run or cancelled
  std::optional<Nanos> NextEventTime() const;
  // Runs every event due at or before t, advancing Now() to each event's time,
  // then sets Now() to t.
  void AdvanceTo(Nanos t);
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H
