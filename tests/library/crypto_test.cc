#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "library/crc32.h"
#include "library/rc4.h"
#include "library/sha256.h"
#include "library/sha256_blocks.h"

namespace vorbask {
namespace {

uint32_t CrcOf(const std::string& text) {
  return Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Crc32, PublishedVectorsAndEmptyRuns) {
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(CrcOf("a"), 0xE8B7BE43u);
  EXPECT_EQ(Crc32(nullptr, 5), 0u);
  const uint8_t byte = 0;
  EXPECT_EQ(Crc32(&byte, 0), 0u);
}

// size bytes from a fixed linear congruential generator.
std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// One bit per step, straight from the definition.
uint32_t BitwiseCrc(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// Every length around the eight-byte steps, from every alignment.
TEST(Crc32, EveryLengthAndAlignmentAgreesWithTheDefinition) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(64, 12345);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 1; offset + length <= bytes.size(); ++length) {
      EXPECT_EQ(Crc32(bytes.data() + offset, length), BitwiseCrc(bytes.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
}

std::string HexOf(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

// The block functions this machine can run: the portable one, and the
// processor's when it has the instructions.
std::vector<std::pair<const char*, Sha256BlockFunction>> BlockFunctions() {
  std::vector<std::pair<const char*, Sha256BlockFunction>> forms = {
      {"portable", &Sha256BlocksPortable}};
  if (Sha256BlocksOfProcessor() != nullptr)
    forms.emplace_back("processor", Sha256BlocksOfProcessor());
  return forms;
}

// Published vectors, and lengths on both sides of the one- and two-block
// padding (55, 56, 63, 64 bytes), through each block function and through
// the digest the module uses.
TEST(Sha256, PublishedVectorsAndPaddingEdges) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.message.data());
    EXPECT_EQ(HexOf(Sha256(bytes, v.message.size())), v.digest) << v.message.size() << " bytes";
    for (const auto& [name, blocks] : BlockFunctions()) {
      EXPECT_EQ(HexOf(Sha256Using(blocks, bytes, v.message.size())), v.digest)
          << name << ", " << v.message.size() << " bytes";
    }
  }
}

// The processor's block function against the portable one on random bytes
// at every alignment, over lengths of none to several blocks and a few long
// runs (many blocks in one call). Runs only where the processor has the
// instructions.
TEST(Sha256, ProcessorFormMatchesPortable) {
  const Sha256BlockFunction processor = Sha256BlocksOfProcessor();
  if (processor == nullptr) GTEST_SKIP() << "this processor has no SHA instructions";
  const std::vector<uint8_t> bytes = PseudoRandomBytes(70000 + 16, 0x2545F491u);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 260; ++length) lengths.push_back(length);
  for (const size_t length : {4095, 4096, 4097, 65536, 69999}) lengths.push_back(length);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (const size_t length : lengths) {
      const uint8_t* data = bytes.data() + offset;
      EXPECT_EQ(Sha256Using(processor, data, length),
                Sha256Using(&Sha256BlocksPortable, data, length))
          << "offset " << offset << " length " << length;
    }
  }
}

// Bytes given in pieces give the digest of the same bytes given whole: piece
// sizes that cross, fill and skip block boundaries, and empty pieces, on
// each block function.
TEST(Sha256, StreamInPiecesMatchesWhole) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(1000, 7);
  const Sha256Digest whole = Sha256(bytes.data(), bytes.size());
  const std::vector<size_t> pieceSizes[] = {{1}, {63}, {64}, {65}, {0, 3, 0, 61, 128, 7}, {999}};
  for (const auto& [name, blocks] : BlockFunctions()) {
    for (const std::vector<size_t>& sizes : pieceSizes) {
      Sha256Stream stream(blocks);
      size_t at = 0;
      for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
        stream.Add(bytes.data() + at, size);
        at += size;
      }
      EXPECT_EQ(stream.Finish(), whole) << name << ", first piece " << sizes[0];
    }
  }
}

std::vector<uint8_t> Keystream(const std::vector<uint8_t>& key, size_t n) {
  Rc4State state;
  Rc4Init(&state, key.data(), static_cast<uint32_t>(key.size()));
  std::vector<uint8_t> zeros(n, 0), out(n);
  Rc4Crypt(&state, zeros.data(), out.data(), static_cast<int32_t>(n));
  return out;
}

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// RFC 6229 keystream vectors: (key, offset, 16 bytes at that offset).
struct Rc4Vector {
  const char* key;
  size_t offset;
  const char* keystream;
};

TEST(Rc4, Rfc6229Vectors) {
  const Rc4Vector vectors[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
       "eaa6bd25880bf93d3f5d1e4ca2611d91"},
  };
  for (const Rc4Vector& v : vectors) {
    const auto stream = Keystream(Hex(v.key), v.offset + 16);
    const std::vector<uint8_t> got(stream.begin() + static_cast<long>(v.offset), stream.end());
    EXPECT_EQ(got, Hex(v.keystream)) << "key " << v.key << " offset " << v.offset;
  }
}

TEST(Rc4, KeystreamContinuesAcrossCallsAndIgnoresBadArguments) {
  const std::vector<uint8_t> key = Hex("0102030405");
  Rc4State state;
  Rc4Init(&state, key.data(), 5);
  std::vector<uint8_t> zeros(8, 0), a(8), b(8);
  Rc4Crypt(&state, zeros.data(), a.data(), 8);
  Rc4Crypt(&state, nullptr, b.data(), 8);  // no effect
  Rc4Crypt(&state, zeros.data(), b.data(), 0);
  Rc4Crypt(&state, zeros.data(), b.data(), 8);
  const auto whole = Keystream(key, 16);
  EXPECT_EQ(a, std::vector<uint8_t>(whole.begin(), whole.begin() + 8));
  EXPECT_EQ(b, std::vector<uint8_t>(whole.begin() + 8, whole.end()));
}

}  // namespace
}  // namespace vorbask
