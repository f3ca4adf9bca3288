/*
 * Builds what the wrapped-payload tests share: a one-rule library whose only signature is
 * kWrappedMarker, a payload that holds the marker between random noise, a scan of raw bytes as one
 * data item, and a verdict on the result. The choices stream alone fixes the payload. ScanAsFile
 * copies the bytes into a SourceItem and hands it to tool::ScanItem. BrokenPromise then reduces
 * the returned FileResult to an empty string or a short account of what is wrong.
 */
#include "support/wrapped_scan.h"

#include <cstring>
#include <fstream>
#include <random>

#include "library/envelope.h"
#include "library/writer.h"
#include "support/library_files.h"

namespace vorbask::testing {
namespace {

// True when the file or any direct member, or an archive result attached to either, carries a
// non-empty reason; members of members are not visited.
bool HasReason(const tool::FileResult& result) {
  if (!result.reason.empty() || (result.archive && !result.archive->reason.empty())) return true;
  for (const tool::FileResult& member : result.members) {
    if (!member.reason.empty() || (member.archive && !member.archive->reason.empty())) return true;
  }
  return false;
}

}  // namespace

void WriteMarkerLibrary(const std::filesystem::path& path) {
  ContainerSource source;
  source.buildTime = 0x01DA'0000'0000'0000ull;
  source.signatures = {Signature(1, kWrappedMarker)};
  source.rules = {Rule(1, "Marker", SigNode(1))};
  const Bytes file = PackLibrary(BuildContainer(source));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::vector<uint8_t> MarkerPayload(Choices* choices) {
  const size_t before = choices->Next(600);
  const size_t after = choices->Next(600);
  // The noise is seeded from one more choice below 65536, so the same choices always give the same
  // bytes; each draw is cut to its low byte.
  std::mt19937 random(choices->Next(1 << 16));
  std::vector<uint8_t> payload;
  for (size_t i = 0; i < before; ++i) payload.push_back(static_cast<uint8_t>(random()));
  payload.insert(payload.end(), kWrappedMarker, kWrappedMarker + std::strlen(kWrappedMarker));
  for (size_t i = 0; i < after; ++i) payload.push_back(static_cast<uint8_t>(random()));
  return payload;
}

tool::FileResult ScanAsFile(std::span<const uint8_t> bytes, tool::ScanContext* context) {
  tool::SourceItem item;
  item.kind = tool::SourceItem::Kind::kData;
  item.path = "wrapped";
  // An empty span skips Reserve and the copy, so the item is scanned with empty data.
  if (!bytes.empty()) {
    if (!item.data.Reserve(bytes.size())) return tool::Failed(item.path, "out of memory");
    std::memcpy(item.data.spare().data(), bytes.data(), bytes.size());
    item.data.Append(bytes.size());
  }
  return tool::ScanItem(item, context);
}

std::string BrokenPromise(const tool::FileResult& result) {
  switch (tool::OverallStatus(result)) {
    case tool::FileStatus::kDetected:
      return {};
    case tool::FileStatus::kClean:
      return "clean";
    case tool::FileStatus::kSkipped:
    case tool::FileStatus::kError:
      // A skipped or failed scan passes only when HasReason finds some reason on the file, a
      // member or their archives.
      return HasReason(result) ? std::string() : "not clean, but no reason given";
  }
  return "an unknown status";
}

}  // namespace vorbask::testing
