// Library -> source -> library gives the identical file: for the samples,
// for generated expressions and bytecode, and for containers laid out in
// ways that this tool's builds never produce.
#include <gtest/gtest.h>

#include <random>

#include "lang/assemble.h"
#include "lang/decompiler.h"
#include "lang/source_writer.h"
#include "lang_fixtures.h"
#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

// Library file -> source -> library file; the source, or "" on failure.
std::string RoundTrip(const Bytes& file) {
  LibraryDiagnosis why;
  const std::optional<lang::LibraryImage> image = lang::ReadLibraryImage(file, &why);
  EXPECT_TRUE(image.has_value()) << DescribeLibraryDiagnosis(why);
  if (!image) return "";
  const std::optional<std::string> source = lang::WriteLibrarySource(*image);
  EXPECT_TRUE(source.has_value());
  if (!source) return "";
  const lang::CompileResult rebuilt = testing::CompileText(*source);
  EXPECT_TRUE(rebuilt.library.has_value()) << testing::Describe(rebuilt, {*source}) << *source;
  // The whole rebuilt file, header and CRCs included, must equal the input byte for byte; the
  // source is printed so a mismatch shows what the writer produced. The source is still returned
  // after a mismatch so callers can check its text.
  EXPECT_TRUE(rebuilt.library && *rebuilt.library == file) << *source;
  return *source;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RoundTrip, Samples) {
  const lang::CompileResult built =
      lang::CompileLibrary(testing::SampleSources(), testing::Options());
  ASSERT_TRUE(built.library);
  const std::string source = RoundTrip(*built.library);
  // A library this tool built comes back without raw forms.
  for (const char* raw : {"code {", " tail ", "layout", "container {", "fill ", "op("}) {
    EXPECT_FALSE(Contains(source, raw)) << raw << "\n" << source;
  }
}

// Random node trees over every opcode, with constants drawn from all bit
// patterns (NaNs with payloads, infinities, negative zero, subnormals).
class TreeGenerator {
 public:
  explicit TreeGenerator(uint32_t seed) : random_(seed) {}

  lang::Node Tree(int depth) {
    // At depth 6 or more only cases 0-5 can be drawn, so every path ends in a leaf. Shallower
    // nodes are operators with probability 4/10.
    const uint32_t pick = Below(depth >= 6 ? 6 : 10);
    lang::Node node;
    switch (pick) {
      case 0:
        node.opcode = OP_INT;
        node.bits32 = Int();
        return node;
      case 1:
        node.opcode = OP_BOOL;
        // One time in three any value 0..255 is stored, so booleans other than 0 and 1 are
        // exercised too.
        node.bits32 = Below(3) == 0 ? Below(256) : Below(2);
        return node;
      case 2:
        node.opcode = OP_FLOAT;
        node.bits32 = random_();
        return node;
      case 3:
        node.opcode = OP_DOUBLE;
        node.bits64 = Double();
        return node;
      case 4:
        node.opcode = OP_SIG;
        // Mostly ids 0..4, which exist in LibraryWithCode and partly in CodeOf's library; one time
        // in four, any 32-bit id.
        node.bits32 = Below(4) == 0 ? random_() : Below(5);
        return node;
      case 5:
        node.opcode = OP_RULE;
        // Ids 0..12; LibraryWithCode defines at most ten rules (ids 0..9), so 10..12 name no rule.
        node.bits32 = Below(13);
        return node;
      default:
        break;
    }
    node.opcode = Opcode();
    // One operator in eight gets up to 39 children, the rest 0..4. A count of zero yields
    // operators with no operands.
    const uint32_t count = Below(8) == 0 ? Below(40) : Below(5);
    for (uint32_t i = 0; i < count; ++i) node.children.push_back(Tree(depth + 1));
    return node;
  }

  Bytes RawBytes() {
    Bytes bytes(Below(30));
    // Length is 0..29; a quarter of the bytes take any value and the rest stay below 50.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(Below(4) == 0 ? random_() : Below(50));
    return bytes;
  }

