#include "scanner/stream_scan.h"

#include <algorithm>

#include "archive/archive_walker.h"

namespace vorbask::tool {
namespace {

constexpr char kReadFailed[] = "cannot read the stream: its reader reported an error";

enum class Fill { kEnded, kFull, kFailed, kOutOfMemory };

// Reads into buffer until the stream ends or the buffer holds most bytes;
// the buffer grows by doubling, from kReadAtMost at most, as the bytes come.
Fill FillBuffer(const StreamReader& read, uint64_t most, platform::ReadBuffer* buffer) {
  for (;;) {
    if (buffer->size() >= most) return Fill::kFull;
    if (buffer->spare().empty()) {
      const uint64_t wanted = std::max<uint64_t>(kReadAtMost, uint64_t{buffer->capacity()} * 2);
      if (!buffer->Reserve(static_cast<size_t>(std::min(wanted, most)))) {
        return Fill::kOutOfMemory;
      }
    }
    const std::span<uint8_t> room = buffer->spare().first(
        static_cast<size_t>(std::min<uint64_t>(buffer->spare().size(), most - buffer->size())));
    const int64_t count = read(room);
    if (count < 0 || static_cast<uint64_t>(count) > room.size()) return Fill::kFailed;
    if (count == 0) return Fill::kEnded;
    buffer->Append(static_cast<size_t>(count));
  }
}

// Feeds the engine (and finder) the bytes held, then the rest of the stream
// through the buffer, one buffer's worth at a time.
FileResult FeedRest(const std::string& name, const StreamReader& read, ScanContext* context) {
  const bool looksInside = LooksInsideArchives(context->archives);
  archive::ArchiveSigns signs;
  MatchFinder* const matches = context->matches;
  if (matches != nullptr && !matches->Begin()) {
    return Failed(name, "out of memory while finding the signatures that matched");
  }
  context->engine.Begin();
  platform::ReadBuffer& buffer = context->buffer;
  uint64_t fed = 0;
  for (bool ended = false;;) {
    const std::span<const uint8_t> piece = buffer.bytes();
    if (!piece.empty() && !context->engine.Feed(piece)) break;  // FinishFed says why
    if (matches != nullptr) matches->Feed(piece);
    if (looksInside) signs.Feed(piece);
    fed += piece.size();
    if (ended) break;
    buffer.Clear();
    buffer.Trim(kReadAtMost);
    switch (FillBuffer(read, kReadAtMost, &buffer)) {
      case Fill::kFailed:
        return Failed(name, kReadFailed, fed);
      case Fill::kOutOfMemory:
        return Failed(name, "out of memory", fed);
      case Fill::kEnded:
        ended = true;
        break;
      case Fill::kFull:
        break;
    }
  }
  return FinishFed(name, fed, context, signs.MayHoldArchive());
}

FileResult ReadAndScan(const std::string& name, const StreamReader& read, ScanContext* context) {
  platform::ReadBuffer& buffer = context->buffer;
  buffer.Clear();
  Fill fill = FillBuffer(read, kReadAtMost, &buffer);
  // Longer than the thread's buffer: held whole, to be walked, only when
  // it starts as an archive does.
  if (fill == Fill::kFull && LooksInsideArchives(context->archives) &&
      archive::MayStartArchive(buffer.bytes())) {
    fill = FillBuffer(read, kMaxReadWhole, &buffer);
  }
  switch (fill) {
    case Fill::kEnded:
      return ScanBlock(name, buffer.bytes(), context);
    case Fill::kFull:
      return FeedRest(name, read, context);
    case Fill::kFailed:
      return Failed(name, kReadFailed, buffer.size());
    case Fill::kOutOfMemory:
      // Too much to hold here (a 32-bit process): searched whole all the same.
      if (buffer.size() > 0) return FeedRest(name, read, context);
      break;
  }
  return Failed(name, "out of memory", buffer.size());
}

}  // namespace

FileResult ScanStream(const std::string& name, const StreamReader& read, ScanContext* context) {
  FileResult result = ReadAndScan(name, read, context);
  // A stream held beyond the usual size gives its memory back.
  context->buffer.Trim(kReadAtMost);
  return result;
}

}  // namespace vorbask::tool
