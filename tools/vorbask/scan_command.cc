// `vorbask scan`: the main thread walks what the user named and hands the
// files, numbered in the order found, to N worker threads through a bounded
// queue. The library is loaded and its tables built once, before any
// worker starts; each worker runs its passes in an engine of its own over
// those read-only tables (so they scan at the same time without locks) and
// passes every result to the ScanReport, which prints them in the order
// found.
//
// Processors that no worker uses (more than the workers at the start, and
// each worker's once it has no more files) are lent to the helpers that
// touch a large mapped file's pages ahead of its scan.
//
// Ctrl-C: the signal reaches the main thread only (the workers start with it
// blocked), which stops walking; the workers finish the file under way and
// take no more; the report writes what was done and the summary.
//
// A write to standard output that fails stops the scan the same way, at the
// first failure; nothing more is written and the one message is the failed
// write's (a closed pipe ends the process with SIGPIPE first, unless the
// signal is ignored, as for any filter).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/input_stream.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "platform/terminal.h"
#include "scanner/default_library.h"
#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "scanner/match_finder.h"
#include "scanner/scan_library.h"
#include "scanner/scan_sources.h"
#include "scanner/spare_cores.h"
#include "tools/vorbask/bounded_queue.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/command_files.h"
#include "tools/vorbask/scan_options.h"
#include "tools/vorbask/scan_report.h"

namespace vorbask::tool {
namespace {

struct ScanJob {
  uint64_t sequence;
  SourceItem item;
};

// Items waiting in the queue per worker.
constexpr size_t kQueuedPerWorker = 4;

// The processors this process may run on (at least 1): the workers' default
// and what the page-touching helpers may borrow are counted from it.
int ProcessorCount() { return platform::UsableProcessorCount(); }

// The number of workers: as asked, or one per processor; never more than
// the number of files when the user named only files.
int WorkerCount(const ScanOptions& options) {
  int count = options.jobs > 0 ? options.jobs : ProcessorCount();
  if (!options.filesFrom.empty()) return count;
  for (const std::string& path : options.paths) {
    std::error_code ignored;
    if (path != "-" && std::filesystem::is_directory(platform::PathFromUtf8(path), ignored)) {
      return count;
    }
  }
  return std::min(count, static_cast<int>(options.paths.size()));
}

// Opens the lists of --files-from, so that one that cannot be read is a
// usage error before anything is scanned. False with the reason in *error.
bool OpenLists(const ScanOptions& options,
               std::vector<std::unique_ptr<platform::InputStream>>* lists, std::string* error) {
  for (const std::string& list : options.filesFrom) {
    auto stream = std::make_unique<platform::InputStream>();
    if (list == "-") {
      stream->OpenStandardInput();
    } else {
      const std::filesystem::path path = platform::PathFromUtf8(list);
      std::error_code failure;
      const bool directory = std::filesystem::is_directory(path, failure);
      if (directory || !stream->Open(path, error)) {
        *error = "cannot read the list of files " + list + ": " +
                 (directory ? std::string("is a directory") : *error);
        return false;
      }
    }
    lists->push_back(std::move(stream));
  }
  return true;
}

std::string LibraryLabel(const ScanOptions& options) {
  return options.library ? *options.library : DefaultLibraryPath() + " (the default)";
}

// What a scan needs before it starts, each got or refused up front.
struct ScanInputs {
  ScanLibraryPtr library;                   // with the names of its records for --show-matches
  std::optional<EngineHandle> firstEngine;  // proves that an engine can be made
  std::vector<std::unique_ptr<platform::InputStream>> lists;  // of --files-from, in order
};

class ScanRun {
 public:
  ScanRun(const ScanOptions& options, ScanInputs inputs)
      : options_(options),
        workerCount_(WorkerCount(options)),
        library_(std::move(inputs.library)),
        firstEngine_(std::move(*inputs.firstEngine)),
        lists_(std::move(inputs.lists)),
        report_({options.json,
                 {options.infectedOnly, options.hideSkipped, options.showMatches},
                 options.progress && platform::IsTerminal(platform::StandardStream::kError),
                 options.failOnSkipped}),
        queue_(kQueuedPerWorker * static_cast<size_t>(workerCount_),
               [this] { return StopRequested(); }),
        spareCores_(ProcessorCount() - workerCount_) {}

