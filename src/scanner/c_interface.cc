// The scanner library's C interface (include/vorbask_scanner.h) over the
// scanner: a VorbaskScanner is one engine over a library's shared tables,
// with its read buffer, its match finder and its settings. Every export
// catches what the C++ below may throw and answers with a status.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "scanner/archive_scan.h"
#include "scanner/default_library.h"
#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "scanner/match_finder.h"
#include "scanner/scan_library.h"
#include "scanner/scan_output.h"
#include "scanner/scan_sources.h"
#include "scanner/stream_scan.h"
#include "vorbask_scanner.h"

namespace vorbask::tool {
namespace {

// Two macros so that the argument is expanded before it is turned into text: VORBASK_SCANNER_TEXT
// alone would give the macro's name, not its number.
#define VORBASK_SCANNER_TEXT(x) #x
#define VORBASK_SCANNER_NUMBER(x) VORBASK_SCANNER_TEXT(x)
constexpr const char kVersion[] =
    VORBASK_SCANNER_NUMBER(VORBASK_SCANNER_VERSION_MAJOR) "." VORBASK_SCANNER_NUMBER(
        VORBASK_SCANNER_VERSION_MINOR) "." VORBASK_SCANNER_NUMBER(VORBASK_SCANNER_VERSION_PATCH);

// What every scanner opened with the same options shares.
struct ScannerSettings {
  ArchiveSettings archives;
  LineSettings lines;
  // Worked out once in ReadOptions and kept here, so vorbask_scanner_archives_off can hand out a
  // pointer that stays valid as long as these shared settings live.
  std::string archivesOff;  // ArchivesOff(archives)
};

// A limit of the options: 0 keeps the default, else it must lie in 1..most.
template <typename Number>
bool TakeLimit(uint64_t value, uint64_t most, Number* limit) {
  // Zero leaves the field's default. Options from vorbask_scanner_options_init are all zero apart
  // from size and lookInsideArchives, so they keep every default limit.
  if (value == 0) return true;
  // A value above the range is refused, not clamped: maxArchiveDepth 101 exceeds kDeepestArchives
  // (100), so the scanner fails to open.
  if (value > most) return false;
  *limit = static_cast<Number>(value);
  return true;
}

bool ReadOptions(const VorbaskScannerOptions& options, ScannerSettings* settings) {
  // A caller's struct smaller than this build's is refused, so no field is read past what the
  // caller filled in.
  if (options.size < sizeof(VorbaskScannerOptions)) return false;
  settings->archives.lookInside = options.lookInsideArchives != 0;
  settings->lines.showMatches = options.showMatches != 0;
  archive::ArchiveLimits& limits = settings->archives.limits;
  // The checks run in order and stop at the first limit out of range. The settings may then be
  // partly filled; vorbask_scanner_open drops them on false.
  if (!TakeLimit(options.maxArchiveDepth, kDeepestArchives, &limits.maxDepth) ||
      !TakeLimit(options.maxArchiveMembers, kMostArchiveMembers, &limits.maxEntries) ||
      !TakeLimit(options.maxMemberSize, kMaxMemberLength, &limits.maxMemberBytes) ||
      !TakeLimit(options.maxArchiveSize, kMostArchiveBytes, &limits.maxFileBytes) ||
      !TakeLimit(options.maxArchiveRatio, kHighestArchiveRatio, &limits.maxRatio)) {
    return false;
  }
  // Worked out after every archive setting is in place, so the reason matches the settings the
  // scanner will use.
  settings->archivesOff = ArchivesOff(settings->archives);
  return true;
}

// A copy for the caller, released with vorbask_scanner_free_string; null
// when memory runs out.
char* CallersCopy(const std::string& text) {
  // size + 1 also copies the terminating NUL that c_str provides. malloc is used rather than new
  // so vorbask_scanner_free_string can release the copy with std::free.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// One thread's scanner: not movable, since its context refers to its engine.
class Scanner {
 public:
  Scanner(std::shared_ptr<const ScannerSettings> settings, EngineHandle engine)
      : settings_(std::move(settings)), engine_(std::move(engine)) {
    // A finder exists only with showMatches; it works over the engine's library.
    if (settings_->lines.showMatches) matches_.emplace(&engine_.library());
    // context_ points into matches_, which lives inside this object. Moving or copying the Scanner
    // would leave that pointer, and context_'s reference to engine_, aimed at the old object.
    context_.matches = matches_ ? &*matches_ : nullptr;
    context_.archives = settings_->archives;
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Shared with clones: vorbask_scanner_clone passes this pointer on, so every clone uses the same
  // options.
  const std::shared_ptr<const ScannerSettings>& settings() const { return settings_; }
  const ScanLibraryPtr& library() const { return engine_.sharedLibrary(); }

  // Gives record the JSON line of result; false when it asks to stop.
  bool Give(const FileResult& result, VorbaskScannerRecordCallback callback, void* user) const {
    const std::string line = JsonLine(result, settings_->lines);
    // An empty line means there is nothing to record, and the walk goes on. Any nonzero answer
    // from the callback asks the scan to stop.
    return line.empty() || callback(user, line.data(), line.size()) == 0;
  }

  // The result of one item of a walk.
  FileResult Scan(const SourceItem& item) {
    // An item the walk already settled, such as one it could not open, carries its own result and
    // is not scanned again.
    if (item.kind == SourceItem::Kind::kResult) return item.result;
    return ScanItem(item, &context_);
  }

  FileResult ScanBlock(const std::string& name, std::span<const uint8_t> bytes) {
    return tool::ScanBlock(name, bytes, &context_);
  }

  FileResult ScanStream(const std::string& name, const StreamReader& read) {
    return tool::ScanStream(name, read, &context_);
  }

 private:
  const std::shared_ptr<const ScannerSettings> settings_;
  EngineHandle engine_;
  std::optional<MatchFinder> matches_;
  // Declared after engine_ so that engine_ is constructed first: context_ holds a reference to it.
  ScanContext context_{engine_, {}};
};

}  // namespace vorbask::tool

// Holds the Scanner by value. Scanner has no copy or move constructor, so creating one in
// MakeScanner depends on C++17 guaranteed elision of the prvalue.
struct VorbaskScanner {
  vorbask::tool::Scanner scanner;
};

namespace {

using vorbask::tool::Scanner;

// When the copy cannot be allocated, *error stays null, but the status is returned unchanged.
VorbaskScannerStatus Fail(VorbaskScannerStatus status, const std::string& why, char** error) {
  if (error != nullptr) *error = vorbask::tool::CallersCopy(why);
  return status;
}

// A null engine from Create covers a null library as well as lack of memory. Both callers pass a
// library already checked, so the failure is reported as OUT_OF_MEMORY.
VorbaskScannerStatus MakeScanner(std::shared_ptr<const vorbask::tool::ScannerSettings> settings,
                                 vorbask::tool::ScanLibraryPtr library, VorbaskScanner** made) {
  std::optional<vorbask::tool::EngineHandle> engine =
      vorbask::tool::EngineHandle::Create(std::move(library));
  if (!engine) return VORBASK_SCANNER_OUT_OF_MEMORY;
  *made = new VorbaskScanner{Scanner(std::move(settings), std::move(*engine))};
  return VORBASK_SCANNER_OK;
}

}  // namespace

extern "C" {

// The text is static: the caller must not free it.
VORBASK_SCANNER_API const char* vorbask_scanner_version(void) { return vorbask::tool::kVersion; }

// Zeroing every field gives each limit its default through TakeLimit. size records the struct this
// build knows, which ReadOptions checks.
VORBASK_SCANNER_API void vorbask_scanner_options_init(VorbaskScannerOptions* options) {
  if (options == nullptr) return;
  *options = {};
  options->size = sizeof *options;
  options->lookInsideArchives = 1;
}

VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_open(const char* library,
                                                              const VorbaskScannerOptions* options,
                                                              VorbaskScanner** scanner,
                                                              char** error) {
  // The outputs are cleared first, so every failing return leaves *scanner and *error null unless
  // Fail set a message.
  if (error != nullptr) *error = nullptr;
  if (scanner == nullptr) return VORBASK_SCANNER_BAD_ARGUMENT;
  *scanner = nullptr;
  try {
    // Built on each call so a null options pointer behaves exactly like options from
    // vorbask_scanner_options_init.
    VorbaskScannerOptions defaults;
    vorbask_scanner_options_init(&defaults);
    auto settings = std::make_shared<vorbask::tool::ScannerSettings>();
    if (!vorbask::tool::ReadOptions(options != nullptr ? *options : defaults, settings.get())) {
      return Fail(VORBASK_SCANNER_BAD_ARGUMENT,
                  "options of an unknown size or a limit out of range", error);
    }
    const std::string path =
        library != nullptr ? std::string(library) : vorbask::tool::DefaultLibraryPath();
    std::string why;
    vorbask::tool::ScanLibraryPtr loaded =
        vorbask::tool::LoadScanLibrary(path, settings->lines.showMatches, &why);
    if (loaded == nullptr) {
      return Fail(VORBASK_SCANNER_NO_LIBRARY, "cannot load the library " + path + ": " + why,
                  error);
    }
    return MakeScanner(std::move(settings), std::move(loaded), scanner);
  } catch (const std::bad_alloc&) {
    return VORBASK_SCANNER_OUT_OF_MEMORY;
  }
}

// The clone shares the settings and signature tables but gets its own engine, buffer and finder.
// Each thread can then scan with its own clone.
VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_clone(const VorbaskScanner* scanner,
                                                               VorbaskScanner** clone) {
  if (scanner == nullptr || clone == nullptr) return VORBASK_SCANNER_BAD_ARGUMENT;
  *clone = nullptr;
  try {
    return MakeScanner(scanner->scanner.settings(), scanner->scanner.library(), clone);
  } catch (const std::bad_alloc&) {
    return VORBASK_SCANNER_OUT_OF_MEMORY;
  }
}

VORBASK_SCANNER_API const char* vorbask_scanner_archives_off(const VorbaskScanner* scanner) {
  if (scanner == nullptr) return nullptr;
  const std::string& why = scanner->scanner.settings()->archivesOff;
  // Null means archives are looked inside. Otherwise the text belongs to the shared settings and
  // must not be freed.
  return why.empty() ? nullptr : why.c_str();
}

VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_scan_path(
    VorbaskScanner* scanner, const char* path, VorbaskScannerRecordCallback callback, void* user) {
  if (scanner == nullptr || path == nullptr || callback == nullptr) {
    return VORBASK_SCANNER_BAD_ARGUMENT;
  }
  try {
    Scanner& own = scanner->scanner;
    // Each item the walk yields is scanned and its record given at once. A callback asking to stop
    // makes the visitor return false, which ends WalkPath with false and gives STOPPED.
    vorbask::tool::SourceWalker walker({}, [&](vorbask::tool::SourceItem item) {
      return own.Give(own.Scan(item), callback, user);
    });
    return walker.WalkPath(path) ? VORBASK_SCANNER_OK : VORBASK_SCANNER_STOPPED;
  } catch (const std::bad_alloc&) {
    return VORBASK_SCANNER_OUT_OF_MEMORY;
  }
}

VORBASK_SCANNER_API VorbaskScannerStatus
vorbask_scanner_scan_memory(VorbaskScanner* scanner, const void* data, size_t length,
                            const char* name, VorbaskScannerRecordCallback callback, void* user) {
  // data may be null only when length is 0. Such an empty block is recorded as skipped ("empty
  // file"), not rejected.
  if (scanner == nullptr || (data == nullptr && length != 0) || name == nullptr ||
      callback == nullptr) {
    return VORBASK_SCANNER_BAD_ARGUMENT;
  }
  try {
    Scanner& own = scanner->scanner;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), length);
    return own.Give(own.ScanBlock(name, bytes), callback, user) ? VORBASK_SCANNER_OK
                                                                : VORBASK_SCANNER_STOPPED;
  } catch (const std::bad_alloc&) {
    return VORBASK_SCANNER_OUT_OF_MEMORY;
  }
}

VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_scan_stream(
    VorbaskScanner* scanner, VorbaskScannerReadCallback read, void* readUser, const char* name,
    VorbaskScannerRecordCallback callback, void* user) {
  if (scanner == nullptr || read == nullptr || name == nullptr || callback == nullptr) {
    return VORBASK_SCANNER_BAD_ARGUMENT;
  }
  try {
    Scanner& own = scanner->scanner;
    // Captures read and readUser by reference. That is enough because the reader is used only
    // within ScanStream below.
    const vorbask::tool::StreamReader reader = [&](std::span<uint8_t> room) -> int64_t {
      return read(readUser, room.data(), room.size());
    };
    return own.Give(own.ScanStream(name, reader), callback, user) ? VORBASK_SCANNER_OK
                                                                  : VORBASK_SCANNER_STOPPED;
  } catch (const std::bad_alloc&) {
    return VORBASK_SCANNER_OUT_OF_MEMORY;
  }
}

// Deleting null does nothing, so freeing a failed open's null handle is allowed.
VORBASK_SCANNER_API void vorbask_scanner_free(VorbaskScanner* scanner) { delete scanner; }

// free on null does nothing, as with the null *error left by a failure that had no message.
VORBASK_SCANNER_API void vorbask_scanner_free_string(char* text) { std::free(text); }

}  // extern "C"
