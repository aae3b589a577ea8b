// The summary that ends every simulator run: the bridge's exit status, what
// each cable carried, the player's final state, every expectation with its
// scenario line, the replies that came late, and the times from the board's
// messages to their replies (median, 90th percentile and the longest).
#ifndef VANTOR_SIM_SUMMARY_H
#define VANTOR_SIM_SUMMARY_H

#include <string>
#include <vector>

#include "record/nearest_rank.h"
#include "sim/device_session.h"
#include "sim/session.h"

namespace vantor::sim {

// The time from the end of one board message to the end of its first reply.
struct ReplyTime {
  double seconds = 0;
  std::string message;
  double sent_at = 0;
  std::string reply;
};
// One entry for every answered message, in the order the board sent them.
std::vector<ReplyTime> ReplyTimes(const Board& board);

// The value at a fraction (0.5: the median) of the reply times.
using record::NearestRank;

std::string FormatSummary(Session& session, const std::string& scenario_label);
// The same for peers on devices: what crossed each device, from the peer's
// side, the bridge's end as far as the wire shows it, and the findings of
// the session's wire log (its text).
std::string FormatDeviceSummary(const DeviceSession& session, const std::string& scenario_label,
                                const std::string& log_text);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SUMMARY_H
