// What a simulator run writes besides its console and summary, the same for
// a run on the emulated PC and one on devices: the wire log (--wire-log,
// '-' for standard output), the metrics file (--metrics-file), fed the same
// lines, and the picture drawn from them at the end (--timeline).
#ifndef VANTOR_SIM_RUN_FILES_H
#define VANTOR_SIM_RUN_FILES_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "record/metrics.h"
#include "record/timeline_main.h"
#include "record/wire_log.h"
#include "sim/log_file.h"

namespace vantor::sim {

struct RunFileNames {
  std::string wire_log;
  std::string timeline;
  std::string metrics_file;
};

class RunFiles {
 public:
  // `keep`: the log's text is kept for the end (findings) even without a
  // picture to draw.
  RunFiles(const RunFileNames& names, bool keep);
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // Where the run's text goes: standard error when the log takes standard
  // output, else `out`.
  std::FILE* text_out(std::FILE* out, std::FILE* err) const { return names_.wire_log == "-" ? err : out; }
  // Opens what was named; with anything to write, *writer is the log's
  // writer for the session's records (else nullptr). `realtime`: each
  // line is flushed at once. Returns 0, or 2 after saying why on `err`.
  int Open(bool realtime, std::FILE* out, std::FILE* err, record::WireLogWriter** writer);
  record::MetricsPublisher* metrics() { return metrics_.get(); }
  // The header, first in the log; 2 after saying why when it can't be written.
  int WriteHeader(const record::Header& header, std::FILE* err);
  // Says on `err`, once, when the log stops being written; `now` gives the
  // session's time in seconds.
  void OnFailure(std::function<double()> now, std::FILE* err);
  // The run is over: the log is closed and the metrics written a last time.
  void Close();
  // A line for the summary's end when the log could not be written.
  void ReportFailure(std::FILE* text_out) const;
  // The log's text, when kept.
  const std::string& kept() const { return kept_; }
  // Draws the picture, when asked for; 0, or 2 after saying why.
  int DrawTimeline(std::FILE* err);

 private:
  RunFileNames names_;
  bool keep_;
  LogFile log_;
  std::string kept_;
  std::unique_ptr<record::MetricsPublisher> metrics_;
  record::WireLogWriter writer_;
  record::TimelineFile picture_;
  double failed_at_ = 0;
  bool closed_ = false;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_RUN_FILES_H
