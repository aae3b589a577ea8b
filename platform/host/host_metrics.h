// The Linux program's metrics file (VANTOR_METRICS_FILE=FILE): the bridge's
// state and counters in the Prometheus text format (record/metrics.h),
// replaced once a second and on every change of state by a thread of its
// own. It is fed the lines the wire log gets and, between the bridge's
// operations, what the bridge's shared state shows.
#ifndef VANTOR_PLATFORM_HOST_HOST_METRICS_H
#define VANTOR_PLATFORM_HOST_HOST_METRICS_H

#include <memory>
#include <string>

#include "record/metrics.h"

namespace vantor::host {

class HostMetrics {
 public:
  // Null when VANTOR_METRICS_FILE is unset, or, with the reason in *why,
  // when the file cannot be written.
  static std::unique_ptr<HostMetrics> FromEnvironment(std::string* why);

  // On the bridge's thread; neither waits for the disk.
  void Line(const std::string& line) { publisher_.Line(line); }
  void Sample();
  // At exit: the last write.
  void Stop() { publisher_.Stop(); }

 private:
  explicit HostMetrics(const std::string& path);

  record::MetricsPublisher publisher_;
  record::CoreState last_;
};

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_HOST_METRICS_H