  int Run() {
    StartThreads();
    WalkEverything();
    queue_.Close();
    for (std::thread& worker : workers_) worker.join();
    ticker_.reset();
    report_.Finish();
    // Output that failed ends the run with one message (the caller's, from
    // FinishStandardOutput): the totals would be of a scan nobody saw.
    if (report_.OutputFailed()) return kExitFailure;
    const bool interrupted = platform::InterruptRequested();
    if (options_.summary) {
      const SummaryFacts facts{LibraryLabel(options_), library_->date,
                               ArchivesOff(options_.archives), report_.Seconds(), interrupted};
      std::fputs(SummaryText(report_.Totals(), facts).c_str(), stderr);
    }
    return interrupted ? kExitFailure : report_.ExitStatus();
  }

 private:
  // Ctrl-C, or standard output that can no longer be written.
  bool StopRequested() const { return platform::InterruptRequested() || report_.OutputFailed(); }

  void StartThreads() {
    // Started with Ctrl-C blocked, so that it reaches the main thread.
    const platform::InterruptBlockedScope blocked;
    for (int i = 0; i < workerCount_; ++i) {
      workers_.emplace_back([this, i] { Work(i == 0 ? &firstEngine_ : nullptr, i); });
    }
    if (report_.progressEnabled()) ticker_.emplace(&report_);
  }

  void WalkEverything() {
    uint64_t sequence = 0;
    WalkSettings settings{options_.followSymlinks, options_.exclude, options_.excludeDirectories,
                          options_.oneFileSystem};
    SourceWalker walker(std::move(settings), [&](SourceItem item) {
      const uint64_t number = sequence++;
      if (item.kind == SourceItem::Kind::kResult) {
        report_.Add(number, std::move(item.result));
        return !StopRequested();
      }
      return queue_.Push({number, std::move(item)});
    });
    for (const std::string& path : options_.paths) {
      if (!walker.WalkPath(path)) return;
    }
    for (size_t i = 0; i < lists_.size(); ++i) {
      if (!walker.WalkList(options_.filesFrom[i], lists_[i].get(), options_.listDelimiter)) return;
    }
  }

  // One worker: scans files until the queue is done, then lends its
  // processor to the workers still scanning.
  void Work(EngineHandle* first, int number) {
    ScanFiles(first, number);
    spareCores_.Give(1);
  }

  // Its own engine (the first worker uses the one made up front) and read
  // buffer, then jobs until the queue is done.
  void ScanFiles(EngineHandle* first, int number) {
    std::optional<EngineHandle> own =
        first == nullptr ? EngineHandle::Create(library_) : std::nullopt;
    if (first == nullptr && !own) {
      std::fprintf(stderr, "vorbask: thread %d could not make its engine; going on without it\n",
                   number + 1);
      return;
    }
    std::optional<MatchFinder> matches;
    if (options_.showMatches) matches.emplace(library_.get());
    ScanContext context{first != nullptr ? *first : *own, {}};
    context.matches = matches ? &*matches : nullptr;
    context.maxSize = options_.maxFileSize.value_or(kNoSizeLimit);
    context.archives = options_.archives;
    context.spareCores = &spareCores_;
    while (std::optional<ScanJob> job = queue_.Pop()) {
      report_.Started(job->item.path);
      report_.Add(job->sequence, ScanItem(job->item, &context));
    }
  }

  const ScanOptions& options_;
  const int workerCount_;
  const ScanLibraryPtr library_;
  EngineHandle firstEngine_;
  const std::vector<std::unique_ptr<platform::InputStream>> lists_;
  ScanReport report_;
  BoundedQueue<ScanJob> queue_;
  SpareCores spareCores_;
  std::vector<std::thread> workers_;
  std::optional<ProgressTicker> ticker_;
};

}  // namespace

int RunScanCommand(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kScanCommand, args, &parsed)) {
    return *status;
  }
  ScanOptions options;
  std::string error;
  if (!ReadScanOptions(parsed, &options, &error)) return UsageError(kScanCommand, error);
  ScanInputs inputs;
  if (!OpenLists(options, &inputs.lists, &error)) return UsageError(kScanCommand, error);
  // The loader would wait on a FIFO and read a device without end: only a
  // regular file goes to it.
  const std::string libraryPath = options.library ? *options.library : DefaultLibraryPath();
  if (CheckInput(libraryPath, &error)) {
    inputs.library = LoadScanLibrary(libraryPath, options.showMatches, &error);
  }
  if (inputs.library != nullptr) {
    inputs.firstEngine = EngineHandle::Create(inputs.library);
    if (!inputs.firstEngine) error = "out of memory while making an engine";
  }
  if (!inputs.firstEngine) {
    return Fail("cannot load the library " + LibraryLabel(options) + ": " + error);
  }
  platform::InstallInterruptHandler();
  const platform::Utf8ConsoleScope console;
  ScanRun run(options, std::move(inputs));
  return run.Run();
}

}  // namespace vorbask::tool
