// The module's own unpacking and parse decide whether the file is a library;
// only then are the records walked once more, in stored order, within the
// bounds that the parse has just checked.
#include "lang/library_image.h"

#include "library/envelope.h"
#include "library/records.h"
#include "library/signature_library.h"

namespace vorbask::lang {
namespace {

// Walks one section's records in stored order, noting where each lies in the
// container. False when a record runs past the section.
template <typename View, typename Source>
bool ReadSection(LibraryImage& image, uint32_t offset, uint32_t size, uint32_t count,
                 std::vector<Source>* records, ByteSpan* run) {
  RecordReader reader(image.container.data() + offset, size);
  records->reserve(count);
  image.recordSpans.reserve(image.recordSpans.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t begin = uint64_t{offset} + reader.offset();
    View stored;
    if (!reader.Read(&stored)) return false;
    records->push_back(SourceOf(stored));
    image.recordSpans.push_back({begin, uint64_t{offset} + reader.offset()});
  }
  *run = {offset, uint64_t{offset} + reader.offset()};
  return true;
}

}  // namespace

std::optional<LibraryImage> ReadLibraryImage(Bytes file, LibraryDiagnosis* why) {
  std::optional<Bytes> container = UnpackLibrary(file, why);
  if (!container) return std::nullopt;
  if (SignatureLibraryParse(container->data(), static_cast<uint32_t>(container->size()), why) ==
      nullptr) {
    return std::nullopt;
  }
  LibraryImage image;
  image.file = std::move(file);
  image.container = std::move(*container);
  image.header = DecodeLibraryHeader(image.container.data());
  image.records.buildTime = image.header.buildTime();
  image.records.reserved1 = image.header.reserved1;
  image.records.reserved2 = image.header.reserved2;
  // The parse has checked every bound these walks rely on; they check again
  // all the same.
  const LibraryHeader& h = image.header;
  if (!ReadSection<SignatureRecordView>(image, h.signatureOffset, h.signatureSize, h.signatureCount,
                                        &image.records.signatures, &image.signatureRecords)) {
    Fail(why, {.check = LibraryCheck::kSignatureRecord});
    return std::nullopt;
  }
  if (!ReadSection<RuleRecordView>(image, h.ruleOffset, h.ruleSize, h.ruleCount,
                                   &image.records.rules, &image.ruleRecords)) {
    Fail(why, {.check = LibraryCheck::kRuleRecord});
    return std::nullopt;
  }
  return image;
}

}  // namespace vorbask::lang
