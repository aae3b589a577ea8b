// The player of vantor-player's options on a link to the bridge: the
// emulated player of its kind whose deck is the media deck on the prepared
// screen and disc files, the watch on the disc files, and the metrics file.
// What it has to say (a disc gone, a still not written, the metrics file
// failing) goes to `messages`.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_SESSION_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_SESSION_H

#include <cstdio>
#include <memory>
#include <string>

#include "player-video/disc_watch.h"
#include "player-video/media_deck.h"
#include "programs/vantor-player/options.h"
#include "programs/vantor-player/player_metrics.h"
#include "programs/vantor-player/prepare.h"
#include "sim/peer_link.h"
#include "sim/player.h"
#include "sim/rng.h"

namespace vantor::player_front {

class PlayerSession {
 public:
  PlayerSession(const PlayerOptions& options, Prepared& prepared, sim::PeerLink& link, std::FILE* messages);
  ~PlayerSession();
  PlayerSession(const PlayerSession&) = delete;
  PlayerSession& operator=(const PlayerSession&) = delete;

  const sim::Player& player() const { return *player_; }
  const player_video::MediaDeck& deck() const { return *deck_; }

 private:
  Prepared& prepared_;
  std::FILE* messages_;
  sim::Rng rng_{1};
  player_video::MediaDeck* deck_ = nullptr;
  std::unique_ptr<sim::Player> player_;
  std::unique_ptr<player_video::DiscWatch> watch_;
  std::unique_ptr<MetricsWriter> metrics_;
};

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_SESSION_H
