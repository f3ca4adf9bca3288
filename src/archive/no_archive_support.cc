// The walker of a build without libarchive: it looks inside nothing, and says
// so through ArchiveSupportBuilt.
#include "archive/archive_walker.h"

namespace vorbask::archive {

bool ArchiveSupportBuilt() { return false; }

void WalkArchive(std::span<const uint8_t>, std::string_view, const ArchiveLimits&, WalkVisitor*) {}

}  // namespace vorbask::archive
