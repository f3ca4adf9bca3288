// The object behind the exported opaque handle: the loaded library, the scan
// engine built from it, and the report context of the scanning call in
// progress.
#ifndef VORBASK_API_SCAN_HANDLE_H_
#define VORBASK_API_SCAN_HANDLE_H_

#include "library/signature_library.h"
#include "rules/scan_engine.h"

namespace vorbask {

struct ReportContext;  // api/report.h

struct ScanHandle {
  SignatureLibraryPtr library;
  ScanEnginePtr engine;                    // refers to library; always released before it
  ReportContext* reportContext = nullptr;  // the current call's; not owned
};

// Releases what the handle holds, then loads the library at path and builds
// its engine into the handle. False (with every field null) on any failure.
bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept;

// Releases the handle's contents and the handle itself (handle not null).
void ScanHandleFree(ScanHandle* handle) noexcept;

// Releases the handle's contents, dependents first, and clears its fields.
void ScanHandleClear(ScanHandle* handle) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_SCAN_HANDLE_H_
