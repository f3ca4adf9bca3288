// The archive formats and compressions that the walker opens, by the names
// users know. This is the one list: the tool's help is built from it, the
// reader (archive_reader.cc) checks at compile time that it enables exactly
// these, and a test checks that docs/scan.md names each. A build without
// archive support keeps the list, for its help.
#ifndef VORBASK_ARCHIVE_ARCHIVE_FORMATS_H_
#define VORBASK_ARCHIVE_ARCHIVE_FORMATS_H_

#include <string_view>

namespace vorbask::archive {

// Formats that hold members.
inline constexpr std::string_view kArchiveFormats[] = {
    "zip", "tar", "7z", "rar", "cab", "iso9660", "cpio", "ar", "lha", "xar", "warc", "rpm",
};

// Compressions of a single file, or of an archive as a whole (tar.gz).
inline constexpr std::string_view kCompressionFormats[] = {
    "gzip", "bzip2", "xz", "lzma", "lzip", "zstd", "lz4", "compress", "uuencode",
};

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_ARCHIVE_FORMATS_H_
