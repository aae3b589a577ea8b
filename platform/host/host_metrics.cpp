/*
 * Feeds the bridge's state to the metrics publisher and brings the publisher's reports back to the
 * bridge's thread. Sample passes on a state only when it differs from the last one. Reports cross
 * between the threads in reports_, under mutex_, with reported_ as a cheap sign that some are
 * waiting.
 */
#include "platform/host/host_metrics.h"

#include <stdlib.h>

#include <chrono>

#include "platform/host/host_log.h"
#include "record/core_state.h"
#include "tty/printable_name.h"
#include "vantor_version.h"

namespace vantor::host {

namespace {

// Seconds since the Unix epoch with their fraction, unlike HostNow, which counts from program
// start.
double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

HostMetrics::HostMetrics(const std::string& path)
    : path_(path), publisher_(path, record::SessionMetrics("vantor", kVantorVersion, WallNow())) {
  // The writer's thread only hands its reports over: messages are said on
  // the bridge's thread, after its console output.
  publisher_.OnReport([this](const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(error);
    reported_ = true;
  });
}

std::unique_ptr<HostMetrics> HostMetrics::FromEnvironment(std::string* why, const struct stat* wire_log) {
  const char* path = getenv("VANTOR_METRICS_FILE");
  if (!path || !*path) return nullptr;
  std::unique_ptr<HostMetrics> metrics(new HostMetrics(path));
  // Must come before Start, so that the log's file is known before anything is written.
  if (wire_log) metrics->publisher_.Spare(*wire_log);
  if (!metrics->publisher_.Start(why)) return nullptr;
  return metrics;
}

void HostMetrics::SayReports() {
  std::vector<std::string> reports;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reports.swap(reports_);
    reported_ = false;
  }
  // Said from the swapped-out list after the lock is released, so a slow standard error does not
  // hold up the writer's thread.
  for (const std::string& error : reports) {
    // An empty report means that writing works again.
    if (error.empty()) {
      HostMessage(Level::kNotice, "the metrics file '%s' is written again", tty::PrintableName(path_).c_str());
    } else {
      HostMessage(Level::kWarning, "the metrics file %s; it is left as it was until it can be written again",
                  error.c_str());
    }
  }
}

// A few bytes compared: the thread hears only of a change.
void HostMetrics::Sample() {
  // Relaxed order is enough: the flag is only a hint, and the reports themselves are read under
  // the mutex.
  if (reported_.load(std::memory_order_relaxed)) SayReports();
  record::CoreState now = record::CoreStateNow();
  if (now == last_) return;
  last_ = now;
  publisher_.Core(now);
}

void HostMetrics::Stop() {
  // Stopped first, so that a report from the last write is still said.
  publisher_.Stop();
  SayReports();
}

}  // namespace vantor::host
