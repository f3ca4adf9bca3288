/*
 * Builds library files that are damaged in one way each, for the loader and `vorbask check` tests.
 * Every case starts from a freshly built example container and may alter it before packing, for
 * damage such as field values and CRCs. It may also alter the packed file afterwards, for damage
 * such as file size and envelope bytes. Each case is stored with its name and the LibraryCheck the
 * loader must report.
 */
#include "support/damaged_libraries.h"

#include <algorithm>
#include <functional>

#include "library/format.h"
#include "support/library_files.h"

namespace vorbask::testing {
namespace {

// Header field offsets, for the cases that rewrite one field.
constexpr uint32_t kTotalSizeAt = 20, kSignatureOffsetAt = 24, kSignatureSizeAt = 28,
                   kSignatureCountAt = 32, kRuleSizeAt = 40, kRuleCountAt = 44;

// No bounds check: at + 4 must lie within the container.
void SetField(Bytes& container, uint32_t at, uint32_t value) {
  WriteLe32(container.data() + at, value);
}
uint32_t Field(const Bytes& container, uint32_t at) { return ReadLe32(container.data() + at); }

// Sets one field of the container and refreshes its CRCs, so that the loader
// gets past the CRC checks to the field itself.
std::function<void(Bytes&)> SetFieldWithFreshCrcs(uint32_t at, uint32_t value) {
  // at and value are captured by copy, since the function lives on in the table after this call
  // returns.
  return [=](Bytes& c) {
    SetField(c, at, value);
    RecomputeContainerCrcs(c);
  };
}

// Either hook may be null, and the loop below skips a null one.
struct Alteration {
  const char* name;
  std::function<void(Bytes&)> alterContainer;  // the decrypted container, then packed ...
  std::function<void(Bytes&)> alterFile;       // ... or the packed file
  LibraryCheck expected;
};

}  // namespace

std::vector<DamagedLibrary> DamagedLibraries() {
  // Cases that must get past the CRC checks to reach the damage they test call this after their
  // change.
  const auto recrc = [](Bytes& c) { RecomputeContainerCrcs(c); };
  const Alteration alterations[] = {
      {"the example as written", nullptr, nullptr, LibraryCheck::kOk},
      {"file of exactly 256 bytes", nullptr, [](Bytes& f) { f.resize(256); },
       LibraryCheck::kFileSize},
      {"empty file", nullptr, [](Bytes& f) { f.clear(); }, LibraryCheck::kFileSize},
      {"file of 257 bytes", nullptr, [](Bytes& f) { f.resize(257); },
       LibraryCheck::kContainerLength},
      {"file of 383 bytes: container of 127", nullptr, [](Bytes& f) { f.resize(383); },
       LibraryCheck::kContainerLength},
      {"bytes 16..255 are not read", nullptr,
       [](Bytes& f) { std::fill(f.begin() + 16, f.begin() + 256, 0xA5); }, LibraryCheck::kOk},
      {"last envelope byte changed", nullptr, [](Bytes& f) { f[15] ^= 1; },
       LibraryCheck::kEnvelope},
      {"wrong magic",
       [&](Bytes& c) {
         // The CRCs are refreshed, so the magic check rejects the container, not a CRC check.
         c[3] = 'X';
         recrc(c);
       },
       nullptr, LibraryCheck::kMagic},
      {"header byte changed without its CRC", [](Bytes& c) { c[60] ^= 1; }, nullptr,
       LibraryCheck::kHeaderCrc},
      {"reserved header bytes with a fresh CRC",
       [&](Bytes& c) {
         // The name marks these bytes as reserved; with fresh CRCs the loader must accept them, so
         // the case expects kOk.
         c[4] = 9;
         c[100] = 7;
         recrc(c);
       },
       nullptr, LibraryCheck::kOk},
      {"totalSize one above the container",
       [&](Bytes& c) {
         // With the CRCs fresh, only the totalSize check can reject this.
         SetField(c, kTotalSizeAt, static_cast<uint32_t>(c.size()) + 1);
         recrc(c);
       },
       nullptr, LibraryCheck::kTotalSize},
      {"signature section one byte beyond totalSize",
       [&](Bytes& c) {
         c.resize(c.size() + 1);  // the byte exists, but lies beyond totalSize
         // The size is raised before the offset is computed, because the offset reads the new
         // size. Offset plus size then equals totalSize - size + 1 + size = totalSize + 1.
         SetField(c, kSignatureSizeAt, Field(c, kSignatureSizeAt) + 1);
         SetField(c, kSignatureOffsetAt, Field(c, kTotalSizeAt) - Field(c, kSignatureSizeAt) + 1);
         recrc(c);
       },
       nullptr, LibraryCheck::kSignatureBounds},
      {"rule section one byte beyond totalSize",
       [&](Bytes& c) {
         // totalSize is left as it is, so the appended byte exists but the section ends one byte
         // beyond totalSize.
         SetField(c, kRuleSizeAt, Field(c, kRuleSizeAt) + 1);
         c.push_back(0);
         recrc(c);
       },
       nullptr, LibraryCheck::kRuleBounds},
      {"signature byte changed without its CRC", [](Bytes& c) { c[128 + 24] ^= 0x20; }, nullptr,
       LibraryCheck::kSignatureCrc},
      {"rule byte changed without its CRC", [](Bytes& c) { c.back() ^= 1; }, nullptr,
       LibraryCheck::kRuleCrc},
      {"data appended after totalSize", [](Bytes& c) { c.insert(c.end(), 50, 0xEE); }, nullptr,
       LibraryCheck::kOk},
      {"absurd signature count", SetFieldWithFreshCrcs(kSignatureCountAt, 0xFFFFFFFF), nullptr,
       LibraryCheck::kSignatureCount},
      {"absurd rule count", SetFieldWithFreshCrcs(kRuleCountAt, 0xFFFFFFFF), nullptr,
       LibraryCheck::kRuleCount},
      {"pattern runs past its section", SetFieldWithFreshCrcs(128 + 12, 5), nullptr,
       LibraryCheck::kSignatureRecord},
      {"pattern length near 2^32", SetFieldWithFreshCrcs(128 + 12, 0xFFFFFFF0), nullptr,
       LibraryCheck::kSignatureRecord},
      {"rule code runs past its section", SetFieldWithFreshCrcs(156 + 16, 9), nullptr,
       LibraryCheck::kRuleRecord},
      {"rule name runs past its section", SetFieldWithFreshCrcs(156 + 8, 20), nullptr,
       LibraryCheck::kRuleRecord},
  };
  // Each case builds its own container, so no damage carries over into the next case.
  std::vector<DamagedLibrary> libraries;
  for (const Alteration& a : alterations) {
    Bytes container = BuildContainer(ExampleContainerSource());
    if (a.alterContainer) a.alterContainer(container);
    Bytes file = PackLibrary(container);
    if (a.alterFile) a.alterFile(file);
    libraries.push_back({a.name, std::move(file), a.expected});
  }
  return libraries;
}

}  // namespace vorbask::testing
