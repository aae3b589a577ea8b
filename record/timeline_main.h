// vantor-timeline's command line: vantor-timeline LOG [-o FILE.svg|FILE.html]
// [--text | --overview] [--from S] [--to S].
#ifndef VANTOR_RECORD_TIMELINE_MAIN_H
#define VANTOR_RECORD_TIMELINE_MAIN_H

#include <cstdio>
#include <string>

#include "record/timeline.h"

namespace vantor::record {

// Returns 0 when the output was written, 2 for a bad command line (SVG for
// a terminal among them), a log that cannot be read or is not in the
// format, or an output that cannot be written. The output goes to `out`
// without -o; messages to `err`.
int TimelineMain(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

// The picture's file, opened before the work starts so that a path that
// cannot be written fails at once, and in place only when the work is
// done: the output goes to a new file beside it (a fresh name in the same
// folder), which replaces it at the end. So an earlier picture stays whole
// until the new one is, and a failed run leaves nothing behind. An output
// that exists and is no regular file (a terminal, /dev/stdout, a pipe) is
// written in place; a symbolic link is followed.
class TimelineFile {
 public:
  TimelineFile() = default;
  ~TimelineFile();
  TimelineFile(const TimelineFile&) = delete;
  TimelineFile& operator=(const TimelineFile&) = delete;

  // "-" is `out`. False with *error ("'FILE': reason").
  bool Open(const std::string& path, std::string* error, std::FILE* out = nullptr);
  std::FILE* stream() { return file_; }
  // The new file while it is not in place ("" when there is none).
  const std::string& temporary() const { return temporary_; }
  // Writes what is left and puts the file in place.
  bool Commit(std::string* error);
  bool Write(const std::string& svg, std::string* error);

 private:
  std::string path_;     // as given, for messages
  std::string target_;   // what the new file replaces
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

// The picture of the wire log in `log_text` (as a session wrote it).
bool RenderLogText(const std::string& log_text, const std::string& name, std::string* svg, std::string* error);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_MAIN_H
