// vantor-player's metrics file: the player's kind, the frame on the
// screen, the motion, the searches and their time from command to picture,
// the frames the screen missed, in the Prometheus text format.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H

#include <string>

#include "player-video/media_deck.h"
#include "player-video/mpv_screen.h"
#include "sim/player.h"

namespace vantor::player_front {

// The file's text; `now` in seconds since the epoch.
std::string PlayerMetricsText(const sim::Player& player, const player_video::MediaDeck& deck,
                              const player_video::MpvScreen& screen, double now);

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_METRICS_H
