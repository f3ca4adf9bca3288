// The loader's acceptance and rejection table: each case alters the example
// library in one way and names the check that must reject it (or kOk).
#include <gtest/gtest.h>

#include <string>

#include "library/crc32.h"
#include "library/envelope.h"
#include "library/format.h"
#include "library/sha256.h"
#include "library/signature_library.h"
#include "library/writer.h"
#include "support/damaged_libraries.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

namespace vorbask {
namespace {

using testing::ExampleContainerSource;

// Reads the little-endian 32-bit word at byte offset at, here the stored header CRC.
uint32_t Field(const Bytes& container, uint32_t at) { return ReadLe32(container.data() + at); }

// The module's one pass (read, digest and decrypt piece by piece, then
// parse): the same library or the same diagnosis as a load, and the digest
// of the file's bytes.
LibraryDiagnosis LoadInOnePass(const std::string& path, const Bytes& file) {
  // The digest is filled during the read, so it must equal the SHA-256 of the whole file as
  // written.
  LibraryDiagnosis why;
  Sha256Digest digest{};
  const LibraryFileImage image = SignatureLibraryReadDecrypted(path.c_str(), &digest, &why);
  // When the read fails, its diagnosis is the result and nothing is parsed.
  if (image.bytes == nullptr) return why;
  EXPECT_EQ(digest, Sha256(file.data(), file.size()));
  const SignatureLibraryPtr library =
      SignatureLibraryParseDecrypted(image.bytes.get(), image.size, &why);
  // A library must come back exactly when the diagnosis is kOk.
  EXPECT_EQ(library != nullptr, why.check == LibraryCheck::kOk);
  return why;
}

// Writes the bytes to a temporary file and loads them. It also requires the one-pass route to give
// the same diagnosis text. The normal load's diagnosis is returned.
LibraryDiagnosis LoadFile(const Bytes& file, const std::string& name) {
  testing::TempDir dir;
  const std::string path = dir.Write("lib.vlb", file);
  LibraryDiagnosis why;
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str(), &why);
  EXPECT_EQ(library != nullptr, why.check == LibraryCheck::kOk) << name;
  const LibraryDiagnosis inOnePass = LoadInOnePass(path, file);
  EXPECT_EQ(DescribeLibraryDiagnosis(inOnePass), DescribeLibraryDiagnosis(why)) << name;
  return why;
}

// The table of damaged files lives in tests/support, shared with the tests
// of `vorbask check`.
TEST(LibraryLoad, AcceptanceAndRejectionTable) {
  for (const testing::DamagedLibrary& damaged : testing::DamagedLibraries()) {
    EXPECT_EQ(LoadFile(damaged.file, damaged.name).check, damaged.expected) << damaged.name;
  }
}

// Flipping the low bit of any of the first 16 bytes must fail the envelope check, and the
// diagnosis offset must name that byte.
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

// Strings that span many pieces of the one-pass read, the first piece
// holding the envelope and the start of the container.
TEST(LibraryLoad, OnePassOverPiecesGivesTheSameRecords) {
  // The pattern repeats every 23 letters rather than being one letter, so a piece that was joined
  // out of place would change the bytes. Id 18 sorts after the example's id 17, so the pattern
  // lands at position 1.
  ContainerSource source = ExampleContainerSource();
  std::string longPattern(300'000, 'x');
  for (size_t i = 0; i < longPattern.size(); ++i) longPattern[i] = static_cast<char>('a' + i % 23);
  source.signatures.push_back(testing::Signature(18, longPattern));
  const Bytes file = PackLibrary(BuildContainer(source));
  testing::TempDir dir;
  const std::string path = dir.Write("lib.vlb", file);
  Sha256Digest digest{};
  const LibraryFileImage image = SignatureLibraryReadDecrypted(path.c_str(), &digest);
  ASSERT_NE(image.bytes, nullptr);
  EXPECT_EQ(digest, Sha256(file.data(), file.size()));
  const SignatureLibraryPtr library = SignatureLibraryParseDecrypted(image.bytes.get(), image.size);
  ASSERT_NE(library, nullptr);
  ASSERT_EQ(library->signatures.size(), 2u);
  const SignatureRecord& record = library->signatures[1];
  ASSERT_EQ(record.patternLength, longPattern.size());
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(library->Pattern(record)), record.patternLength),
      longPattern);
}

TEST(LibraryLoad, MissingFileAndNullPath) {
  LibraryDiagnosis why;
  EXPECT_EQ(SignatureLibraryLoad(nullptr, &why), nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kNoPath);
  testing::TempDir dir;
  EXPECT_EQ(SignatureLibraryLoad(dir.File("absent.vlb").c_str(), &why), nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kFileOpen);
  Sha256Digest digest{};
  EXPECT_EQ(SignatureLibraryReadDecrypted(nullptr, &digest, &why).bytes, nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kNoPath);
  EXPECT_EQ(SignatureLibraryReadDecrypted(dir.File("absent.vlb").c_str(), &digest, &why).bytes,
            nullptr);
  EXPECT_EQ(why.check, LibraryCheck::kFileOpen);
}

// The 440-byte file holds a 184-byte container. The pattern "abcd" is read as 6 bytes to check its
// two trailing zeros. The signature has no aux, so Aux gives null.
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
  // Different pointers with equal bytes show that each load has its own copy.
  EXPECT_NE(again->Pattern(again->signatures[0]), library->Pattern(sig));
  EXPECT_EQ(std::memcmp(again->Pattern(again->signatures[0]), library->Pattern(sig), 6), 0);
}

// Changing byte 0 also breaks the header CRC, so getting kMagic shows the magic is checked first.
// A null buffer with a non-zero length is refused as a length fault.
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
  // The CRC stored at offset 116 covers bytes 0 to 115, so byte 50 is inside it. The diagnosis
  // must carry the stored value and the CRC of the damaged first 116 bytes.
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
