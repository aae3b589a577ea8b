/*
 * Gathers the bridge's player, disc and game globals into one CoreState; flags count only at
 * exactly 1.
 */
#include "record/core_state.h"

#include "bridge/globals.h"

namespace vantor::record {

CoreState CoreStateNow() {
  CoreState c;
  c.player_ready = LDPReadyFlag == 1;
  c.player_type = LDPType;
  c.old_philips = OldPhilipsLDP == 1;
  c.disc = LaserdiscType;
  c.game = GameType;
  return c;
}

}  // namespace vantor::record
