// The Linux program's wire log (VANTOR_WIRE_LOG=FILE): what crossed the
// board's and the player's devices, in the wire-log format of record/.
//
// The lines are made on the bridge's thread, as the lines see the bytes and
// the modem lines, and handed to a writer thread through a bounded buffer:
// the bridge's loop never waits for the disk. When the buffer is full (a slow
// or full disk) lines are dropped and counted; the count goes into the log
// as soon as it can be written again, and is reported at exit.
#ifndef VANTOR_PLATFORM_HOST_HOST_WIRE_LOG_H
#define VANTOR_PLATFORM_HOST_HOST_WIRE_LOG_H

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/host_metrics.h"
#include "platform/machine/event_queue.h"
#include "record/wire_log.h"

namespace vantor::host {

class HostWireLog {
 public:
  static constexpr size_t kBufferLimit = 1 << 20;  // bytes of lines waiting for the disk

  HostWireLog();
  ~HostWireLog();
  HostWireLog(const HostWireLog&) = delete;
  HostWireLog& operator=(const HostWireLog&) = delete;

  enum class OpenResult { kOpened, kNoReader, kFailed };
  // Opens `path` for appending (a service that restarts keeps one history)
  // and begins a fresh header. Never waits: a FIFO that no program reads is
  // kNoReader. kFailed, with the reason in *why, when the file cannot be
  // opened. Nothing is written before Start().
  OpenResult Open(const std::string& path, const record::Header& header, std::string* why);
  // Starts writing, the header first, once the file is known not to be one
  // of the ports; until then lines are held.
  void Start();
  // What was opened.
  const struct stat& file() const { return file_; }
  bool has_file() const { return fd_ >= 0; }

  record::WireLogWriter& writer() { return writer_; }
  // Writes out what has become certain; reports, once, that writing failed.
  void Service(machine::Nanos now);
  machine::Nanos NextDeadline() const { return writer_.NextDeadline(); }
  // At exit: writes what is held and waits for the file until `limit`
  // (monotonic nanoseconds since start); says on standard error how many
  // lines were dropped, if any.
  void Close(machine::Nanos limit);

  // The metrics file gets every line too; without Open, only it does.
  void SetMetrics(HostMetrics* metrics) { metrics_ = metrics; }

  const std::string& path() const { return path_; }
  uint64_t dropped() const { return dropped_total_.load(); }

 private:
  void Queue(const std::string& line);
  void WriterLoop();
  bool WriteAll(const std::string& text);

  std::string path_;
  int fd_ = -1;
  struct stat file_ = {};
  record::WireLogWriter writer_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::string buffer_;        // lines waiting, under mutex_
  uint64_t dropped_ = 0;      // not yet reported in the log, under mutex_
  bool writing_ = false;      // the thread holds a batch, under mutex_
  bool stop_ = false;         // under mutex_
  bool partial_line_ = false;  // the file ends inside a line (writer thread)
  std::atomic<uint64_t> dropped_total_{0};
  std::atomic<int> error_{0};  // errno of the first failed write
  bool error_reported_ = false;
  HostMetrics* metrics_ = nullptr;
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_WIRE_LOG_H
