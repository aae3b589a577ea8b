// The Linux program's metrics file (VANTOR_METRICS_FILE=FILE): the bridge's
// state and counters in the Prometheus text format (record/metrics.h),
// replaced by a thread of its own on every change and, while nothing
// changes, often enough to show that the bridge runs. It is fed the lines
// the wire log gets and, between the bridge's operations, what the
// bridge's shared state shows. A write that fails is said once on standard
// error (a warning), and once when the file is written again.
#ifndef VANTOR_PLATFORM_HOST_HOST_METRICS_H
#define VANTOR_PLATFORM_HOST_HOST_METRICS_H

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "record/metrics.h"

namespace vantor::host {

class HostMetrics {
 public:
  // Null when VANTOR_METRICS_FILE is unset, or, with the reason in *why,
  // when the file cannot be written. `wire_log`, when given, is the wire
  // log's file, which the metrics file must never replace.
  static std::unique_ptr<HostMetrics> FromEnvironment(std::string* why, const struct stat* wire_log = nullptr);

  // On the bridge's thread; neither waits for the disk. Sample also says
  // what the writer reported.
  void Line(const std::string& line) { publisher_.Line(line); }
  void Sample();
  // At exit: the last write.
  void Stop();

 private:
  explicit HostMetrics(const std::string& path);
  void SayReports();

  std::string path_;
  record::MetricsPublisher publisher_;
  record::CoreState last_;
  std::mutex mutex_;
  std::vector<std::string> reports_;  // from the writer's thread, under mutex_
  std::atomic<bool> reported_{false};
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_METRICS_H
