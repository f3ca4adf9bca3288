// Finding the unlisted local headers.
//
// 1. The end of central directory record ("PK\5\6") is searched for from
//    the end backwards, through the longest comment a zip may have (64 KiB).
//    It gives the central directory's size and its recorded offset. Bytes
//    may have been put before the zip (a self-extracting program), so the
//    offsets it records are shifted by what lies between the directory's
//    recorded end and the record: readers that seek do the same.
// 2. Each central directory entry gives its local header's offset and its
//    compressed size (from the zip64 extra field when the 32-bit fields
//    hold 0xFFFFFFFF). The local header there gives the lengths of its name
//    and extra field: the entry covers [header, data end).
// 3. Every "PK\3\4" (found with memchr on its 'P', cheaper than memmem
//    over compressed data) that no entry covers is unlisted.
//    One inside an entry's data belongs to that entry (a stored zip inside a
//    zip), which is read and opened as a member of its own.
//
// Anything the directory says that does not fit the bytes (an offset past
// the end, a header that is not one) covers nothing: the local headers
// around it are then read as unlisted, which may read an entry twice but
// never leaves one out.
#include "archive/zip_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace vorbask::archive {
namespace {

constexpr std::string_view kLocalHeader("PK\x03\x04", 4);
constexpr std::string_view kCentralHeader("PK\x01\x02", 4);
constexpr std::string_view kEndRecord("PK\x05\x06", 4);
constexpr size_t kEndRecordSize = 22;
constexpr size_t kLongestComment = 0xFFFF;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;

uint64_t Little(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

bool HasAt(std::span<const uint8_t> bytes, uint64_t at, std::string_view signature) {
  return at <= bytes.size() && bytes.size() - at >= signature.size() &&
         std::memcmp(bytes.data() + at, signature.data(), signature.size()) == 0;
}

struct EndRecord {
  uint64_t at;
  uint64_t directorySize;
  uint64_t directoryOffset;
};

std::optional<EndRecord> FindEndRecord(std::span<const uint8_t> bytes) {
  if (bytes.size() < kEndRecordSize) return std::nullopt;
  const size_t last = bytes.size() - kEndRecordSize;
  const size_t first = last > kLongestComment ? last - kLongestComment : 0;
  for (size_t at = last + 1; at-- > first;) {
    if (HasAt(bytes, at, kEndRecord))
      return EndRecord{at, Little(bytes, at + 12, 4), Little(bytes, at + 16, 4)};
  }
  return std::nullopt;
}

// The compressed size and local header offset, from the zip64 extra field
// where the entry's 32-bit fields say so.
struct Placement {
  uint64_t compressedSize;
  uint64_t headerOffset;
};

Placement PlacementOf(std::span<const uint8_t> entry, std::span<const uint8_t> extra) {
  Placement placement{Little(entry, 20, 4), Little(entry, 42, 4)};
  const bool wideSize = Little(entry, 24, 4) == kZip64Marker;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint64_t id = Little(extra, at, 2);
    const size_t length = static_cast<size_t>(Little(extra, at + 2, 2));
    const size_t start = at + 4;
    if (start + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      size_t field = start;
      const auto next = [&](uint64_t* value) {
        if (*value != kZip64Marker || field + 8 > start + length) return;
        *value = Little(extra, field, 8);
        field += 8;
      };
      if (wideSize) field += 8;  // the uncompressed size comes first
      next(&placement.compressedSize);
      next(&placement.headerOffset);
    }
    at = start + length;
  }
  return placement;
}

// The span [local header, end of data) of the entry placed so, or nothing
// when no local header is there.
std::optional<std::pair<uint64_t, uint64_t>> Covered(std::span<const uint8_t> bytes,
                                                     uint64_t header, uint64_t compressedSize) {
  if (!HasAt(bytes, header, kLocalHeader) || bytes.size() - header < kLocalHeaderSize) {
    return std::nullopt;
  }
  const uint64_t dataStart =
      header + kLocalHeaderSize + Little(bytes, header + 26, 2) + Little(bytes, header + 28, 2);
  const uint64_t end = std::min<uint64_t>(bytes.size(), dataStart + compressedSize);
  return std::make_pair(header, std::max(end, header + kLocalHeaderSize));
}

std::vector<std::pair<uint64_t, uint64_t>> ListedSpans(std::span<const uint8_t> bytes,
                                                       const EndRecord& end) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  const uint64_t recordedEnd = end.directoryOffset + end.directorySize;
  const uint64_t shift = end.at > recordedEnd ? end.at - recordedEnd : 0;
  uint64_t at = end.directoryOffset + shift;
  while (at < end.at && HasAt(bytes, at, kCentralHeader) &&
         bytes.size() - at >= kCentralHeaderSize) {
    const std::span<const uint8_t> entry = bytes.subspan(static_cast<size_t>(at));
    const uint64_t nameLength = Little(entry, 28, 2);
    const uint64_t extraLength = Little(entry, 30, 2);
    const uint64_t commentLength = Little(entry, 32, 2);
    const uint64_t length = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (length > entry.size()) break;
    const Placement placement =
        PlacementOf(entry, entry.subspan(static_cast<size_t>(kCentralHeaderSize + nameLength),
                                         static_cast<size_t>(extraLength)));
    if (placement.headerOffset <= UINT64_MAX - shift) {
      const auto span = Covered(bytes, placement.headerOffset + shift, placement.compressedSize);
      if (span) spans.push_back(*span);
    }
    at += length;
  }
  // Sorted, with overlapping spans (entries that share data) merged.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

bool IsCovered(const std::vector<std::pair<uint64_t, uint64_t>>& spans, uint64_t at) {
  const auto after = std::upper_bound(spans.begin(), spans.end(), std::make_pair(at, UINT64_MAX));
  return after != spans.begin() && at < std::prev(after)->second;
}

}  // namespace

std::optional<uint64_t> ZipEnd(std::span<const uint8_t> bytes) {
  const std::optional<EndRecord> end = FindEndRecord(bytes);
  if (!end) return std::nullopt;
  const uint64_t comment = Little(bytes, static_cast<size_t>(end->at) + 20, 2);
  return std::min<uint64_t>(end->at + kEndRecordSize + comment, bytes.size());
}

std::vector<uint64_t> UnlistedLocalHeaders(std::span<const uint8_t> bytes) {
  const std::optional<EndRecord> end = FindEndRecord(bytes);
  if (!end) return {};
  const std::vector<std::pair<uint64_t, uint64_t>> spans = ListedSpans(bytes, *end);
  std::vector<uint64_t> unlisted;
  const uint8_t* const start = bytes.data();
  const uint8_t* const stop = start + bytes.size();
  for (const uint8_t* at = start; at < stop; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, 'P', static_cast<size_t>(stop - at)));
    if (at == nullptr) break;
    const auto offset = static_cast<uint64_t>(at - start);
    if (HasAt(bytes, offset, kLocalHeader) && !IsCovered(spans, offset)) {
      unlisted.push_back(offset);
    }
  }
  return unlisted;
}

}  // namespace vorbask::archive
