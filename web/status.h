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
// so it stays inert wherever it lands.
std::string JsonString(const std::string& text);

struct StatusInput {
  std::optional<std::string> metrics;  // the file's text, when it could be read
  double metrics_age = 0;              // seconds since it was written
  const record::WireLog* log = nullptr;  // the wire log's last minutes, when readable
  size_t messages = 12;                // how many of the last bursts to list
};
std::string StatusJson(const StatusInput& input);

extern const char kStatusHtml[];
extern const char kStatusCss[];
extern const char kStatusJs[];

}  // namespace vantor::web

#endif  // VANTOR_WEB_STATUS_H
