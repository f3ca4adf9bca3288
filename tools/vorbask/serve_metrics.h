// The counters of `vorbask serve`, shown by GET /metrics in the Prometheus
// text format. Every counter is an atomic that any thread adds to.
#ifndef VORBASK_TOOLS_SERVE_METRICS_H_
#define VORBASK_TOOLS_SERVE_METRICS_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vorbask::tool {

// How a request ended, as the log and the metrics name it.
enum class Outcome {
  kClean,       // a scan: its record says clean
  kDetected,    // ... detected
  kSkipped,     // ... skipped
  kError,       // ... error
  kOk,          // another route answered
  kBadRequest,  // 400, 404, 405
  kTooLarge,    // 413
  kBusy,        // 503: every scan slot taken
  kTimeout,     // 408: the body did not arrive in time
  kAborted,     // the client went away before the answer
  kFailed,      // 500: the server could not do it (out of memory)
  kCount
};

const char* OutcomeName(Outcome outcome);

class ServeMetrics {
 public:
  // The upper bounds of the latency histogram, in seconds.
  static constexpr std::array<double, 10> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                            0.025,  0.05,  0.1,    1.0,   10.0};

  void CountRequest(Outcome outcome, double seconds);
  void CountScan(uint64_t bytes, uint64_t detections);
  void CountReload(bool loaded);
  // Scans being received or scanned now.
  void ScanStarted() { ++scansOpen_; }
  void ScanEnded() { --scansOpen_; }

  std::string Text() const;

 private:
  std::array<std::atomic<uint64_t>, static_cast<size_t>(Outcome::kCount)> requests_{};
  std::array<std::atomic<uint64_t>, kLatencyBounds.size() + 1> latency_{};  // last: +Inf
  std::atomic<uint64_t> latencyMicroseconds_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<uint64_t> detections_{0};
  std::atomic<int64_t> scansOpen_{0};
  std::atomic<uint64_t> reloads_{0};
  std::atomic<uint64_t> reloadFailures_{0};
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_METRICS_H_
