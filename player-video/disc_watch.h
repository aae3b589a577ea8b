// Watches the disc during a run: once a second, on the player's clock,
// whether every disc file is still there (DiscFiles::Gone), and, as it
// happens, a fault of the screen reading them. At the first, the deck
// becomes a player with a faulty disc (nothing found, black) and `said` gets
// the reason, once; the port goes on answering.
#ifndef VANTOR_PLAYER_VIDEO_DISC_WATCH_H
#define VANTOR_PLAYER_VIDEO_DISC_WATCH_H

#include <functional>
#include <memory>
#include <string>

#include "player-video/disc_files.h"
#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"

namespace vantor::player_video {

class DiscWatch {
 public:
  static constexpr sim::Nanos kEvery = sim::kSecond;

  DiscWatch(sim::EventQueue& events, const DiscFiles& files, MpvScreen& screen, MediaDeck& deck,
            std::function<void(const std::string& why)> said);
  ~DiscWatch();
  DiscWatch(const DiscWatch&) = delete;
  DiscWatch& operator=(const DiscWatch&) = delete;

 private:
  void Look();
  void Fault(const std::string& why);

  sim::EventQueue& events_;
  const DiscFiles& files_;
  MpvScreen& screen_;
  MediaDeck& deck_;
  std::function<void(const std::string&)> said_;
  std::shared_ptr<bool> alive_;
};

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_DISC_WATCH_H
