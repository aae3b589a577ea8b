/*
 * Keeps the pending actions in a map ordered by time and then id, and each id's time in a second
 * map from which Cancel rebuilds the key; both have to change together.
 */
#include "platform/machine/event_queue.h"

namespace vantor::machine {

EventQueue::EventId EventQueue::Schedule(Nanos at, std::function<void()> action) {
  if (at < now_) at = now_;
  EventId id = next_id_++;
  queue_.emplace(Key{at, id}, std::move(action));
  when_.emplace(id, at);
  return id;
}

EventQueue::EventId EventQueue::ScheduleAfter(Nanos delay, std::function<void()> action) {
  return Schedule(now_ + (delay < 0 ? 0 : delay), std::move(action));
}

void EventQueue::Cancel(EventId id) {
  auto it = when_.find(id);
  if (it == when_.end()) return;
  queue_.erase(Key{it->second, id});
  when_.erase(it);
}

std::optional<Nanos> EventQueue::NextEventTime() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first.first;
}

void EventQueue::AdvanceTo(Nanos t) {
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    auto it = queue_.begin();
    Nanos at = it->first.first;
    std::function<void()> action = std::move(it->second);
    // The entry leaves both maps before the action runs, because the action may schedule or
    // cancel; what it schedules up to t still runs in this loop.
    when_.erase(it->first.second);
    queue_.erase(it);
    if (at > now_) now_ = at;
    ++executed_;
    action();
  }
  if (t > now_) now_ = t;
}

}  // namespace vantor::machine
