#include "platform/host/host_wire_log.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/host_log.h"
#include "tty/printable_name.h"

namespace vantor::host {

HostWireLog::HostWireLog() : writer_([this](const std::string& line) { Queue(line); }) {}

HostWireLog::~HostWireLog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

HostWireLog::OpenResult HostWireLog::Open(const std::string& path, const record::Header& header,
                                          std::string* why) {
  path_ = path;
  // Without blocking: a FIFO without a reader would hold the open forever.
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) {
    int error = errno;
    struct stat named;
    if (error == ENXIO && stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) return OpenResult::kNoReader;
    *why = strerror(error);
    return OpenResult::kFailed;
  }
  if (fstat(fd_, &file_) == 0 && S_ISDIR(file_.st_mode)) {
    *why = strerror(EISDIR);
    return OpenResult::kFailed;
  }
  // The writer thread may wait for a slow reader or disk; the bridge never does.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // A history whose last session was cut inside a line: the header starts
  // on a line of its own.
  if (S_ISREG(file_.st_mode) && file_.st_size > 0) {
    char last = '\n';
    if (pread(fd_, &last, 1, file_.st_size - 1) == 1 && last != '\n') Queue("\n");
  }
  writer_.WriteHeader(header);
  return OpenResult::kOpened;
}

void HostWireLog::Start() {
  if (fd_ < 0 || thread_.joinable()) return;
  // The stop signals are taken on the bridge's thread, not this one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  thread_ = std::thread([this] { WriterLoop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// On the bridge's thread: never waits for the disk, only for the writer
// thread to take or hand over the buffer.
void HostWireLog::Queue(const std::string& line) {
  if (metrics_) metrics_->Line(line);
  if (fd_ < 0) return;
  bool was_empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_.size() + line.size() > kBufferLimit) {
      ++dropped_;
      ++dropped_total_;
      return;
    }
    was_empty = buffer_.empty();
    buffer_ += line;
  }
  // Only a buffer that was empty can have the thread waiting for it.
  if (was_empty) wake_.notify_one();
}

bool HostWireLog::WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int expected = 0;
    error_.compare_exchange_strong(expected, n < 0 ? errno : ENOSPC);
    partial_line_ = partial_line_ || done > 0;
    return false;
  }
  partial_line_ = false;
  return true;
}

void HostWireLog::WriterLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !buffer_.empty(); });
    bool last = buffer_.empty();  // stopping: only a count of dropped lines may be left
    if (last && dropped_ == 0) break;
    std::string batch;
    batch.swap(buffer_);
    uint64_t dropped = dropped_;
    dropped_ = 0;
    writing_ = true;
    lock.unlock();
    std::string text;
    if (partial_line_) text += "\n";
    if (dropped) text += "# " + std::to_string(dropped) + " lines dropped (the disk did not keep up)\n";
    text += batch;
    if (!WriteAll(text)) {
      // The batch is lost: its lines count as dropped, to be reported in the
      // log when a later write succeeds.
      uint64_t lines = 0;
      for (char c : batch) lines += c == '\n';
      lock.lock();
      dropped_ += dropped + lines;
      dropped_total_ += lines;
      lock.unlock();
    }
    lock.lock();
    writing_ = false;
    drained_.notify_all();
    if (last) break;
  }
}

void HostWireLog::Service(machine::Nanos now) {
  writer_.Advance(now);
  if (metrics_) metrics_->Sample();
  if (!error_reported_ && error_.load() != 0) {
    error_reported_ = true;
    HostMessage(Level::kWarning, "the wire log '%s': %s; lines are dropped and counted until it can be written again",
                tty::PrintableName(path_).c_str(),
                strerror(error_.load()));
  }
}

void HostWireLog::Close(machine::Nanos limit) {
  if (fd_ < 0) {
    writer_.Finish();
    return;
  }
  Start();
  writer_.Finish();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    machine::Nanos left = limit - HostNow();
    bool drained = drained_.wait_for(lock, std::chrono::nanoseconds(left > 0 ? left : 0),
                                     [this] { return buffer_.empty() && !writing_; });
    if (!drained) {
      // The disk is too slow to wait for: what is left counts as dropped.
      uint64_t lines = 0;
      for (char c : buffer_) lines += c == '\n';
      dropped_total_ += lines;
      buffer_.clear();
    }
    stop_ = true;
    if (!drained && writing_) {
      lock.unlock();
      wake_.notify_all();
      thread_.detach();  // it may stay in write(); the exit ends it
    }
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (dropped_total_.load()) {
    HostMessage(Level::kWarning, "the wire log '%s': %llu lines were dropped", tty::PrintableName(path_).c_str(),
                static_cast<unsigned long long>(dropped_total_.load()));
  }
  close(fd_);
  fd_ = -1;
}

}  // namespace vantor::host
