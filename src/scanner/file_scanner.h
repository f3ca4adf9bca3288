// Scans one file or block of bytes with one thread's engine and says what
// happened, never calling a file clean unless the engine searched all of it.
//
// How a regular file's bytes reach the engine depends on its size:
// - up to kReadAtMost bytes, it is read into the scanning thread's buffer,
//   which is kept from one file to the next: the buffer's pages are faulted
//   in once, where every new mapping costs a page-table entry (and on a
//   virtual machine with hypervisor-kept page tables, a trip to the
//   hypervisor) for every page on first touch, and an unmapping that the
//   other threads' processors must hear of (docs/performance.md, "Many
//   small files");
// - larger, it is mapped and handed to the engine where it lies (the
//   engine takes it in pieces, whatever its size), so that it is scanned
//   whole without a copy the size of the file; while processors are spare (see SpareCores), up to
//   kMostPageWarmers helpers touch its pages ahead of the search (see
//   PageWarmer), and are joined before the file's result is made; a file
//   that becomes shorter meanwhile, or a page that cannot be read, reads as
//   zeros instead of ending the process (platform::GuardedRange), and the
//   file's result is then an error that names it, whatever the scan found;
// - a file that the system will not map (/sys, /proc, some network and FUSE
//   file systems) is read instead, and a file whose size reads as 0 (the
//   files of /proc) is read to its end: only a file that holds no byte is
//   empty;
// - a file that can neither be mapped nor held whole (beyond
//   kMaxMemberLength bytes, or beyond the address space of a 32-bit build)
//   is read in pieces of the thread's buffer, each fed to the engine as it
//   comes: its bytes are searched whole, but it cannot be looked inside as
//   an archive, and its record says so.
#ifndef VORBASK_SCANNER_FILE_SCANNER_H_
#define VORBASK_SCANNER_FILE_SCANNER_H_

#include <cstdint>
#include <span>
#include <string>

#include "platform/mapped_file.h"
#include "scanner/archive_scan.h"
#include "scanner/engine_handle.h"
#include "scanner/match_finder.h"
#include "scanner/scan_result.h"
#include "scanner/scan_sources.h"
#include "scanner/spare_cores.h"

namespace vorbask::tool {

// No --max-filesize: files of any size are scanned.
inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// The largest file read instead of mapped; also the memory that a scanning
// thread's buffer may keep between files (it grows to the largest file read).
inline constexpr uint64_t kReadAtMost = uint64_t{32} << 20;

inline constexpr char kEmptyReason[] = "empty file";

// The most bytes read whole into memory from standard input, a pipe, or a
// file whose size is not known beforehand (the files of /proc).
inline constexpr uint64_t kMaxReadWhole = kMaxMemberLength;

// Why a file larger than limit (--max-filesize, or kMaxReadWhole for what
// is read whole) is skipped.
std::string TooLargeReason(uint64_t limit);

// What one scanning thread keeps between items: its engine, its
// buffer, with --show-matches its finder (null without), how it looks
// inside archives, and the processors it may borrow for a mapped file's
// helpers (null: none). Files larger than maxSize are skipped.
struct ScanContext {
  EngineHandle& engine;
  platform::ReadBuffer buffer;
  MatchFinder* matches = nullptr;
  uint64_t maxSize = kNoSizeLimit;
  ArchiveSettings archives = {};
  SpareCores* spareCores = nullptr;
};

// The result of scanning item (a kFile, kData or kStream item) in context, and of
// the members inside it as context->archives says. With matches, the
// detections of a file or member say what matched.
FileResult ScanItem(const SourceItem& item, ScanContext* context);

// The result of scanning bytes, the whole content of what is shown as path,
// and of the members inside them as context->archives says; empty and
// oversized blocks are skipped.
FileResult ScanBlock(const std::string& path, std::span<const uint8_t> bytes, ScanContext* context);

// The result of a pass fed to engine (and, when not null, to matches, begun
// with it) in pieces: the size bytes of what is shown as path, not looked
// inside.
FileResult FinishFeeding(const std::string& path, uint64_t size, EngineHandle& engine,
                         MatchFinder* matches);

// The result of scanning bytes (at least one, the whole
// content of what is shown as path) with engine, without looking inside.
FileResult ScanBytes(const std::string& path, std::span<const uint8_t> bytes, EngineHandle& engine,
                     MatchFinder* matches);

// The result of the pass that the context's engine (and finder) was fed:
// the size bytes of what is shown as path, not looked inside (its record
// says so when the context looks inside archives, unless mayHoldArchive is
// false: nothing in it that a walk would open).
FileResult FinishFed(const std::string& path, uint64_t size, ScanContext* context,
                     bool mayHoldArchive = true);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_FILE_SCANNER_H_
