// The object behind the exported opaque handle: the loaded library, the scan
// engine built from it, and the report context of the scanning call in
// progress.
#ifndef VORBASK_API_SCAN_HANDLE_H_
#define VORBASK_API_SCAN_HANDLE_H_

#include "api/report.h"
#include "library/signature_library.h"
#include "rules/scan_engine.h"

namespace vorbask {

struct ScanHandle {
  SignatureLibraryPtr library;
  ScanEnginePtr engine;                    // refers to library; always released before it
  ReportContext* reportContext = nullptr;  // the current call's; not owned
  WideNameRoom wideNames;                  // for the UTF-16 callbacks of library's rules
};

// Releases what the handle holds, then loads the library at path and builds
// its engine (and the room for its rule names) into the handle. False (with
// every field null) on any failure, memory running out included.
bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept;

// Builds the engine of a loaded library (and the room for its rule names)
// into a handle that holds nothing yet, which then owns the library. False
// (with every field null) when memory runs out.
bool ScanHandleBuild(ScanHandle* handle, SignatureLibraryPtr library) noexcept;

// Releases the handle's contents and the handle itself (handle not null).
void ScanHandleFree(ScanHandle* handle) noexcept;

// Releases the handle's contents, dependents first, and clears its fields.
void ScanHandleClear(ScanHandle* handle) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_SCAN_HANDLE_H_
