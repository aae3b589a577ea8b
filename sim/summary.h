// The summary that ends every simulator run: the bridge's exit status, what
// each cable carried, the player's final state, every expectation with its
// scenario line, and the longest time from a board message to its reply.
#ifndef VANTOR_SIM_SUMMARY_H
#define VANTOR_SIM_SUMMARY_H

#include <optional>
#include <string>

#include "sim/session.h"

namespace vantor::sim {

struct Longest {
  double seconds = 0;
  std::string message;
  double sent_at = 0;
  std::string reply;
};
// The longest time from the end of a board message to the end of its reply
// (the first reply that completes before the board's next message starts).
std::optional<Longest> LongestReply(Board& board);

std::string FormatSummary(Session& session, const std::string& scenario_label);

// The wire log of a session.
std::string SessionWireLog(Session& session);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SUMMARY_H
