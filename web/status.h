// The status page's data: what /status.json says, made from the metrics
// file and the last minutes of the wire log, and the page itself (one HTML
// file, its style sheet and its script, served from this program only).
#ifndef VANTOR_WEB_STATUS_H
#define VANTOR_WEB_STATUS_H

#include <map>
#include <optional>
#include <string>

#include "record/wire_log.h"

namespace vantor::web {

// The samples of an exposition text, "name{labels}" -> value.
std::map<std::string, double> ParseSamples(const std::string& text);

// A text as a JSON string, quotes included; '<', '>' and '&' escaped too,
// so it stays inert wherever it lands. JsonString passes on ASCII only (a
// file's bytes need not be UTF-8); JsonText, for this program's own texts,
// passes on UTF-8 characters as escapes, and a byte that is not one as
// U+FFFD.
std::string JsonString(const std::string& text);
std::string JsonText(const std::string& text);

// The page's and the pictures' last minutes: from five minutes before the
// log's last event (0 for a shorter log).
constexpr record::Micros kRecentWindow = 300000000;
record::Micros RecentFrom(const record::WireLog& log);

struct StatusInput {
  std::optional<std::string> metrics;  // the file's text, when it could be read
  double metrics_age = 0;              // seconds since it was written
  const record::WireLog* log = nullptr;  // the wire log as read (its head and tail), when readable
  size_t messages = 12;                // how many of the last bursts to list
};
std::string StatusJson(const StatusInput& input);

extern const char kStatusHtml[];
extern const char kStatusCss[];
extern const char kStatusJs[];

}  // namespace vantor::web

#endif  // VANTOR_WEB_STATUS_H
