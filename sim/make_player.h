// An emulated player of a kind, on a link, with a deck of the caller's
// making (the timed model when make_deck is empty).
#ifndef VANTOR_SIM_MAKE_PLAYER_H
#define VANTOR_SIM_MAKE_PLAYER_H

#include <cstdint>
#include <memory>

#include "sim/deck.h"
#include "sim/player.h"

namespace vantor::sim {

std::unique_ptr<Player> MakePlayer(PlayerKind kind, PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate,
                                   const DeckMaker& make_deck = {});

}  // namespace vantor::sim

#endif  // VANTOR_SIM_MAKE_PLAYER_H
