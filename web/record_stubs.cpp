// Trivial definitions of record_stubs.h, until the real ones land.
#include "web/record_stubs.h"

namespace vantor::record {

// The first keyword in header order that names a known player decides, so "X", "SONY", "PIONEER"
// gives kSony. Other keywords are passed over, and a header without a match gives kUnknown.
PlayerKind PlayerKindOf(const Header& header) {
  for (const std::string& k : header.keywords) {
    if (k == "PHILIPS") return PlayerKind::kPhilips;
    if (k == "PHILIPS_OLD") return PlayerKind::kPhilipsOld;
    if (k == "PIONEER") return PlayerKind::kPioneer;
    if (k == "SONY") return PlayerKind::kSony;
  }
  return PlayerKind::kUnknown;
}

std::string DescribeBurst(Direction, PlayerKind, std::string_view) { return ""; }

std::string RenderOverview(const WireLog& log, const TimelineOptions& options) { return RenderTimeline(log, options); }

}  // namespace vantor::record
