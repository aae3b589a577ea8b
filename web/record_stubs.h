// Stand-ins for declarations that record/language.h and record/timeline.h
// are about to provide (the language table, the overview picture), with the
// same names and signatures. Delete this file and record_stubs.cpp when
// those land, and include record/language.h in their place.
#ifndef VANTOR_WEB_RECORD_STUBS_H
#define VANTOR_WEB_RECORD_STUBS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "record/timeline.h"
#include "record/wire_log.h"

namespace vantor::record {

enum class PlayerKind : uint8_t { kUnknown, kPhilips, kPhilipsOld, kPioneer, kSony };
PlayerKind PlayerKindOf(const Header& header);
std::string DescribeBurst(Direction direction, PlayerKind player, std::string_view bytes);  // "" when unknown
std::string RenderOverview(const WireLog& log, const TimelineOptions& options);  // overview alone, self-contained SVG

}  // namespace vantor::record

#endif  // VANTOR_WEB_RECORD_STUBS_H
