// Collects the results of a scan from every thread and writes them in the
// order in which the files were found (each carries a sequence number), so
// that the output does not depend on how many threads scanned. Keeps the
// totals, the exit status and the progress line.
#ifndef VORBASK_TOOLS_SCAN_REPORT_H_
#define VORBASK_TOOLS_SCAN_REPORT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "scanner/scan_output.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

class ScanReport {
 public:
  struct Settings {
    bool json = false;
    LineSettings lines;
    bool progress = false;       // draw a progress line on standard error
    bool failOnSkipped = false;  // a skipped file makes the exit status 2
  };

  explicit ScanReport(Settings settings);

  // The result for sequence number `sequence`; numbers start at 0 and each
  // comes once (some may never come when the scan is interrupted).
  void Add(uint64_t sequence, FileResult result);
  // A thread starts scanning path (shown on the progress line).
  void Started(const std::string& path);
  // Redraws the progress line (when enabled).
  void DrawProgress();
  // Writes every result still held back (after an interrupt some sequence
  // numbers never come) and clears the progress line.
  void Finish();

  bool progressEnabled() const { return settings_.progress; }
  // Whether a write to standard output failed: the scan then stops, and
  // nothing more is written there.
  bool OutputFailed() const { return writeFailed_.load(std::memory_order_relaxed); }
  ScanTotals Totals() const;
  double Seconds() const;
  // 0 nothing found, 1 something found, 2 an error in a file or a member (or
  // a failed write, or, with failOnSkipped, a skipped file or member). A
  // file with a detection counts as found, whatever else is in it.
  int ExitStatus() const;

 private:
  void WriteReady();                                                    // lock held
  void Write(const std::string& toOutput, const std::string& toError);  // lock held
  void ClearProgress();                                                 // lock held

  const Settings settings_;
  const bool outputIsTerminal_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::map<uint64_t, FileResult> held_;
  uint64_t next_ = 0;
  ScanTotals totals_;
  std::string current_;
  int progressColumns_ = 0;  // width of the drawn line; 0 when none is shown
  std::atomic<bool> writeFailed_{false};
};

// Calls DrawProgress a few times a second on a thread of its own, from
// construction to destruction.
class ProgressTicker {
 public:
  explicit ProgressTicker(ScanReport* report);
  ~ProgressTicker();
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

 private:
  ScanReport* report_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_REPORT_H_
