/*
 * Brings two sources of trouble, a look at the files that reschedules itself and the screen's
 * fault callback, together in Fault(), which passes on only the first reason. Once a look finds a
 * file gone, no other is scheduled.
 */
#include "player-video/disc_watch.h"

namespace vantor::player_video {

DiscWatch::DiscWatch(sim::EventQueue& events, const DiscFiles& files, MpvScreen& screen, MediaDeck& deck,
                     std::function<void(const std::string&)> said)
    : events_(events),
      files_(files),
      screen_(screen),
      deck_(deck),
      said_(std::move(said)),
      alive_(std::make_shared<bool>(true)) {
  screen_.on_fault = [this](const std::string& why) { Fault(why); };
  // The first look is immediate, so said_ may be called before the constructor returns.
  Look();
}

DiscWatch::~DiscWatch() {
  *alive_ = false;
  screen_.on_fault = nullptr;
}

void DiscWatch::Look() {
  std::string why;
  if (files_.Gone(&why)) {
    Fault(why);
    return;
  }
  // The queued event can outlive this object, so it checks the token before it touches `this`.
  std::weak_ptr<bool> alive = alive_;
  events_.ScheduleAfter(kEvery, [this, alive] {
    auto lock = alive.lock();
    if (lock && *lock) Look();
  });
}

void DiscWatch::Fault(const std::string& why) {
  if (deck_.faulty()) return;
  deck_.SetFault(why);
  if (said_) said_(why);
}

}  // namespace vantor::player_video
