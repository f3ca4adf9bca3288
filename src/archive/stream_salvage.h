// Compressed data that a decoder gave up on: which compression its first
// bytes name, and, for gzip, the data decodable before the damage.
// libarchive's filters deliver their output a block (64 KiB or more) at a
// time and drop the block being filled when the input ends or breaks, and
// when that happens while the bytes are first opened they deliver nothing at
// all; so a truncated gzip file is decoded again here, with zlib, as far as
// it goes.
#ifndef VORBASK_ARCHIVE_STREAM_SALVAGE_H_
#define VORBASK_ARCHIVE_STREAM_SALVAGE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "archive/member_buffer.h"

namespace vorbask::archive {

// The compression whose magic number starts bytes ("gzip", "xz"...);
// nullopt when none does that this table knows.
std::optional<std::string_view> CompressionNamed(std::span<const uint8_t> bytes);

// Whether bytes start with a magic number of compressed data so short (two
// bytes: compress's 1F 9D) that ordinary files start with it by chance.
bool StartsWithWeakMagic(std::span<const uint8_t> bytes);

// Whether bytes start as gzip data.
bool IsGzip(std::span<const uint8_t> bytes);

// Decodes the gzip members at the start of bytes into *buffer (empty on
// entry) until the data end or break or the buffer is full; returns how
// many bytes it holds then.
size_t SalvageGzip(std::span<const uint8_t> bytes, MemberBuffer* buffer);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_STREAM_SALVAGE_H_
