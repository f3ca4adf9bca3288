// The walker of a build without libarchive: it looks inside nothing, and says
// so through ArchiveSupportBuilt.
#include "archive/archive_walker.h"

namespace vorbask::archive {

bool ArchiveSupportBuilt() { return false; }

void WalkArchive(std::span<const uint8_t>, std::string_view, const ArchiveLimits&, WalkVisitor*) {}

bool MayStartArchive(std::span<const uint8_t>) { return true; }

void ArchiveSigns::Feed(std::span<const uint8_t>) {}

bool ArchiveSigns::MayHoldArchive() const { return mayStart_; }

}  // namespace vorbask::archive
