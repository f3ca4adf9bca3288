// Handles made from the same library file share one copy of its parsed
// library and search tables (ScanTables, read-only once built), so that a
// host that opens one handle per thread pays for the parsing, the
// construction and the memory once.
//
// A copy is found by the file's bytes as read when the handle is created
// (their size and SHA-256 digest): a handle sees the library as it was then,
// and a file that changed, even under the same name, gives a new copy; the
// same bytes under another name share it. Copies are counted by reference and
// released with their last handle. Safe to call from many threads at once.
#ifndef VORBASK_API_SHARED_TABLES_H_
#define VORBASK_API_SHARED_TABLES_H_

#include "rules/scan_engine.h"

namespace vorbask {

// The tables of the library file at path (ANSI): a live copy made from the
// same bytes, or a new one. Null when the file cannot be loaded or memory
// runs out.
ScanTablesPtr SharedTablesAcquire(const char* path) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_SHARED_TABLES_H_
