// Where a zip's entries lie, as its central directory lists them, and the
// local headers that it does not list. A zip is two listings of the same
// entries: the central directory at its end, which readers that can seek
// use, and a local header before each entry's data, which streaming readers
// follow. An entry given a local header but left out of the central
// directory is invisible to the first kind and is still a member to the
// second; the walk reads those too.
#ifndef VORBASK_ARCHIVE_ZIP_LAYOUT_H_
#define VORBASK_ARCHIVE_ZIP_LAYOUT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorbask::archive {

// The offsets of the local header signatures ("PK\3\4") in bytes that lie
// outside every entry the central directory lists (outside its local
// header, name, extra field and stored data). Empty when the bytes hold no
// central directory: a streaming reader has then read the local headers.
std::vector<uint64_t> UnlistedLocalHeaders(std::span<const uint8_t> bytes);

// Where the zip in bytes ends: after its end of central directory record
// and the comment that the record announces; nullopt without such a record.
std::optional<uint64_t> ZipEnd(std::span<const uint8_t> bytes);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_ZIP_LAYOUT_H_
