/*
 * Passes one stream of log lines to as many as three takers: the log file, a text kept in memory
 * and the metrics publisher. A single writer formats the records, and its callback hands on each
 * finished line. Open decides whether the session gets that writer at all; WriteHeader then sends
 * the first line through it, Close ends the log and the metrics, and DrawTimeline renders the kept
 * text.
 */
#include "sim/run_files.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "tty/printable_name.h"
#include "vantor_version.h"

namespace vantor::sim {

namespace {

int LogFailed(std::FILE* err, const std::string& path, int error) {
  std::fprintf(err, "vantor-sim: the wire log '%s': %s\n", path.c_str(), std::strerror(error));
  return 2;
}

}  // namespace

// A timeline needs the whole log text at the end, so naming one turns keeping on whatever `keep`
// says. The callback holds `this`, which a copied object would still point at the old one; the
// class therefore has no copying.
RunFiles::RunFiles(const RunFileNames& names, bool keep)
    : names_(names), keep_(keep || !names.timeline.empty()), writer_([this](const std::string& line) {
        log_.Write(line);
        if (keep_) kept_ += line;
        if (metrics_) metrics_->Line(line);
      }) {}

RunFiles::~RunFiles() { Close(); }

int RunFiles::Open(bool realtime, std::FILE* out, std::FILE* err, record::WireLogWriter** writer) {
  *writer = keep_ ? &writer_ : nullptr;
  const std::string& wire_log = names_.wire_log;
  const std::string& metrics_file = names_.metrics_file;
  // The metrics file is replaced whole, so it must not be the log.
  if (!metrics_file.empty() && !wire_log.empty() && wire_log != "-" && record::SameFileName(wire_log, metrics_file)) {
    std::fprintf(err, "vantor-sim: the metrics file '%s': the same file as the wire log\n",
                 tty::PrintableName(metrics_file).c_str());
    return 2;
  }
  if (!wire_log.empty()) {
    if (!log_.Open(wire_log, out)) return LogFailed(err, wire_log, log_.error());
    log_.set_flush_every_line(realtime);
    *writer = &writer_;
  }
  std::string error;
  // Opened before the session, so a path that fails here ends the run at its start and not after
  // all the work.
  if (!names_.timeline.empty() && !picture_.Open(names_.timeline, &error)) {
    std::fprintf(err, "vantor-sim: cannot write the timeline %s\n", error.c_str());
    return 2;
  }
  if (!metrics_file.empty()) {
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    metrics_ = std::make_unique<record::MetricsPublisher>(metrics_file,
                                                          record::SessionMetrics("vantor-sim", kVantorVersion, now));
    struct stat log_file;
    if (!wire_log.empty() && wire_log != "-" && stat(wire_log.c_str(), &log_file) == 0) metrics_->Spare(log_file);
    // Said once when writing fails and once when it works again.
    metrics_->OnReport([err, metrics_file](const std::string& failure) {
      // An empty text is the signal that writing works again.
      if (failure.empty()) {
        std::fprintf(err, "vantor-sim: the metrics file '%s' is written again\n",
                     tty::PrintableName(metrics_file).c_str());
      } else {
        std::fprintf(err, "vantor-sim: the metrics file %s; it is left as it was until it can be written again\n",
                     failure.c_str());
      }
    });
    if (!metrics_->Start(&error)) {
      std::fprintf(err, "vantor-sim: the metrics file %s\n", error.c_str());
      return 2;
    }
    *writer = &writer_;
  }
  return 0;
}

int RunFiles::WriteHeader(const record::Header& header, std::FILE* err) {
  writer_.WriteHeader(header);
  // Pushes the header out before error() is read; a header still in a buffer could fail unnoticed
  // until later.
  log_.Flush();
  if (log_.error()) return LogFailed(err, names_.wire_log, log_.error());
  return 0;
}

void RunFiles::OnFailure(std::function<double()> now, std::FILE* err) {
  // The time is asked for when the log fails, not when this handler is set, and ReportFailure
  // prints it at the end.
  log_.OnFailure([this, now = std::move(now), err] {
    failed_at_ = now();
    std::fprintf(err, "vantor-sim: the wire log '%s': %s; the session goes on without it\n",
                 names_.wire_log.c_str(), std::strerror(log_.error()));
  });
}

void RunFiles::Close() {
  // The destructor calls this too, so after an early Close the second call must do nothing.
  if (closed_) return;
  closed_ = true;
  log_.Close();
  if (metrics_) metrics_->Stop();
}

void RunFiles::ReportFailure(std::FILE* text_out) const {
  if (!log_.error()) return;
  std::fprintf(text_out, "wire log: '%s' could not be written from %.3f s on: %s\n", names_.wire_log.c_str(),
               failed_at_, std::strerror(log_.error()));
}

int RunFiles::DrawTimeline(std::FILE* err) {
  if (names_.timeline.empty()) return 0;
  std::string svg, error;
  if (!record::RenderLogText(kept_, "the session's wire log", &svg, &error) || !picture_.Write(svg, &error)) {
    std::fprintf(err, "vantor-sim: the timeline %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace vantor::sim
