/*
 * Builds a ScanLibrary in a fixed order: the records, named or not, then the search tables over
 * them, then the build time as text. A failure at any step returns null with *reason set, and an
 * allocation failure anywhere becomes "out of memory".
 */
#include "scanner/scan_library.h"

#include <new>

#include "lang/build_time.h"
#include "platform/platform.h"

namespace vorbask::tool {
namespace {

// A stored time that the platform cannot represent reads as all zeros.
std::string LocalBuildTime(const SignatureLibrary& library) {
  platform::CalendarTime local{};
  // Resets local so that a failed conversion formats as all zeros.
  if (!platform::FileTimeToLocalCalendar(library.header.buildTime(), &local)) local = {};
  return lang::FormatLocalTime(local);
}

}  // namespace

ScanLibraryPtr LoadScanLibrary(const std::string& path, bool withNames, std::string* reason) {
  try {
    auto loaded = std::make_shared<ScanLibrary>();
    if (withNames) {
      loaded->named = LoadNamedLibrary(path, reason);
    } else {
      loaded->named.library = LoadLibraryOrSayWhy(path, reason);
    }
    if (loaded->named.library == nullptr) return nullptr;
    loaded->tables = ScanTablesCreate(loaded->named.library.get());
    if (loaded->tables == nullptr) {
      *reason = "out of memory while preparing its search";
      return nullptr;
    }
    loaded->date = LocalBuildTime(*loaded->named.library);
    return loaded;
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return nullptr;
  }
}

}  // namespace vorbask::tool
