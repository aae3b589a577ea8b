/*
 * Builds the concrete player for a PlayerKind, with one class serving both Philips models through
 * a flag, and hands the link, random source, disc and deck maker on to its constructor.
 */
#include "sim/make_player.h"

#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/sony_player.h"

namespace vantor::sim {

std::unique_ptr<Player> MakePlayer(PlayerKind kind, PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate,
                                   const DeckMaker& make_deck) {
  switch (kind) {
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      return std::make_unique<PhilipsPlayer>(link, rng, disc, bit_rate, kind == PlayerKind::kPhilipsOld, make_deck);
    case PlayerKind::kPioneer:
      return std::make_unique<PioneerPlayer>(link, rng, disc, bit_rate, make_deck);
    case PlayerKind::kSony:
      return std::make_unique<SonyPlayer>(link, rng, disc, bit_rate, make_deck);
  }
  // Reached only when kind holds a value outside the four enumerators.
  return nullptr;
}

}  // namespace vantor::sim
