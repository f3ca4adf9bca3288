/*
 * Keeps the service's counters as atomics that request threads add to without a lock, and writes
 * them out as Prometheus text on demand. CountRequest files each finished request under its
 * outcome and a latency bucket, CountScan adds scanned bytes and detections, CountReload counts
 * reload attempts, and ScanStarted/ScanEnded move a gauge of open scans. Text reads each counter
 * once and formats them all.
 */
#include "tools/vorbask/serve_metrics.h"

#include <cstdio>

namespace vorbask::tool {
namespace {

constexpr const char* kOutcomeNames[] = {"clean",   "detected",    "skipped",   "error",
                                         "ok",      "bad_request", "too_large", "busy",
                                         "timeout", "aborted",     "failed"};
// One name per Outcome, in the enum's order: OutcomeName and Text both index this array by the
// enum's value.
static_assert(std::size(kOutcomeNames) == static_cast<size_t>(Outcome::kCount));

void Counter(std::string* out, const char* name, const char* help, uint64_t value) {
  *out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name +
          " " + std::to_string(value) + "\n";
}

std::string Seconds(double value) {
  char text[32];
  // %g keeps the bounds short: 0.0005 is written "0.0005" and 10.0 is written "10". The sum keeps
  // at most six significant digits.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const char* OutcomeName(Outcome outcome) { return kOutcomeNames[static_cast<size_t>(outcome)]; }

void ServeMetrics::CountRequest(Outcome outcome, double seconds) {
  ++requests_[static_cast<size_t>(outcome)];
  size_t bucket = 0;
  while (bucket < kLatencyBounds.size() && seconds > kLatencyBounds[bucket]) ++bucket;
  ++latency_[bucket];
  // The sum is kept in whole microseconds, with the fraction dropped, so that it can be added
  // atomically as an integer.
  latencyMicroseconds_ += static_cast<uint64_t>(seconds * 1e6);
}

void ServeMetrics::CountScan(uint64_t bytes, uint64_t detections) {
  bytes_ += bytes;
  detections_ += detections;
}

void ServeMetrics::CountReload(bool loaded) { ++(loaded ? reloads_ : reloadFailures_); }

std::string ServeMetrics::Text() const {
  std::string out =
      "# HELP vorbask_requests_total Requests answered, by outcome.\n"
      "# TYPE vorbask_requests_total counter\n";
  for (size_t i = 0; i < requests_.size(); ++i) {
    const uint64_t count = requests_[i].load();
    out += std::string("vorbask_requests_total{outcome=\"") + kOutcomeNames[i] + "\"} " +
           std::to_string(count) + "\n";
  }
  out +=
      "# HELP vorbask_request_duration_seconds Time from a request's headers to its answer.\n"
      "# TYPE vorbask_request_duration_seconds histogram\n";
  // The buckets are stored apart but written cumulative, as the histogram format expects. The
  // running total after the +Inf bucket is also the _count.
  uint64_t cumulative = 0;
  for (size_t i = 0; i < latency_.size(); ++i) {
    cumulative += latency_[i].load();
    const std::string bound = i < kLatencyBounds.size() ? Seconds(kLatencyBounds[i]) : "+Inf";
    out += "vorbask_request_duration_seconds_bucket{le=\"" + bound + "\"} " +
           std::to_string(cumulative) + "\n";
  }
  out += "vorbask_request_duration_seconds_sum " +
         Seconds(static_cast<double>(latencyMicroseconds_.load()) / 1e6) + "\n" +
         "vorbask_request_duration_seconds_count " + std::to_string(cumulative) + "\n";
  Counter(&out, "vorbask_scanned_bytes_total", "Bytes of request bodies scanned.", bytes_.load());
  Counter(&out, "vorbask_detections_total", "Detections reported.", detections_.load());
  out +=
      "# HELP vorbask_scans_open Scans being received or scanned (the queue's depth).\n"
      "# TYPE vorbask_scans_open gauge\n"
      "vorbask_scans_open " +
      std::to_string(scansOpen_.load()) + "\n";
  Counter(&out, "vorbask_reloads_total", "Libraries loaded by a reload.", reloads_.load());
  Counter(&out, "vorbask_reload_failures_total", "Reloads refused: the library did not load.",
          reloadFailures_.load());
  return out;
}

}  // namespace vorbask::tool
