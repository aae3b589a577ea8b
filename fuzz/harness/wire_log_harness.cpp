// The wire-log reader on arbitrary text. A log it refuses is refused with
// the file name and line; a log it takes is in time order, line by line,
// and every view of it (picture, overview, page, transcript) is made with
// the log's bytes as text: no markup of theirs.
#include <string>

#include "fuzz/harness/harnesses.h"
#include "record/timeline.h"
#include "record/wire_log.h"

namespace vantor::fuzz {

std::string RunWireLog(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  record::WireLog log;
  std::string error;
  if (!record::ReadWireLog(text, "fuzz.wire", &log, &error)) {
    if (error.compare(0, 10, "fuzz.wire:") != 0) return "a refused log's message does not name the file: " + error;
    return "";
  }
  record::Micros last_time = 0;
  int last_line = 0;
  for (const record::Event& e : log.events) {
    if (e.line <= last_line) return "event lines out of order at line " + std::to_string(e.line);
    if (e.kind != record::Event::Kind::kSettings && e.time < last_time) {
      return "a time before the one above at line " + std::to_string(e.line);
    }
    if (e.kind == record::Event::Kind::kBytes && e.bytes.empty()) {
      return "a burst without bytes at line " + std::to_string(e.line);
    }
    if (e.kind == record::Event::Kind::kSettings && e.com != 1 && e.com != 2) {
      return "settings for COM" + std::to_string(e.com) + " at line " + std::to_string(e.line);
    }
    if (e.kind != record::Event::Kind::kSettings) last_time = e.time;
    last_line = e.line;
  }
  size_t count = 0;
  std::string page = record::RenderTimelineHtml(log);
  for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++count;
  if (count != 1) return "the page holds " + std::to_string(count) + " scripts";
  for (const std::string& svg : {record::RenderTimeline(log), record::RenderOverview(log)}) {
    if (svg.find("<script") != std::string::npos) return "a script in the picture";
  }
  for (char c : record::RenderTranscript(log)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n') return "a control byte in the transcript";
  }
  return "";
}

}  // namespace vantor::fuzz
