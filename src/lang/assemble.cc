// Without a layout the writer's canonical container is used as it stands. A
// layout places the same record bytes at the given offsets inside a
// container of the given size, puts the fill bytes around them, and then
// computes the three CRCs over the result; the header, each run of records
// and each fill must not overlap, so that every byte has one author.
#include "lang/assemble.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/assertion.h"
#include "library/format.h"

namespace vorbask::lang {
namespace {

// A half-open byte range [begin, end) of the container, with the phrase that names its author in
// error messages; a span with begin >= end is empty.
struct Span {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::string what;
};

std::string Range(uint64_t begin, uint64_t end) {
  return "[" + std::to_string(begin) + ", " + std::to_string(end) + ")";
}

// Two half-open ranges meet when each begins before the other ends, and an empty range meets
// nothing: [0, 128) and [128, 200) do not overlap, while [0, 128) and [100, 200) do.
bool Overlap(const Span& a, const Span& b) {
  return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end;
}

void SetReserved3(ByteString& container,
                  const std::array<uint8_t, kHeaderReserved3Size>& reserved3) {
  std::copy(reserved3.begin(), reserved3.end(), container.begin() + kHeaderReserved3Offset);
}

// Checks a plan that has a layout and then builds it, reporting every problem rather than the
// first: each check sets failed_, and Run builds only when none did. layout_ binds *plan.layout,
// so it may only be made for a plan whose layout is set, and it must not outlive the plan.
class LayoutAssembler {
 public:
  LayoutAssembler(const ContainerPlan& plan, Diagnostics& diagnostics)
      : plan_(plan), layout_(*plan.layout), diagnostics_(diagnostics) {}

  std::optional<ByteString> Run() {
    const ByteString signatures = EncodeSignatureSection(plan_.records.signatures);
    const ByteString rules = EncodeRuleSection(plan_.records.rules);
    if (layout_.containerSize < kHeaderSize) {
      Error("container-size " + std::to_string(layout_.containerSize) +
            " cannot hold the 128-byte header");
    }
    Section("signature", layout_.signatureOffset, layout_.signatureSize, signatures.size());
    Section("rule", layout_.ruleOffset, layout_.ruleSize, rules.size());
    // The record spans use the encoded lengths, not the declared section sizes, so only bytes
    // actually written are compared.
    std::vector<Span> spans = {
        {0, kHeaderSize, "the header"},
        {layout_.signatureOffset, layout_.signatureOffset + signatures.size(),
         "the signature records"},
        {layout_.ruleOffset, layout_.ruleOffset + rules.size(), "the rule records"},
    };
    for (size_t i = 1; i < spans.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (Overlap(spans[i], spans[j])) Error(spans[i].what + " overlap " + spans[j].what);
      }
    }
    CheckFills(spans);
    // Build copies to the laid-out offsets without bounds checks of its own, so it must not run
    // once any check has failed.
    if (failed_) return std::nullopt;
    return Build(signatures, rules);
  }

 private:
  void Error(const std::string& message) {
    diagnostics_.Error(plan_.layoutAt, message);
    failed_ = true;
  }

  // The two checks are independent, so one section can report both ending past the container and
  // holding too many record bytes.
  void Section(const char* name, uint64_t offset, uint64_t size, uint64_t recordBytes) {
    if (offset + size > layout_.containerSize) {
      Error(std::string("the ") + name + " section " + Range(offset, offset + size) +
            " ends beyond container-size " + std::to_string(layout_.containerSize));
    }
    if (recordBytes > size) {
      Error(std::string("the ") + name + " records take " + std::to_string(recordBytes) +
            " bytes, more than the section's " + std::to_string(size));
    }
  }

  // Each fill is tested against the header, the records and the fills before it, then joins spans,
  // so each pair of fills is compared once; spans is therefore taken by non-const reference.
  void CheckFills(std::vector<Span>& spans) {
    for (const Fill& fill : plan_.fills) {
      const Span span{fill.offset, fill.offset + fill.bytes.size(), "a fill"};
      if (span.end > layout_.containerSize) {
        diagnostics_.Error(fill.at, "the fill " + Range(span.begin, span.end) +
                                        " ends beyond container-size " +
                                        std::to_string(layout_.containerSize));
        failed_ = true;
      }
      for (const Span& other : spans) {
        if (Overlap(span, other)) {
          diagnostics_.Error(fill.at,
                             "the fill " + Range(span.begin, span.end) + " overlaps " + other.what);
          failed_ = true;
        }
      }
      spans.push_back({span.begin, span.end, "another fill"});
    }
  }

  // The zero-filled container leaves every byte that no header, record or fill covers at zero;
  // because the checks forbid overlaps, the order of the copies does not change the result.
  ByteString Build(const ByteString& signatures, const ByteString& rules) {
    ByteString container(layout_.containerSize, 0);
    LibraryHeader h = ContainerHeader(plan_.records, layout_);
    std::copy(plan_.reserved3.begin(), plan_.reserved3.end(), h.reserved3);
    EncodeLibraryHeader(h, container.data());
    std::copy(signatures.begin(), signatures.end(), container.begin() + layout_.signatureOffset);
    std::copy(rules.begin(), rules.end(), container.begin() + layout_.ruleOffset);
    for (const Fill& fill : plan_.fills) {
      std::copy(fill.bytes.begin(), fill.bytes.end(), container.begin() + fill.offset);
    }
    // The CRCs come last because they are computed over the finished bytes; a write after this
    // would leave them stale.
    RecomputeContainerCrcs(container);
    return container;
  }

  const ContainerPlan& plan_;
  const Layout& layout_;
  Diagnostics& diagnostics_;
  bool failed_ = false;
};

}  // namespace

std::optional<ByteString> AssembleContainer(const ContainerPlan& plan, Diagnostics& diagnostics) {
  if (plan.layout) return LayoutAssembler(plan, diagnostics).Run();
  // The writer's container is refused when ContainerSize reports more than UINT32_MAX, the most a
  // library may hold.
  if (const uint64_t size = ContainerSize(plan.records); size > UINT32_MAX) {
    diagnostics.GlobalError("the library would hold " + std::to_string(size) +
                            " bytes of records; a library holds at most " +
                            std::to_string(UINT32_MAX));
    return std::nullopt;
  }
  ByteString container = BuildContainer(plan.records);
  // An all-zero reserved3 leaves the writer's container untouched and skips the CRC pass; any
  // non-zero byte means patching the field and recomputing the CRCs over the patched bytes.
  if (std::any_of(plan.reserved3.begin(), plan.reserved3.end(), [](uint8_t b) { return b != 0; })) {
    SetReserved3(container, plan.reserved3);
    RecomputeContainerCrcs(container);
  }
  return container;
}

// The envelope goes right after the envelope signature in PackLibrary's output; its length is
// checked only by the assertion, so callers must keep it within kEnvelopeFreeSize.
ByteString WrapContainer(std::span<const uint8_t> container, std::span<const uint8_t> envelope) {
  ByteString file = PackLibrary(container);
  VORBASK_ASSERT(envelope.size() <= kEnvelopeFreeSize);
  std::copy(envelope.begin(), envelope.end(), file.begin() + kEnvelopeSignature.size());
  return file;
}

}  // namespace vorbask::lang
