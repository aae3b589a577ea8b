/*
 * Sets up the metrics publisher from the environment and hands it the bridge's core state whenever
 * a sample differs from the last.
 */
#include "platform/host/host_metrics.h"

#include <stdlib.h>

#include <chrono>

#include "record/core_state.h"
#include "vantor_version.h"

namespace vantor::host {

namespace {

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

HostMetrics::HostMetrics(const std::string& path)
    : publisher_(path, record::SessionMetrics("vantor", kVantorVersion, WallNow())) {}

std::unique_ptr<HostMetrics> HostMetrics::FromEnvironment(std::string* why) {
  const char* path = getenv("VANTOR_METRICS_FILE");
  // Leaves *why untouched: the caller tells metrics that were not asked for from a failed start by
  // whether *why is still empty.
  if (!path || !*path) return nullptr;
  std::unique_ptr<HostMetrics> metrics(new HostMetrics(path));
  if (!metrics->publisher_.Start(why)) return nullptr;
  return metrics;
}

// A few bytes compared: the thread hears only of a change.
void HostMetrics::Sample() {
  record::CoreState now = record::CoreStateNow();
  if (now == last_) return;
  last_ = now;
  publisher_.Core(now);
}

}  // namespace vantor::host
