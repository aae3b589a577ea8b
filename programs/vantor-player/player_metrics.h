// vantor-player's metrics file: the player's kind, the frame on the
// screen, the motion, the searches and their time from command to picture,
// the frames the screen missed, in the Prometheus text format.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"
#include "sim/player.h"

namespace vantor::player_front {

// The file's text; `now` in seconds since the epoch.
std::string PlayerMetricsText(const sim::Player& player, const player_video::MediaDeck& deck,
                              const player_video::MpvScreen& screen, double now);

// The metrics file, replaced (record::ReplaceFile) when what it says has
// changed, at most once a second on the player's clock, and every 30 s in
// any case, so its age tells that the player runs. A write that fails is
// said on `messages` once, and once more when one works again.
class MetricsWriter {
 public:
  static constexpr sim::Nanos kEvery = sim::kSecond;
  static constexpr int kRefreshTicks = 30;

  MetricsWriter(std::string path, sim::EventQueue& events, std::FILE* messages, std::function<std::string()> text);
  ~MetricsWriter();
  MetricsWriter(const MetricsWriter&) = delete;
  MetricsWriter& operator=(const MetricsWriter&) = delete;

 private:
  void Tick();

  std::string path_;
  sim::EventQueue& events_;
  std::FILE* messages_;
  std::function<std::string()> text_;
  std::string last_;
  int unchanged_ = 0;
  bool failing_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H
