// Virtual time and the event queue that drives the emulated PC and its peers.
#ifndef VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H
#define VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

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
  using EventId = uint64_t;  // never 0, so 0 can mean "no event"

  Nanos Now() const { return now_; }
  EventId Schedule(Nanos at, std::function<void()> action);  // at < Now() runs at Now()
  EventId ScheduleAfter(Nanos delay, std::function<void()> action);
  void Cancel(EventId id);  // no effect when already run or cancelled
  std::optional<Nanos> NextEventTime() const;
  // Runs every event due at or before t, advancing Now() to each event's time,
  // then sets Now() to t (never backwards).
  void AdvanceTo(Nanos t);

  // How many events have run so far; the machine uses it to see idle polling.
  uint64_t executed() const { return executed_; }
  size_t pending() const { return queue_.size(); }

 private:
  using Key = std::pair<Nanos, EventId>;
  std::map<Key, std::function<void()>> queue_;
  std::unordered_map<EventId, Nanos> when_;
  Nanos now_ = 0;
  EventId next_id_ = 1;
  uint64_t executed_ = 0;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_EVENT_QUEUE_H
