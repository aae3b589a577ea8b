/*
 * Joins the player, its media deck, the disc watch and the optional metrics writer on the link's
 * event queue. MakePlayer gets a factory for the deck, and the session keeps a plain pointer to
 * what it built for the watch and the metrics to use.
 */
#include "programs/vantor-player/player_session.h"

#include <ctime>

#include "sim/make_player.h"

namespace vantor::player_front {

namespace {

double WallSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

PlayerSession::PlayerSession(const PlayerOptions& options, Prepared& prepared, sim::PeerLink& link,
                             std::FILE* messages)
    : prepared_(prepared), messages_(messages) {
  auto make_deck = [this, &options](sim::EventQueue& events, const sim::Disc& disc, bool spinning) {
    auto deck = std::make_unique<player_video::MediaDeck>(events, disc, spinning, *prepared_.screen, prepared_.map,
                                                          options.search_time, options.stills);
    deck->on_message = [this](const std::string& message) {
      std::fprintf(messages_, "vantor-player: warning: %s\n", message.c_str());
    };
    // Taken before the move below empties deck; the session does not own what it points to.
    deck_ = deck.get();
    return std::unique_ptr<sim::Deck>(std::move(deck));
  };
  // Needs a kind to be set, and make_deck must have run before this returns, because deck_ is
  // dereferenced right after.
  player_ = sim::MakePlayer(*options.kind, link, rng_, options.edition, options.rate, make_deck);
  watch_ = std::make_unique<player_video::DiscWatch>(
      link.events(), prepared_.files, *prepared_.screen, *deck_, [this](const std::string& why) {
        std::fprintf(messages_,
                     "vantor-player: the disc can no longer be read: %s; the player answers as one with a faulty "
                     "disc\n",
                     why.c_str());
      });
  if (!options.metrics_file.empty()) {
    metrics_ = std::make_unique<MetricsWriter>(options.metrics_file, link.events(), messages_, [this] {
      return PlayerMetricsText(*player_, *deck_, *prepared_.screen, WallSeconds());
    });
  }
}

// The metrics and the watch refer to the player or its deck, so they go first.
PlayerSession::~PlayerSession() {
  metrics_.reset();
  watch_.reset();
  player_.reset();
}

}  // namespace vantor::player_front
