/*
 * Passes what the cable delivers on to the attached listener and drops it when there is none.
 */
#include "sim/peer_link.h"

namespace vantor::sim {

CableLink::CableLink(EventQueue& events, machine::Cable& cable) : events_(events), cable_(cable) {
  cable_.AttachPeer(this);
}

CableLink::~CableLink() {
  // A peer attached since then stays attached.
  if (cable_.peer() == this) cable_.AttachPeer(nullptr);
}

void CableLink::OnReceive(uint8_t byte, uint8_t errors) {
  if (listener_) listener_->OnReceive(byte, errors);
}

void CableLink::OnModemControl(bool dtr, bool rts) {
  if (listener_) listener_->OnModemControl(dtr, rts);
}

}  // namespace vantor::sim
