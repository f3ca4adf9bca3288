// The loader's acceptance and rejection table: each case alters the example
// library in one way and names the check that must reject it (or kOk).
#include <gtest/gtest.h>

#include <functional>

#include "library/crc32.h"
#include "library/format.h"
#include "library/signature_library.h"
#include "library/writer.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

namespace vorbask {
namespace {

using testing::ExampleContainerSource;

// Header field offsets, for the cases that rewrite one field.
constexpr uint32_t kTotalSizeAt = 20, kSignatureOffsetAt = 24, kSignatureSizeAt = 28,
                   kSignatureCountAt = 32, kRuleSizeAt = 40, kRuleCountAt = 44;

void SetField(Bytes& container, uint32_t at, uint32_t value) {
  WriteLe32(container.data() + at, value);
}
uint32_t Field(const Bytes& container, uint32_t at) { return ReadLe32(container.data() + at); }

struct LoadCase {
  const char* name;
  // Alters the decrypted container (then packed) ...
  std::function<void(Bytes&)> alterContainer;
  // ... or the packed file.
  std::function<void(Bytes&)> alterFile;
  LibraryCheck expected;
};

LibraryDiagnosis LoadAltered(const LoadCase& c) {
  Bytes container = BuildContainer(ExampleContainerSource());
  if (c.alterContainer) c.alterContainer(container);
  Bytes file = PackLibrary(container);
  if (c.alterFile) c.alterFile(file);
  testing::TempDir dir;
  const std::string path = dir.Write("lib.vlb", file);
  LibraryDiagnosis why;
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str(), &why);
  EXPECT_EQ(library != nullptr, why.check == LibraryCheck::kOk) << c.name;
  return why;
}

TEST(LibraryLoad, AcceptanceAndRejectionTable) {
  const auto recrc = [](Bytes& c) { RecomputeContainerCrcs(c); };
  const LoadCase cases[] = {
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
      {"wrong magic",
       [&](Bytes& c) {
         c[3] = 'X';
         recrc(c);
       },
       nullptr, LibraryCheck::kMagic},
      {"header byte changed without its CRC", [](Bytes& c) { c[60] ^= 1; }, nullptr,
       LibraryCheck::kHeaderCrc},
      {"reserved header bytes with a fresh CRC",
       [&](Bytes& c) {
         c[4] = 9;
         c[100] = 7;
         recrc(c);
       },
       nullptr, LibraryCheck::kOk},
      {"totalSize one above the container",
       [&](Bytes& c) {
         SetField(c, kTotalSizeAt, static_cast<uint32_t>(c.size()) + 1);
         recrc(c);
       },
       nullptr, LibraryCheck::kTotalSize},
      {"signature section one byte beyond totalSize",
       [&](Bytes& c) {
         c.resize(c.size() + 1);  // the byte exists, but lies beyond totalSize
         SetField(c, kSignatureSizeAt, Field(c, kSignatureSizeAt) + 1);
         SetField(c, kSignatureOffsetAt, Field(c, kTotalSizeAt) - Field(c, kSignatureSizeAt) + 1);
         recrc(c);
       },
       nullptr, LibraryCheck::kSignatureBounds},
      {"rule section one byte beyond totalSize",
       [&](Bytes& c) {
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
      {"absurd signature count",
       [&](Bytes& c) {
         SetField(c, kSignatureCountAt, 0xFFFFFFFF);
         recrc(c);
       },
       nullptr, LibraryCheck::kSignatureCount},
      {"absurd rule count",
       [&](Bytes& c) {
         SetField(c, kRuleCountAt, 0xFFFFFFFF);
         recrc(c);
       },
       nullptr, LibraryCheck::kRuleCount},
      {"pattern runs past its section",
       [&](Bytes& c) {
         SetField(c, 128 + 12, 5);
         recrc(c);
       },
       nullptr, LibraryCheck::kSignatureRecord},
      {"pattern length near 2^32",
       [&](Bytes& c) {
         SetField(c, 128 + 12, 0xFFFFFFF0);
         recrc(c);
       },
       nullptr, LibraryCheck::kSignatureRecord},
      {"rule code runs past its section",
       [&](Bytes& c) {
         SetField(c, 156 + 16, 9);
         recrc(c);
       },
       nullptr, LibraryCheck::kRuleRecord},
      {"rule name runs past its section",
       [&](Bytes& c) {
         SetField(c, 156 + 8, 20);
         recrc(c);
       },
       nullptr, LibraryCheck::kRuleRecord},
  };
  for (const LoadCase& c : cases) {
    EXPECT_EQ(LoadAltered(c).check, c.expected) << c.name;
  }
}

TEST(LibraryLoad, EveryEnvelopeByteMatters) {
  for (int i = 0; i < 16; ++i) {
    const LoadCase c{"envelope", nullptr, [i](Bytes& f) { f[i] ^= 0x01; }, LibraryCheck::kEnvelope};
    const LibraryDiagnosis why = LoadAltered(c);
    EXPECT_EQ(why.check, LibraryCheck::kEnvelope) << "byte " << i;
    EXPECT_EQ(why.offset, static_cast<uint64_t>(i));
  }
}

TEST(LibraryLoad, MissingFileAndNullPath) {
  LibraryDiagnosis why;
  EXPECT_EQ(SignatureLibraryLoad(nullptr, &why), nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kNoPath);
  testing::TempDir dir;
  EXPECT_EQ(SignatureLibraryLoad(dir.File("absent.vlb").c_str(), &why), nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kFileOpen);
}

TEST(LibraryLoad, ExampleLoadsCompletely) {
  testing::TempDir dir;
  const Bytes file = PackLibrary(BuildContainer(ExampleContainerSource()));
  ASSERT_EQ(file.size(), 440u);
  const std::string path = dir.Write("lib.vlb", file);
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->header.magic, kLibraryMagic);
  EXPECT_EQ(library->header.totalSize, 184u);
  EXPECT_EQ(library->header.buildTime(), ExampleContainerSource().buildTime);
  ASSERT_EQ(library->signatures.size(), 1u);
  const SignatureRecord& sig = library->signatures[0];
  EXPECT_EQ(sig.id, 17u);
  ASSERT_EQ(sig.patternLength, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sig.pattern.get()), 6),
            std::string("abcd\0\0", 6));
  EXPECT_EQ(sig.aux, nullptr);
  ASSERT_EQ(library->rules.size(), 1u);
  const RuleRecord& rule = library->rules[0];
  EXPECT_STREQ(reinterpret_cast<const char*>(rule.name.get()), "rule");
  EXPECT_EQ(rule.codeLength, 8u);
  // Two loads give two independent, equal catalogues.
  const SignatureLibraryPtr again = SignatureLibraryLoad(path.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->signatures[0].pattern.get(), sig.pattern.get());
  EXPECT_EQ(std::memcmp(again->signatures[0].pattern.get(), sig.pattern.get(), 6), 0);
}

TEST(LibraryParse, ContainerChecksRunInOrder) {
  // Both the magic and the header CRC are wrong: the magic is reported.
  Bytes container = BuildContainer(ExampleContainerSource());
  container[0] = 'Z';
  LibraryDiagnosis why;
  EXPECT_EQ(SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()), &why),
            nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kMagic);
  EXPECT_EQ(SignatureLibraryParse(nullptr, 500, &why), nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kContainerLength);
}

TEST(LibraryParse, HeaderCrcFailureCarriesBothValues) {
  Bytes container = BuildContainer(ExampleContainerSource());
  const uint32_t stored = Field(container, 116);
  container[50] ^= 0xFF;
  LibraryDiagnosis why;
  EXPECT_EQ(SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()), &why),
            nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kHeaderCrc);
  EXPECT_EQ(why.stored, stored);
  EXPECT_EQ(why.computed, Crc32(container.data(), 116));
}

}  // namespace
}  // namespace vorbask
