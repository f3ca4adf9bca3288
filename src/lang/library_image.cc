// The module's own unpacking and parse decide whether the file is a library;
// only then are the records walked once more, in stored order, within the
// bounds that the parse has just checked.
#include "lang/library_image.h"

#include "library/signature_library.h"

namespace vorbask::lang {
namespace {

class RecordReader {
 public:
  RecordReader(const Bytes& container, uint32_t offset, uint32_t size)
      : container_(container), pos_(offset), end_(uint64_t{offset} + size) {}

  bool Has(uint64_t bytes) const { return pos_ + bytes <= end_; }
  uint32_t U32() {
    const uint32_t v = ReadLe32(container_.data() + pos_);
    pos_ += 4;
    return v;
  }
  Bytes Take(uint32_t length) {
    Bytes bytes(container_.begin() + static_cast<ptrdiff_t>(pos_),
                container_.begin() + static_cast<ptrdiff_t>(pos_ + length));
    pos_ += length;
    return bytes;
  }
  uint64_t position() const { return pos_; }

 private:
  const Bytes& container_;
  uint64_t pos_;
  uint64_t end_;
};

bool ReadSignatures(LibraryImage& image) {
  const LibraryHeader& h = image.header;
  RecordReader reader(image.container, h.signatureOffset, h.signatureSize);
  for (uint32_t i = 0; i < h.signatureCount; ++i) {
    const uint64_t begin = reader.position();
    if (!reader.Has(kSignatureRecordFixedSize)) return false;
    SignatureSource s;
    s.id = reader.U32();
    s.flags = reader.U32();
    s.reserved1 = reader.U32();
    const uint32_t patternLength = reader.U32();
    const uint32_t auxLength = reader.U32();
    s.reserved2 = reader.U32();
    if (!reader.Has(uint64_t{patternLength} + auxLength)) return false;
    s.pattern = reader.Take(patternLength);
    s.aux = reader.Take(auxLength);
    image.records.signatures.push_back(std::move(s));
    image.recordSpans.push_back({begin, reader.position()});
  }
  image.signatureRecords = {h.signatureOffset, reader.position()};
  return true;
}

bool ReadRules(LibraryImage& image) {
  const LibraryHeader& h = image.header;
  RecordReader reader(image.container, h.ruleOffset, h.ruleSize);
  for (uint32_t i = 0; i < h.ruleCount; ++i) {
    const uint64_t begin = reader.position();
    if (!reader.Has(12)) return false;
    RuleSource r;
    r.id = reader.U32();
    r.flags = reader.U32();
    const uint32_t nameLength = reader.U32();
    if (!reader.Has(uint64_t{nameLength} + 4)) return false;
    r.name = reader.Take(nameLength);
    const uint32_t codeLength = reader.U32();
    if (!reader.Has(codeLength)) return false;
    r.code = reader.Take(codeLength);
    image.records.rules.push_back(std::move(r));
    image.recordSpans.push_back({begin, reader.position()});
  }
  image.ruleRecords = {h.ruleOffset, reader.position()};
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
  if (!ReadSignatures(image)) {
    if (why != nullptr) *why = {.check = LibraryCheck::kSignatureRecord};
    return std::nullopt;
  }
  if (!ReadRules(image)) {
    if (why != nullptr) *why = {.check = LibraryCheck::kRuleRecord};
    return std::nullopt;
  }
  return image;
}

}  // namespace vorbask::lang