  // n must be nonzero, since the result is a remainder by n.
  uint32_t Below(uint32_t n) { return random_() % n; }

 private:
  uint32_t Int() {
    const uint32_t specials[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
    // One draw in three is a boundary value: zero, one, all bits set, the sign bit alone, or the
    // largest positive int.
    return Below(3) == 0 ? specials[Below(5)] : random_();
  }
  uint64_t Double() {
    const uint64_t specials[] = {0,
                                 0x8000000000000000u,
                                 0x7FF0000000000000u,
                                 0xFFF0000000000000u,
                                 0x7FF8000000000000u,
                                 0x0000000000000001u,
                                 0x4014000000000000u /* 5.0 */,
                                 0xC1E0000000000000u /* -2^31 */};
    if (Below(3) == 0) return specials[Below(8)];
    // Any 64-bit pattern, built from two 32-bit draws.
    return static_cast<uint64_t>(random_()) << 32 | random_();
  }
  int32_t Opcode() {
    if (Below(6) == 0) {
      const int32_t unlisted[] = {4, 31, 49, -3, 1000, INT32_MIN, INT32_MAX};
      // One opcode in six comes from these seven fixed values instead of the operator range.
      return unlisted[Below(7)];
    }
    // Covers OP_ADD through OP_LT inclusive, because Below(k + 1) returns 0..k.
    return OP_ADD + static_cast<int32_t>(Below(OP_LT - OP_ADD + 1));
  }

  std::mt19937 random_;
};

// Rules r0..r9 (ids 0..9) give the references by name something to name.
ContainerSource LibraryWithCode(const std::vector<Bytes>& codes) {
  ContainerSource source;
  // Equal to kTestNow.
  source.buildTime = 133'000'000'000'000'000;
  for (uint32_t i = 0; i < 5; ++i)
    source.signatures.push_back({i, 0, 0, 0, Bytes{'s', 'i', 'g', 0}, {}});
  for (uint32_t i = 0; i < codes.size(); ++i) {
    const std::string name = "r" + std::to_string(i);
    // Rule i is named "r<i>", its flag alternates 0, 1, 0 and so on, and its code is stored
    // exactly as given.
    source.rules.push_back({i, i % 2, Bytes(name.begin(), name.end()), codes[i]});
  }
  return source;
}

TEST(RoundTrip, GeneratedExpressionsCompileBackToTheirBytes) {
  TreeGenerator generator(1234);
  for (int i = 0; i < 1500; ++i) {
    const lang::Node tree = generator.Tree(0);
    const Bytes code = lang::EncodeNode(tree);
    const std::string text = lang::DecompileNode(tree);
    ASSERT_EQ(testing::CodeOf(text), code) << text;
  }
}

TEST(RoundTrip, GeneratedLibraries) {
  TreeGenerator generator(99);
  for (int round = 0; round < 40; ++round) {
    std::vector<Bytes> codes;
    // Set only when some code cannot be written as an expression. A trailing byte (case 0) and
    // truncation to zero bytes leave it false, so those must still come back without a code block.
    bool raw = false;
    for (int i = 0; i < 10; ++i) {
      Bytes code = lang::EncodeNode(generator.Tree(0));
      switch (generator.Below(6)) {
        case 0:  // bytes after the top-level node
          code.push_back(static_cast<uint8_t>(generator.Below(256)));
          break;
        case 1:  // truncated
          // The new length is below the old one, so at least one byte is always cut.
          code.resize(generator.Below(static_cast<uint32_t>(code.size())));
          raw = raw || code.size() > 0;
          break;
        case 2:  // anything
          code = generator.RawBytes();
          raw = true;
          break;
        default:
          break;
      }
      codes.push_back(std::move(code));
    }
    const std::string source = RoundTrip(PackLibrary(BuildContainer(LibraryWithCode(codes))));
    EXPECT_FALSE(Contains(source, "container {")) << source;
    if (!raw) {
      EXPECT_FALSE(Contains(source, "code {")) << source;
    }
  }
}

TEST(RoundTrip, DeepNestingUpToTheDecoderLimitIsWrittenAsAnExpression) {
  Bytes code;
  // kMaxDecodedDepth single-child headers cycle through five opcodes and the literal 7, and the
  // int leaf -1 closes the chain.
  for (int i = 0; i < lang::kMaxDecodedDepth; ++i) {
    const int32_t opcodes[] = {OP_NOT, OP_ADD, OP_POW, OP_MAX, OP_GT, 7};
    lang::AppendCountedHeader(code, opcodes[i % 6], 1);
  }
  lang::AppendInt(code, -1);
  const std::string source = RoundTrip(PackLibrary(BuildContainer(LibraryWithCode({code}))));
  EXPECT_FALSE(Contains(source, "code {")) << source;
  // One level more is written as raw bytecode, which still round-trips.
  lang::AppendCountedHeader(code, OP_NOT, 1);
  // Moves the last five bytes of the code to its front; the result must then be written as a code
  // block and still round-trip.
  std::rotate(code.begin(), code.end() - 5, code.end());
  EXPECT_TRUE(Contains(RoundTrip(PackLibrary(BuildContainer(LibraryWithCode({code})))), "code {"));
}

// A container laid out by hand: records at the given offsets, every other
// byte of the container set to `filler`, then the CRCs.
struct Placement {
  uint32_t containerSize;
  // The header's total size, which may differ from containerSize; 380 in a 400-byte container
  // leaves 20 bytes past it.
  uint32_t totalSize;
  uint32_t signatureOffset, signatureSize;
  uint32_t ruleOffset, ruleSize;
  uint8_t filler;
};

Bytes LaidOut(const ContainerSource& records, const Placement& p) {
  // Every byte starts as filler, and the header and the sections then overwrite their own ranges.
  Bytes container(p.containerSize, p.filler);
  const Bytes signatures = EncodeSignatureSection(records.signatures);
  const Bytes rules = EncodeRuleSection(records.rules);
  const LibraryHeader h = ContainerHeader(records, {.totalSize = p.totalSize,
                                                    .signatureOffset = p.signatureOffset,
                                                    .signatureSize = p.signatureSize,
                                                    .ruleOffset = p.ruleOffset,
                                                    .ruleSize = p.ruleSize});
  // The header goes in before the sections, so a section placed at offset 0 overwrites header
  // bytes.
  EncodeLibraryHeader(h, container.data());
  std::copy(signatures.begin(), signatures.end(), container.begin() + p.signatureOffset);
  std::copy(rules.begin(), rules.end(), container.begin() + p.ruleOffset);
  // Runs last, so the CRCs cover the final bytes.
  RecomputeContainerCrcs(container);
  return container;
}

ContainerSource SmallRecords() {
  ContainerSource records;
  records.buildTime = 1;
  records.signatures.push_back({7, 0x6, 0, 0, Bytes{'a', 'b', 'c'}, Bytes{9}});
  records.rules.push_back({3, 1, Bytes{'t'}, Bytes{0, 0, 0, 0, 1, 0, 0, 0}});
  return records;
}

TEST(RoundTrip, ForeignLayouts) {
  const ContainerSource records = SmallRecords();  // 52 bytes of signature, 25 of rule records
  const struct {
    const char* name;
    Placement placement;
    const char* form;  // what the source must use
  } cases[] = {
      {"rules first, gaps, trailing bytes, data after totalSize",
       {400, 380, 250, 60, 140, 40, 0x5A},
       "layout"},
      {"zero filler: only the layout differs", {300, 300, 200, 52, 128, 25, 0}, "layout"},
      {"empty sections at offset 0", {128, 128, 0, 0, 0, 0, 0x11}, "layout"},
      {"a section over the header's first 116 bytes",
       {200, 200, 0, 116, 150, 25, 0},
       "container {"},
  };
  for (const auto& c : cases) {
    ContainerSource placed = records;
    // Zero section sizes need empty records, so the encoded sections have nothing to write.
    if (c.placement.signatureSize == 0) placed = {};
    if (c.placement.signatureOffset == 0 && c.placement.signatureSize == 116) {
      // The header's fields read as one signature record: id = magic, pattern
      // and aux lengths = the build time halves (zero here).
      placed.buildTime = 0;
      placed.signatures = {{kLibraryMagic, 0, 0, 0, {}, {}}};
    }
    Bytes container = LaidOut(placed, c.placement);
    if (c.placement.signatureSize == 116) {
      WriteLe32(container.data() + 20, c.placement.totalSize);  // the record's reserved2
      // CRCs are computed again because this write comes after LaidOut computed them.
      RecomputeContainerCrcs(container);
    }
    const std::string source = RoundTrip(PackLibrary(container));
    EXPECT_TRUE(Contains(source, c.form)) << c.name << "\n" << source;
  }
}

TEST(RoundTrip, EveryFieldAndOddRecords) {
  ContainerSource records;
  records.buildTime = 0xFFFFFFFFFFFFFFFFu;  // beyond the year 9999
  records.reserved1 = 0xDEADBEEF;
  records.reserved2 = 1;
  // All flag bits set, a repeated id 5 with an empty pattern, and pattern bytes that need escaping
  // in a string: quote, backslash, newline, 0x7F and 0x80.
  records.signatures = {
      {5, 0xFFFFFFFF, 1, 2, Bytes{0, 1, 2, 0xFF}, Bytes{'a', 'u', 'x'}},
      {5, 0, 0, 0, {}, {}},  // duplicate id, empty pattern
      {1, 0x2, 0, 0, Bytes{'"', '\\', '\n', 0x7F, 0x80}, {}},
  };
  const auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  // Repeated rule id 9 and name "dup", a name with spaces, a reserved word, a name starting with a
  // digit, a dotted name, a rule referring to itself and one with an empty name.
  records.rules = {
      {9, 0xFFFFFFFF, text("name with spaces"), {}},
      {9, 0, text("signature"), text("\x20\x00\x00\x00\x01")},  // reserved word; truncated
      {2, 1, text("dup"), lang::EncodeNode({OP_RULE, 9, 0, {}})},
      {3, 1, text("dup"), {}},
      {4, 0, text("1st"), {}},
      {8, 0, text("Trojan.Generic.7"), lang::EncodeNode({OP_RULE, 8, 0, {}})},
      {10, 0, {}, lang::EncodeNode({OP_RULE, 2, 0, {}})},
  };
  Bytes container = BuildContainer(records);
  container[60] = 0x42;  // header reserved3
  // The CRCs must be recomputed after the manual edit so the file still reads.
  RecomputeContainerCrcs(container);
  Bytes file = PackLibrary(container);
  // Bytes 16, 23, and so on up to 254 of the packed file are set to their own index; the round
  // trip must reproduce them as well.
  for (size_t i = 16; i < 256; i += 7) file[i] = static_cast<uint8_t>(i);
  const std::string source = RoundTrip(file);
  EXPECT_TRUE(Contains(source, "build-time filetime 0xFFFFFFFFFFFFFFFF;")) << source;
  EXPECT_TRUE(Contains(source, "rule 8 Trojan.Generic.7 = Trojan.Generic.7;")) << source;
  EXPECT_TRUE(Contains(source, "signature 5 duplicate-id = \"\";")) << source;
  EXPECT_TRUE(Contains(source, "rule 9 \"signature\" duplicate-id code {")) << source;
  // BuildContainer's own placement needs no layout form, even with these odd records.
  EXPECT_FALSE(Contains(source, "layout")) << source;
}

TEST(RoundTrip, FractionalBuildTimesAndEmptyLibraries) {
  for (const uint64_t buildTime :
       {uint64_t{0}, uint64_t{133'000'000'000'000'001}, uint64_t{2'650'467'743'999'999'999}}) {
    ContainerSource empty;
    empty.buildTime = buildTime;
    const std::string source = RoundTrip(PackLibrary(BuildContainer(empty)));
    EXPECT_TRUE(Contains(source, "build-time \"")) << source;
  }
}

}  // namespace
}  // namespace vorbask
