// The loader's acceptance and rejection table: each case alters the example
// library in one way and names the check that must reject it (or kOk).
#include <gtest/gtest.h>

#include <string>

#include "library/crc32.h"
#include "library/format.h"
#include "library/signature_library.h"
#include "library/writer.h"
#include "support/damaged_libraries.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

namespace vorbask {
namespace {

using testing::ExampleContainerSource;

uint32_t Field(const Bytes& container, uint32_t at) { return ReadLe32(container.data() + at); }

LibraryDiagnosis LoadFile(const Bytes& file, const std::string& name) {
  testing::TempDir dir;
  const std::string path = dir.Write("lib.vlb", file);
  LibraryDiagnosis why;
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str(), &why);
  EXPECT_EQ(library != nullptr, why.check == LibraryCheck::kOk) << name;
  return why;
}

// The table of damaged files lives in tests/support, shared with the tests
// of `vorbask check`.
TEST(LibraryLoad, AcceptanceAndRejectionTable) {
  for (const testing::DamagedLibrary& damaged : testing::DamagedLibraries()) {
    EXPECT_EQ(LoadFile(damaged.file, damaged.name).check, damaged.expected) << damaged.name;
  }
}

TEST(LibraryLoad, EveryEnvelopeByteMatters) {
  const Bytes valid = PackLibrary(BuildContainer(ExampleContainerSource()));
  for (int i = 0; i < 16; ++i) {
    Bytes file = valid;
    file[i] ^= 0x01;
    const LibraryDiagnosis why = LoadFile(file, "envelope");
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
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(library->Pattern(sig)), 6),
            std::string("abcd\0\0", 6));
  EXPECT_EQ(library->Aux(sig), nullptr);
  ASSERT_EQ(library->rules.size(), 1u);
  const RuleRecord& rule = library->rules[0];
  EXPECT_STREQ(reinterpret_cast<const char*>(library->Name(rule)), "rule");
  EXPECT_EQ(rule.codeLength, 8u);
  // Two loads give two independent, equal catalogues.
  const SignatureLibraryPtr again = SignatureLibraryLoad(path.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->Pattern(again->signatures[0]), library->Pattern(sig));
  EXPECT_EQ(std::memcmp(again->Pattern(again->signatures[0]), library->Pattern(sig), 6), 0);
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
