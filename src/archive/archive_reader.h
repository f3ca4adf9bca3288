// One archive held in memory, read through libarchive. This is the only
// place that speaks libarchive; the walker sees entries, blocks of unpacked
// data and classified errors. The same bytes may be read three ways: as any
// archive (the probe), as a compressed stream whose whole output is one
// entry, or as the one zip entry whose local header starts them.
//
// Only what works in memory and inside this process is enabled: the archive
// formats and compressions of archive_formats.h ("raw" reads a compressed
// single file; a compression whose library is not linked into libarchive is
// left out). Never enabled: filters that libarchive runs as an
// outside program (it falls back to one when a library is missing, and lrzip
// and grzip always need one), and mtree, whose reader opens the files that
// the listing names on this system's disk.
#ifndef VORBASK_ARCHIVE_ARCHIVE_READER_H_
#define VORBASK_ARCHIVE_ARCHIVE_READER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_walker.h"

struct archive;
struct archive_entry;

namespace vorbask::archive {

class ArchiveReader {
 public:
  enum class Step {
    kEntry,        // a header was read: the entry accessors describe it
    kEnd,          // no more entries
    kEntryFailed,  // this entry cannot be read; the next one may be
    kResync,       // damaged data where a header should be: the reader moved on
    kFatal,        // the archive cannot be read any further
  };

  enum class BlockStatus {
    kData,     // a block of the entry's data
    kEnd,      // the entry's data is complete
    kWarning,  // the decoder warns (a bad checksum...); the block may hold data
    kFailed,   // this entry's data cannot be read; the next entry may be
    kFatal,    // the archive cannot be read any further
  };

  struct Block {
    BlockStatus status = BlockStatus::kEnd;
    std::span<const uint8_t> data;  // valid until the next call
    uint64_t offset = 0;            // where data belongs in the entry (sparse entries skip)
  };

  // What the reader looks for in the bytes.
  enum class Reading {
    kArchives,       // every archive format and compression filter
    kStream,         // only the filters: their whole output is one entry
    kZipLocalEntry,  // one zip entry from the local header at the start
  };

  // Prepares bytes (which must outlive the reader) for reading; opened() is
  // false when libarchive could not even be set up.
  explicit ArchiveReader(std::span<const uint8_t> bytes, Reading reading = Reading::kArchives);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool opened() const { return archive_ != nullptr; }
  // Why opening failed, when a filter recognised the bytes and then could
  // not decode them (the filters start decoding as the bytes are opened);
  // empty otherwise.
  const std::string& openError() const { return openError_; }

  Step Next();

  // After the first Next: whether the bytes are an archive or a compressed
  // file at all (libarchive reads anything as a "raw" single member; that is
  // not an archive unless something decompressed it). first is what that
  // Next gave.
  bool IsArchive(Step first) const;
  // A compressed single file: one member and nothing after it.
  bool IsSingleStream() const;
  // Whether the format or filter was guessed from a magic number so short
  // that ordinary files start with it by chance (binary cpio, compress):
  // failing at the first header, such bytes are no archive.
  bool WeakGuess() const;
  // A zip read through its central directory.
  bool IsZip() const;
  // "zip", "tar+gzip", "gzip"...
  std::string FormatName() const;
  // Whether passing over an entry's data costs no decompression (the data
  // is stored as it is, and skipping it moves a position in memory).
  bool SkipsWithoutUnpacking() const;
  // How many decompression filters the bytes went through.
  int FilterCount() const;
  // Their names, the outermost first ("uu", "gzip"...).
  std::vector<std::string> FilterNames() const;
  // How far the format has read into the (decompressed) bytes.
  uint64_t Position() const;
  // How many of the given bytes the filters have consumed (read ahead and
  // not yet used does not count).
  uint64_t InputConsumed() const;

  // The current entry (after Next gave kEntry or kEntryFailed).
  bool EntryHoldsData() const;
  bool EntryEncrypted() const;
  std::optional<uint64_t> EntrySize() const;
  std::string EntryName() const;  // as stored; empty when there is none

  Block ReadBlock();
  void SkipData();

  // The last error: what kind of problem it is, and libarchive's words.
  Issue ErrorIssue() const;
  std::string ErrorText() const;

 private:
  struct ::archive* archive_ = nullptr;
  struct ::archive_entry* entry_ = nullptr;
  std::span<const uint8_t> bytes_;
  std::string openError_;
};

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_ARCHIVE_READER_H_
