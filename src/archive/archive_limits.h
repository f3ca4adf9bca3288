// The limits that keep a walk through archives bounded, whatever the
// archives hold: how deep archives may nest, how many entries one may list,
// how many bytes may be unpacked for one member and for one file, and how far
// an archive may expand beyond its own size. Their defaults are those that
// archive-scanning tools commonly use.
//
// Memory: a member is unpacked into a buffer of its own, and so is the
// decompressed stream of a compressed archive, held while the archive inside
// it is walked. The buffers of archives nested inside one another are held
// together while the innermost is walked; all of them together never pass
// kMostHeldBytes. Data that would (a member, or a stream, larger than what
// is left of it) is handed over in pieces as it unpacks, searched whole, and
// not opened as an archive (a compressed stream's archive is read again from
// the compressed bytes instead). So a walk holds at most kMostHeldBytes of
// members at any time, whatever the limits, besides the decompressors' own
// state.
#ifndef VORBASK_ARCHIVE_ARCHIVE_LIMITS_H_
#define VORBASK_ARCHIVE_ARCHIVE_LIMITS_H_

#include <cstdint>

namespace vorbask::archive {

inline constexpr uint64_t kMebibyte = uint64_t{1} << 20;

// The most bytes of unpacked members that one walk holds in memory at once.
inline constexpr uint64_t kMostHeldBytes = 64 * kMebibyte;

struct ArchiveLimits {
  // Archives inside archives: the file itself is at depth 1, an archive
  // inside it at 2, and so on. Deeper archives are not opened (their own
  // bytes are still scanned as a member).
  uint32_t maxDepth = 16;
  // Entries of one archive, directories and links included; the rest of an
  // archive that holds more is not read.
  uint64_t maxEntries = 10000;
  // Bytes of one member once unpacked; a larger member is not scanned.
  uint64_t maxMemberBytes = 100 * kMebibyte;
  // Bytes unpacked from one file, at every depth together (members passed
  // over by decompressing them included); once reached, the rest of the file
  // is not read.
  uint64_t maxFileBytes = 400 * kMebibyte;
  // How many times its own size an archive may unpack to (counting its own
  // members, not those of archives inside it) before it is taken for a
  // compression bomb and the rest of it is not read.
  uint64_t maxRatio = 250;
};

// An archive may always unpack this much, whatever its ratio: small files
// of repetitive text legitimately expand far beyond any ratio.
inline constexpr uint64_t kRatioAllowanceBytes = kMebibyte;

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_ARCHIVE_LIMITS_H_
