// Scans one file or block of bytes with one module handle and says what
// happened, never calling a file clean unless the module scanned all of it.
//
// A regular file is mapped and handed to the memory export where it lies, so
// that a file of up to kMaxScanLength bytes is scanned whole without being
// read into a buffer: its pages are the system's file cache, read as the
// search reaches them.
#ifndef VORBASK_TOOLS_FILE_SCANNER_H_
#define VORBASK_TOOLS_FILE_SCANNER_H_

#include <string>

#include "tools/vorbask/module_handle.h"
#include "tools/vorbask/scan_result.h"
#include "tools/vorbask/scan_sources.h"

namespace vorbask::tool {

std::string TooLargeReason();

// The result of scanning item (a kFile or kData item) with handle.
FileResult ScanItem(const SourceItem& item, const ModuleHandle& handle);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_FILE_SCANNER_H_
