// The wire log as vantor-web reads it: its header and last lines, kept
// parsed between requests, so that each request reads only what the bridge
// appended since the one before.
#ifndef VANTOR_WEB_LOG_TAIL_H
#define VANTOR_WEB_LOG_TAIL_H

#include <cstdint>
#include <functional>
#include <string>

#include "record/wire_log.h"

namespace vantor::web {

// How the site reads its files: what follows byte `from` of a file, by its
// head and tail (the whole of it within head + tail bytes), and when the
// file was last changed (seconds since the epoch). False with the reason
// when it cannot be read.
struct FileText {
  std::string text;
  double modified = 0;
  bool cut = false;       // the middle was left out
  uint64_t size = 0;      // the whole file's
  uint64_t identity = 0;  // which file it is: another after a rename over it
};
using FileReader = std::function<bool(const std::string& path, uint64_t from, size_t head, size_t tail,
                                      FileText* file, std::string* error)>;

struct LogTailLimits {
  size_t head = 4096;      // the header is read from the file's first bytes
  size_t tail = 2 << 20;   // and the lines from its last ones
  size_t events = 50000;   // kept: about what the tail holds
};

class LogTail {
 public:
  explicit LogTail(LogTailLimits limits = {}) : limits_(limits) {}

  // Brings the log up to date with the file: reads the lines appended since
  // the last call. The first time, and when the file got shorter (cut in
  // place, as logrotate's copytruncate does), was replaced, no longer holds
  // the last line read or grew by more than the tail, it starts again from
  // the file's header and last lines. Only whole lines are read: one being
  // written is read once its line feed is there. False with the reason when
  // the file cannot be read or is not a wire log.
  bool Refresh(const FileReader& reader, const std::string& path, std::string* error);
  const record::WireLog& log() const { return log_; }

 private:
  bool ReadAgain(const FileReader& reader, const std::string& path, std::string* error);
  bool Append(std::string_view lines, const std::string& path);
  void Consumed(std::string_view lines);
  void Trim(size_t slack);

  LogTailLimits limits_;
  record::WireLog log_;
  bool current_ = false;
  uint64_t identity_ = 0;
  uint64_t offset_ = 0;  // where the next line starts in the file
  std::string last_;     // the bytes just before offset_, to see that the file still holds them
  int lines_ = 0;        // lines parsed, for the events' line numbers
};

}  // namespace vantor::web

#endif  // VANTOR_WEB_LOG_TAIL_H
