// vantor-player's run: everything checked and opened before the port is
// touched (prepare.h), then the player of its kind on the port with the
// media deck, until a stop signal.
#ifndef VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_RUN_H
#define VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_RUN_H

#include "programs/vantor-player/options.h"

namespace vantor::player_front {

// The exit status.
int RunPlayer(const PlayerOptions& options);

}  // namespace vantor::player_front

#endif  // VANTOR_PROGRAMS_VANTOR_PLAYER_PLAYER_RUN_H
