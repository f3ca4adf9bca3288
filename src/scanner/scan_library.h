// The library that a scan runs on: loaded once with the module's own loader
// and prepared once. Its tables (the search and the rule graph) are read-only
// and shared by every scanning thread; each thread runs its passes in an
// engine of its own (engine_handle.h).
#ifndef VORBASK_SCANNER_SCAN_LIBRARY_H_
#define VORBASK_SCANNER_SCAN_LIBRARY_H_

#include <memory>
#include <string>

#include "rules/scan_engine.h"
#include "scanner/library_loading.h"

namespace vorbask::tool {

struct ScanLibrary {
  NamedLibrary named;    // the records, and their names when asked for
  ScanTablesPtr tables;  // over named.library, which outlives them
  std::string date;      // the build time in local time, "YYYY-MM-DD HH:MM:SS"
};

using ScanLibraryPtr = std::shared_ptr<const ScanLibrary>;

// The library at path (UTF-8), with the names of its records when withNames
// (for --show-matches). Null with one line in *reason when the file cannot
// be loaded (library_loading.h says how) or memory runs out.
ScanLibraryPtr LoadScanLibrary(const std::string& path, bool withNames, std::string* reason);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_SCAN_LIBRARY_H_
