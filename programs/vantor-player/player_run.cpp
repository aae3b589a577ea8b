#include "programs/vantor-player/player_run.h"

#include <cstdio>
#include <string>

#include "programs/vantor-player/prepare.h"

namespace vantor::player_front {

int RunPlayer(const PlayerOptions& options) {
  Prepared prepared;
  std::string why;
  if (!Prepare(options, &prepared, &why)) {
    std::fprintf(stderr, "vantor-player: %s\n", why.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "vantor-player: serving a port needs the real-time device link, which this build lacks\n");
  return kExitFailure;
}

}  // namespace vantor::player_front
