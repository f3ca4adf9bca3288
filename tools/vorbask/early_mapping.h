// The first file named on the command line, when it is large, is opened and
// mapped, and helpers start touching its pages, before the library is loaded:
// the loading (tens of milliseconds) then overlaps the first touches, which
// on a virtual machine cost about 2 us a page (see page_warmer.h), and the
// file's scan starts on pages already touched.
//
// Nothing observable changes. The scan still opens the file itself, at its
// turn, and takes the early mapping only when what it opened is the same
// file (same identity) of the same size; a file that vanished, became
// unreadable or was replaced in between gives what it gives without an early
// mapping, at the same point of the output. The bytes are the same: a
// mapping shows the file as it is now, not as it was when mapped. The
// helpers look before each piece whether the file still reaches its end, so
// a file that shrinks while the library loads is not read past its new end.
//
// The helpers use processors set aside for them before anything starts (as
// many as neither the loading thread nor, later, a scanning thread uses)
// and are given back to the scan's spare processors when they stop; they
// stop and are joined before the file's result is made, or when the mapping
// is dropped (the library did not load, the first item turned out to be
// another file).
#ifndef VORBASK_TOOLS_EARLY_MAPPING_H_
#define VORBASK_TOOLS_EARLY_MAPPING_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/mapped_file.h"
#include "tools/vorbask/page_warmer.h"
#include "tools/vorbask/spare_cores.h"

namespace vorbask::tool {

class EarlyMapping {
 public:
  // path's file, mapped with `helpers` helpers touching its pages, when it
  // is a regular file of more than `above` and at most `most` bytes, helpers
  // is at least 1 and the address space is wide (64-bit: on 32-bit systems
  // a large mapping held while the library loads could leave it too little
  // room). Null otherwise, or when it cannot be opened or mapped now (its
  // scan then says why, as it would have).
  static std::unique_ptr<EarlyMapping> Start(const std::filesystem::path& path, uint64_t above,
                                             uint64_t most, int helpers);

  EarlyMapping(std::unique_ptr<platform::MappedFile> file, int helpers);
  ~EarlyMapping() { StopHelpers(); }
  EarlyMapping(const EarlyMapping&) = delete;
  EarlyMapping& operator=(const EarlyMapping&) = delete;

  // The helpers go back to spare when they stop (before: to nothing).
  void ReturnHelpersTo(SpareCores* spare) { returnTo_ = spare; }

  // Whether opened (just opened by the scan) is the file mapped here, of the
  // same size.
  bool IsOf(const platform::MappedFile& opened) const;

  std::span<const uint8_t> bytes() const { return file_->bytes(); }
  int helpers() const { return helpers_; }
  // The pieces its helpers have touched so far (see PageWarmer).
  size_t piecesTouched() const { return warmer_ ? warmer_->piecesTouched() : 0; }

  // Stops the helpers, waits for them and gives their processors back.
  void StopHelpers();

  // The mapped file, to be closed by the caller; the helpers first stop.
  std::unique_ptr<platform::MappedFile> TakeFile();

 private:
  std::unique_ptr<platform::MappedFile> file_;
  const int helpers_;
  std::optional<PageWarmer> warmer_;
  SpareCores* returnTo_ = nullptr;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_EARLY_MAPPING_H_
