/*
 * Checks the container writer and the packed file built around it. The example source builds a
 * 184-byte container whose header records each section's offset, size, count and CRC. Packing
 * wraps that container in an encrypted 440-byte file. Unpacking, into a copy or in place over the
 * file's bytes, returns the container or refuses the file with the same diagnosis the loader
 * gives.
 */
#include "library/writer.h"

#include <gtest/gtest.h>

#include "library/crc32.h"
#include "library/format.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

TEST(Writer, ExampleContainerLayout) {
  const Bytes c = BuildContainer(testing::ExampleContainerSource());
  ASSERT_EQ(c.size(), 184u);
  EXPECT_EQ(ContainerSize(testing::ExampleContainerSource()), c.size());
  const LibraryHeader h = DecodeLibraryHeader(c.data());
  EXPECT_EQ(h.magic, kLibraryMagic);
  EXPECT_EQ(std::string(c.begin(), c.begin() + 4), "QXRM");
  EXPECT_EQ(h.totalSize, 184u);
  // The sections follow each other with no gap: signatures at 128 for 28 bytes, rules at 156 = 128
  // + 28, and 156 + 28 = 184 is the total size.
  EXPECT_EQ(h.signatureOffset, 128u);
  EXPECT_EQ(h.signatureSize, 28u);
  EXPECT_EQ(h.signatureCount, 1u);
  EXPECT_EQ(h.ruleOffset, 156u);
  EXPECT_EQ(h.ruleSize, 28u);
  EXPECT_EQ(h.ruleCount, 1u);
  // The header CRC covers only the header's first 116 bytes, not all 128 bytes before the
  // signature section.
  EXPECT_EQ(h.headerCrc, Crc32(c.data(), 116));
  EXPECT_EQ(h.signatureCrc, Crc32(c.data() + 128, 28));
  EXPECT_EQ(h.ruleCrc, Crc32(c.data() + 156, 28));
  // The rule's code: OP_SIG (-2) then id 17.
  EXPECT_EQ(ReadLe32(c.data() + 156 + 20), 0xFFFFFFFEu);
  EXPECT_EQ(ReadLe32(c.data() + 156 + 24), 17u);
}

TEST(Writer, PackAndUnpackAreInverse) {
  const Bytes container = BuildContainer(testing::ExampleContainerSource());
  const Bytes file = PackLibrary(container);
  // 440 = 256 bytes in front, zero from byte 16 to 256, plus the 184-byte container after them.
  ASSERT_EQ(file.size(), 440u);
  EXPECT_TRUE(std::equal(kEnvelopeSignature.begin(), kEnvelopeSignature.end(), file.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + 16, file.begin() + 256, [](uint8_t b) { return b == 0; }));
  EXPECT_NE(Bytes(file.begin() + 256, file.end()), container);  // encrypted
  const auto unpacked = UnpackLibrary(file);
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(*unpacked, container);
  // In place: the same container, over the file's own bytes.
  Bytes inPlace = file;
  const auto decrypted = DecryptLibraryInPlace(inPlace);
  ASSERT_TRUE(decrypted.has_value());
  EXPECT_EQ(decrypted->data(), inPlace.data() + kEnvelopeSize);
  EXPECT_EQ(Bytes(decrypted->begin(), decrypted->end()), container);
}

TEST(Writer, UnpackMakesTheLoadersEnvelopeChecks) {
  Bytes file = PackLibrary(BuildContainer(testing::ExampleContainerSource()));
  LibraryDiagnosis why;
  const auto expectRefused = [&](LibraryCheck check) {
    EXPECT_FALSE(UnpackLibrary(file, &why).has_value());
    EXPECT_EQ(why.check, check);
    // Decrypting in place makes the same checks and leaves a refused file as it was.
    Bytes inPlace = file;
    why = {};
    EXPECT_FALSE(DecryptLibraryInPlace(inPlace, &why).has_value());
    EXPECT_EQ(why.check, check);
    EXPECT_EQ(inPlace, file);
  };
  // Clearing byte 15 fails the envelope check and the diagnosis names offset 15; cutting the file
  // to its first 256 bytes then leaves no container, and the size check refuses it.
  file[15] = 0;
  expectRefused(LibraryCheck::kEnvelope);
  EXPECT_EQ(why.offset, 15u);
  file.resize(256);
  expectRefused(LibraryCheck::kFileSize);
}

}  // namespace
}  // namespace vorbask
