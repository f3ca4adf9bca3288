/*
 * Puts results from many threads back in order. Workers call Add with a sequence number, each
 * result waits in held_ until every earlier number has arrived, and WriteReady then writes the
 * ready run in one batch. One mutex guards the held results, totals, current path and progress
 * state. ProgressTicker's thread calls DrawProgress under the same mutex, so a redraw never cuts
 * into a result. Finish comes after the last Add and writes out whatever is still held behind
 * gaps.
 */
#include "tools/vorbask/scan_report.h"

#include <cstdio>

#include "platform/terminal.h"
#include "tools/vorbask/standard_output.h"

namespace vorbask::tool {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Empty text writes nothing and counts as success; otherwise success means fwrite took every byte.
bool WriteAll(std::FILE* stream, const std::string& text) {
  return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace

ScanReport::ScanReport(Settings settings)
    : settings_(settings),
      outputIsTerminal_(platform::IsTerminal(platform::StandardStream::kOutput)),
      start_(std::chrono::steady_clock::now()) {}

void ScanReport::Add(uint64_t sequence, FileResult result) {
  const std::lock_guard lock(mutex_);
  totals_.Count(result);
  // Held until its turn: with next_ at 3, a result for 5 waits until 3 and 4 have arrived.
  held_.emplace(sequence, std::move(result));
  WriteReady();
}

void ScanReport::Started(const std::string& path) {
  const std::lock_guard lock(mutex_);
  current_ = path;
}

void ScanReport::DrawProgress() {
  if (!settings_.progress) return;
  const std::lock_guard lock(mutex_);
  const int columns = platform::TerminalColumns(platform::StandardStream::kError);
  const std::string line = ProgressLine(totals_, Seconds(), current_, columns);
  // The old line is blanked first, so a shorter new line leaves no tail of the longer one.
  ClearProgress();
  WriteAll(stderr, "\r" + line);
  std::fflush(stderr);
  // Remembers the width drawn with, so ClearProgress blanks exactly this line even if the terminal
  // is resized later.
  progressColumns_ = columns;
}

void ScanReport::Finish() {
  const std::lock_guard lock(mutex_);
  // Write the rest in order, over the gaps.
  while (!held_.empty()) {
    // Moves next_ to the lowest held number, passing over the gap. WriteReady writes that run, and
    // the loop repeats until nothing is held.
    next_ = held_.begin()->first;
    WriteReady();
  }
  ClearProgress();
  // A failure of this last flush also makes the exit status 2.
  if (!OutputFailed() && !FlushStandardOutput()) writeFailed_ = true;
}

ScanTotals ScanReport::Totals() const {
  const std::lock_guard lock(mutex_);
  return totals_;
}

double ScanReport::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int ScanReport::ExitStatus() const {
  const std::lock_guard lock(mutex_);
  // Within a file a detection outranks an error or a skip; across files an
  // error outranks a detection.
  if (totals_.filesWithErrors > 0 || OutputFailed() ||
      (settings_.failOnSkipped && totals_.filesNotSearchedWhole > 0)) {
    return 2;
  }
  return totals_.filesWithDetections > 0 ? 1 : 0;
}

void ScanReport::WriteReady() {
  std::string toOutput;
  std::string toError;
  // Looks up next_ again after each step, so the loop stops at the first missing number.
  for (auto found = held_.find(next_); found != held_.end(); found = held_.find(next_)) {
    const FileResult& result = found->second;
    // Results are still taken off held_ and next_ still advances, so held_ empties even when
    // nothing is written.
    if (OutputFailed()) {
      // Nothing more is written once standard output failed.
    } else if (settings_.json) {
      toOutput += JsonLine(result, settings_.lines);
    } else {
      TextLines(result, settings_.lines, &toOutput, &toError);
    }
    held_.erase(found);
    ++next_;
  }
  Write(toOutput, toError);
}

void ScanReport::Write(const std::string& toOutput, const std::string& toError) {
  if (toOutput.empty() && toError.empty()) return;
  // The progress line on standard error is cleared before any error text, and before output when
  // standard output is the terminal, so the two do not land on the same row.
  if (!toError.empty() || outputIsTerminal_) ClearProgress();
  if (!OutputFailed() && (!WriteStandardOutput(toOutput) || !FlushStandardOutput())) {
    writeFailed_ = true;
  }
  WriteAll(stderr, toError);
}

void ScanReport::ClearProgress() {
  if (progressColumns_ == 0) return;
  // Writes a carriage return, spaces over the drawn width less one, and another carriage return,
  // leaving the cursor at the start of an empty row.
  WriteAll(stderr, "\r" + std::string(static_cast<size_t>(progressColumns_ - 1), ' ') + "\r");
  std::fflush(stderr);
  progressColumns_ = 0;
}

ProgressTicker::ProgressTicker(ScanReport* report) : report_(report) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // wait_for returns false on each timeout, which draws, and true once stop_ is set, which ends
    // the thread. The lock is released around DrawProgress so the destructor can set stop_
    // meanwhile.
    while (!wake_.wait_for(lock, kProgressInterval, [this] { return stop_; })) {
      lock.unlock();
      report_->DrawProgress();
      lock.lock();
    }
  });
}

ProgressTicker::~ProgressTicker() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so the waiting thread cannot miss it between its check and its sleep.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace vorbask::tool
