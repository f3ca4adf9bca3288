// The object behind the exported opaque handle: the scan engine (its own
// per-pass state over the library's tables, which handles made from the same
// library file share), the library it scans with, and the room for its rule
// names in UTF-16.
#ifndef VORBASK_API_SCAN_HANDLE_H_
#define VORBASK_API_SCAN_HANDLE_H_

#include "api/report.h"
#include "library/signature_library.h"
#include "rules/scan_engine.h"

namespace vorbask {

struct ScanHandle {
  const SignatureLibrary* library = nullptr;  // the engine's; null when it has none
  ScanEnginePtr engine;                       // holds a reference to the library's tables
  WideNameRoom wideNames;                     // for the UTF-16 callbacks of library's rules
};

// Releases what the handle holds, then builds into it an engine over the
// tables of the library file at path, shared with the other handles made
// from the same bytes (shared_tables.h), and the room for its rule names.
// False (with every field null) on any failure, memory running out included.
bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept;

// Builds the tables and engine of a loaded library (and the room for its rule
// names) into a handle that holds nothing yet, which then owns the library
// and shares it with no other handle. False (with every field null) when
// memory runs out.
bool ScanHandleBuild(ScanHandle* handle, SignatureLibraryPtr library) noexcept;

// Releases the handle's contents and the handle itself (handle not null).
void ScanHandleFree(ScanHandle* handle) noexcept;

// Releases the handle's contents, dependents first, and clears its fields.
void ScanHandleClear(ScanHandle* handle) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_SCAN_HANDLE_H_
