// The simulator's wire-log file: a path, or standard output for "-". Lines
// are written as they come and flushed at once when the session runs in
// real time; in virtual time, which runs the lines of an hour's session in
// a few milliseconds, at least every millisecond of wall time, so a system
// call per line does not double the run's time and a kill loses at most the
// last millisecond's lines. `tail -f` follows either. The first failure is
// kept; later lines are dropped.
#ifndef VANTOR_SIM_LOG_FILE_H
#define VANTOR_SIM_LOG_FILE_H

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "record/wire_log.h"

namespace vantor::sim {

class Session;

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` (truncating it), or takes `out` for "-"; false with
  // error() set when it cannot be opened.
  bool Open(const std::string& path, std::FILE* out);
  void Write(const std::string& line);
  void set_flush_every_line(bool on) { flush_every_line_ = on; }
  void Flush();
  // Closes the file; a failure to close counts as a write failure.
  void Close();

  const std::string& path() const { return path_; }
  int error() const { return error_; }  // errno of the first failure, 0 when none
  // Called once, at the first failure.
  void OnFailure(std::function<void()> report) { on_failure_ = std::move(report); }

 private:
  void Fail(int error);

  std::string path_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  int error_ = 0;
  std::function<void()> on_failure_;
  bool flush_every_line_ = false;
  unsigned unflushed_ = 0;
  std::chrono::steady_clock::time_point last_flush_;
};

// The header of a session's wire log: the program and its version, the
// bridge's keywords, the emulated peers and the wall-clock start.
record::Header SessionHeader(Session& session);
class DeviceSession;
// The same for peers on devices: each emulated peer with its device, or the
// real one at the bridge.
record::Header DeviceSessionHeader(const DeviceSession& session);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_LOG_FILE_H
