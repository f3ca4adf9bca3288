// What the compiler writes: the bytecode of every form of the language, the
// records with their flags, names and reserved fields, and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "lang/bytecode.h"
#include "lang/numbers.h"
#include "lang_fixtures.h"
#include "library/format.h"
#include "library/signature_library.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::BoolNode;
using testing::CodeOf;
using testing::CountedNode;
using testing::DoubleNode;
using testing::FloatNode;
using testing::IntNode;
using testing::RuleNode;
using testing::SigNode;

// The table below writes a, b and c, and CodeOf is expected to turn them into references to
// signatures 1, 2 and 3.
const Bytes kA = SigNode(1), kB = SigNode(2), kC = SigNode(3);

// Constants by their bits, so that no NaN passes through a floating-point
// register on the way (the x87 unit would quiet a signalling one).
Bytes FloatBitsNode(uint32_t bits) {
  // The integer node is reused for its size: a 4-byte little-endian opcode followed by a 4-byte
  // value, and both are overwritten here.
  Bytes node = IntNode(0);
  WriteLe32(node.data(), static_cast<uint32_t>(OP_FLOAT));
  WriteLe32(node.data() + 4, bits);
  return node;
}

Bytes DoubleBitsNode(uint64_t bits) {
  // A double node is 12 bytes: the opcode, then the low 32 bits of the value, then the high 32
  // bits, so the 64-bit pattern is stored little-endian.
  Bytes node(12);
  WriteLe32(node.data(), static_cast<uint32_t>(OP_DOUBLE));
  WriteLe32(node.data() + 4, static_cast<uint32_t>(bits));
  WriteLe32(node.data() + 8, static_cast<uint32_t>(bits >> 32));
  return node;
}

// The rule's code is compared byte for byte with a fixed sequence. Any change to how operations,
// operand counts or signature references are laid out fails here first.
TEST(Compiler, TheExampleRuleGivesTheDocumentedBytes) {
  const lang::LibraryImage image = testing::BuildImage(
      "signature 17 found = \"abcd\"; signature 42 absent = \"efgh\";\n"
      "rule 1 x reportable = found and not absent;");
  ASSERT_EQ(image.records.rules.size(), 1u);
  const Bytes expected = {0x26, 0x00, 0x00, 0x00, 0x02, 0xFE, 0xFF, 0xFF, 0xFF,
                          0x11, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01,
                          0xFE, 0xFF, 0xFF, 0xFF, 0x2A, 0x00, 0x00, 0x00};
  EXPECT_EQ(image.records.rules[0].code, expected);
}

struct CodeCase {
  const char* expression;
  Bytes code;
};

// Every opcode, each constant form, and the grouping rules. The test below
// checks that the table reaches every opcode.
const std::vector<CodeCase>& CodeCases() {
  // The table is built once and shared by the two tests below, so a case added here is both
  // compiled and counted toward opcode coverage.
  static const std::vector<CodeCase> cases = {
      // numbers: an integer that fits 32 bits is OP_INT, anything else OP_DOUBLE
      {"5", IntNode(5)},
      {"0x10", IntNode(16)},
      {"-2147483648", IntNode(std::numeric_limits<int32_t>::min())},
      {"2147483647", IntNode(std::numeric_limits<int32_t>::max())},
      {"2147483648", DoubleNode(2147483648.0)},
      {"-2147483649", DoubleNode(-2147483649.0)},
      {"5.0", DoubleNode(5.0)},
      {"2.5", DoubleNode(2.5)},
      {"1e3", DoubleNode(1000.0)},
      {"-0.0", DoubleNode(-0.0)},
      {"- - 5", IntNode(5)},
      {"-(7)", IntNode(-7)},
      // constant forms
      {"true", BoolNode(1)},
      {"false", BoolNode(0)},
      {"bool(7)", BoolNode(7)},
      {"float(0.1)", FloatNode(0.1f)},
      {"float(-inf)", FloatNode(-std::numeric_limits<float>::infinity())},
      {"float(bits 0x7FC00001)", FloatBitsNode(0x7FC00001)},
      {"double(5)", DoubleNode(5.0)},
      {"double(nan)", DoubleBitsNode(0x7FF8000000000000u)},
      {"double(bits 0xFFF0000000000001)", DoubleBitsNode(0xFFF0000000000001u)},
      // references
      {"a", kA},
      {"sig(17)", SigNode(17)},
      {"x", RuleNode(9)},
      {"rule(4294967295)", RuleNode(0xFFFFFFFF)},
      // every counted operation
      {"a + b + c", CountedNode(OP_ADD, {kA, kB, kC})},
      {"a - b - c", CountedNode(OP_SUB, {kA, kB, kC})},
      {"a * b", CountedNode(OP_MUL, {kA, kB})},
      {"a / b / 2", CountedNode(OP_DIV, {kA, kB, IntNode(2)})},
      {"2 ^ 3 ^ 2", CountedNode(OP_POW, {IntNode(2), IntNode(3), IntNode(2)})},
      {"root(27, 3)", CountedNode(OP_ROOT, {IntNode(27), IntNode(3)})},
      {"a and b and c", CountedNode(OP_AND, {kA, kB, kC})},
      {"a or b", CountedNode(OP_OR, {kA, kB})},
      {"not a", CountedNode(OP_NOT, {kA})},
      {"a xor b xor c", CountedNode(OP_XOR, {kA, kB, kC})},
      {"max(a, b, 0.5)", CountedNode(OP_MAX, {kA, kB, DoubleNode(0.5)})},
      {"min()", CountedNode(OP_MIN, {})},
      {"a > b", CountedNode(OP_GT, {kA, kB})},
      {"a >= b", CountedNode(OP_GE, {kA, kB})},
      {"a == b", CountedNode(OP_EQ, {kA, kB})},
      {"a <= b", CountedNode(OP_LE, {kA, kB})},
      {"a < b", CountedNode(OP_LT, {kA, kB})},
      // raw operations: any count, unlisted opcodes
      {"op(add, a)", CountedNode(OP_ADD, {kA})},
      {"op(gt, a, b, c)", CountedNode(OP_GT, {kA, kB, kC})},
      {"op(not)", CountedNode(OP_NOT, {})},
      {"op(7, 1, 2)", CountedNode(7, {IntNode(1), IntNode(2)})},
      {"op(-3)", CountedNode(-3, {})},
      {"op(-2147483648, a)", CountedNode(std::numeric_limits<int32_t>::min(), {kA})},
      // grouping
      {"a - b + c", CountedNode(OP_ADD, {CountedNode(OP_SUB, {kA, kB}), kC})},
      {"a + (b + c)", CountedNode(OP_ADD, {kA, CountedNode(OP_ADD, {kB, kC})})},
      {"(a + b) + c", CountedNode(OP_ADD, {CountedNode(OP_ADD, {kA, kB}), kC})},
      {"1 + 2 * 3",
       CountedNode(OP_ADD, {IntNode(1), CountedNode(OP_MUL, {IntNode(2), IntNode(3)})})},
      {"-2 ^ 2", CountedNode(OP_SUB, {IntNode(0), CountedNode(OP_POW, {IntNode(2), IntNode(2)})})},
      {"(-2) ^ 2", CountedNode(OP_POW, {IntNode(-2), IntNode(2)})},
      {"2 ^ -1", CountedNode(OP_POW, {IntNode(2), IntNode(-1)})},
      {"-a", CountedNode(OP_SUB, {IntNode(0), kA})},
      {"a * -b", CountedNode(OP_MUL, {kA, CountedNode(OP_SUB, {IntNode(0), kB})})},
      {"not a > b", CountedNode(OP_NOT, {CountedNode(OP_GT, {kA, kB})})},
      {"not not a", CountedNode(OP_NOT, {CountedNode(OP_NOT, {kA})})},
      {"a or b and c", CountedNode(OP_OR, {kA, CountedNode(OP_AND, {kB, kC})})},
      {"a xor b or c", CountedNode(OP_OR, {CountedNode(OP_XOR, {kA, kB}), kC})},
      {"a and b xor c", CountedNode(OP_XOR, {CountedNode(OP_AND, {kA, kB}), kC})},
      {"a + b > 1 and c",
       CountedNode(OP_AND, {CountedNode(OP_GT, {CountedNode(OP_ADD, {kA, kB}), IntNode(1)}), kC})},
  };
  return cases;
}

// Worked examples from the table: 2147483648 is one past INT32_MAX, so it becomes a double. "- -
// 5" and "-(7)" fold into integer constants, while "-a" has nothing to fold and becomes 0 - a. "-2
// ^ 2" is 0 - (2 ^ 2) because the power binds tighter than the sign. A run of one operator makes
// one counted node, while a change of operator, as in a - b + c, nests the part before it.
TEST(Compiler, EveryFormGivesItsBytecode) {
  for (const CodeCase& c : CodeCases()) {
    EXPECT_EQ(CodeOf(c.expression), c.code) << c.expression;
  }
}

// Each expected code is decoded back into a tree and walked, so the check covers the opcodes of
// nested children and not only those of the roots.
TEST(Compiler, EveryOpcodeIsReachable) {
  std::set<int32_t> reached;
  for (const CodeCase& c : CodeCases()) {
    size_t end = 0;
    const std::optional<lang::Node> node = lang::DecodeNode(c.code, &end);
    ASSERT_TRUE(node.has_value()) << c.expression;
    // The pending stack holds pointers into node and its children. These stay in place because
    // nothing is added to the tree during the walk.
    std::vector<const lang::Node*> pending = {&*node};
    while (!pending.empty()) {
      const lang::Node* n = pending.back();
      pending.pop_back();
      reached.insert(n->opcode);
      for (const lang::Node& child : n->children) pending.push_back(&child);
    }
  }
  for (int32_t opcode : {OP_INT, OP_BOOL, OP_FLOAT, OP_DOUBLE, OP_RULE, OP_SIG}) {
    EXPECT_TRUE(reached.count(opcode)) << opcode;
  }
  // The loop treats every opcode from OP_ADD to OP_LT as one contiguous range of values.
  for (int32_t opcode = OP_ADD; opcode <= OP_LT; ++opcode)
    EXPECT_TRUE(reached.count(opcode)) << opcode;
  // 7 appears only through op(7, 1, 2), the case for an opcode without a name.
  EXPECT_TRUE(reached.count(7)) << "an unlisted opcode";
}

TEST(Compiler, AnOperationTakesUpTo255Operands) {
  // "1" followed by 254 copies of " + 1" makes 255 operands in a single addition.
  std::string sum = "1";
  for (int i = 1; i < 255; ++i) sum += " + 1";
  const Bytes code = CodeOf(sum);
  ASSERT_GE(code.size(), 5u);
  // The byte after the 4-byte opcode holds the operand count, so 255 is the most it can store. One
  // more operand makes the compile fail.
  EXPECT_EQ(code[4], 255);
  EXPECT_FALSE(testing::CompileText("rule 1 r = " + sum + " + 1;").library.has_value());
}

// The pattern joins three pieces into one run of bytes, in source order: a string whose escapes
// stand for quote, backslash, newline, carriage return, tab, NUL and byte 0xFF, then a byte block,
// then a second string.
TEST(Compiler, RecordsCarryFlagsNamesAndReservedFields) {
  const lang::LibraryImage image = testing::BuildImage(
      "signature 5 s exact-case utf16 flags 0x100 reserved1 7 reserved2 0xFFFFFFFF aux {01 02} "
      "= \"ab\\\"\\\\\\n\\r\\t\\0\\xFF\" {4D 5A} \"c\";\n"
      "signature 3 = \"\";\n"
      "rule 8 named reportable = s;\n"
      "rule 2 named2 \"Stored Name\" flags 0x80000000 = 1;\n"
      "rule 2 \"\" duplicate-id = 1;\n"
      "rule 4 raw code {FF FF};\n"
      "rule 6 tailed = 1 tail {AA BB};\n");
  ASSERT_EQ(image.records.signatures.size(), 2u);
  const SignatureSource& s = image.records.signatures[0];
  EXPECT_EQ(s.id, 5u);
  // exact-case and utf16 set their own flag bits, and the explicit flags value is ORed onto them.
  EXPECT_EQ(s.flags, SIG_FLAG_MATCH_CASE | SIG_FLAG_UTF16 | 0x100);
  EXPECT_EQ(s.reserved1, 7u);
  EXPECT_EQ(s.reserved2, 0xFFFFFFFFu);
  EXPECT_EQ(s.aux, (Bytes{1, 2}));
  EXPECT_EQ(s.pattern, (Bytes{'a', 'b', '"', '\\', '\n', '\r', '\t', 0, 0xFF, 0x4D, 0x5A, 'c'}));
  EXPECT_EQ(image.records.signatures[1].id, 3u);  // stored in source order, not by id
  EXPECT_TRUE(image.records.signatures[1].pattern.empty());

  // There are five rules. The second rule with id 2 is accepted only because it says duplicate-id.
  ASSERT_EQ(image.records.rules.size(), 5u);
  // Stored names are bytes, so they are turned into strings for the comparisons.
  const auto name = [&](size_t i) {
    return std::string(image.records.rules[i].name.begin(), image.records.rules[i].name.end());
  };
  EXPECT_EQ(name(0), "named");  // the stored name defaults to the reference name
  EXPECT_EQ(image.records.rules[0].flags, RULE_FLAG_REPORTABLE);
  EXPECT_EQ(name(1), "Stored Name");
  EXPECT_EQ(image.records.rules[1].flags, 0x80000000u);
  EXPECT_EQ(name(2), "");
  // Raw code is stored exactly as given, even though FF FF is not a whole node.
  EXPECT_EQ(image.records.rules[3].code, (Bytes{0xFF, 0xFF}));
  // A tail is appended after the compiled expression.
  EXPECT_EQ(image.records.rules[4].code, testing::Concat({IntNode(1), Bytes{0xAA, 0xBB}}));
}

TEST(Compiler, FilesAreStoredInOrderAndShareTheirNames) {
  // The first file's rule uses later, which is defined only in the second file, and later uses a
  // signature from the first file. Names therefore resolve across all files whatever their order.
  const std::vector<std::string> texts = {
      "signature 2 second_file_user = \"bbbb\"; rule 1 first = later;",
      "rule 3 later = second_file_user; signature 1 s = \"aaaa\"; rule 4 uses = s;",
  };
  const lang::CompileResult result = testing::CompileTexts(texts);
  ASSERT_TRUE(result.library) << testing::Describe(result, texts);
  LibraryDiagnosis why;
  const auto image = lang::ReadLibraryImage(*result.library, &why);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->records.signatures.size(), 2u);
  // Signatures keep the order of files and then of statements, not the order of ids: 2 comes
  // before 1.
  EXPECT_EQ(image->records.signatures[0].id, 2u);
  EXPECT_EQ(image->records.signatures[1].id, 1u);
  ASSERT_EQ(image->records.rules.size(), 3u);
  // first = later compiles to a reference to rule id 3, and later compiles to a reference to
  // signature id 2.
  EXPECT_EQ(image->records.rules[0].code, RuleNode(3));
  EXPECT_EQ(image->records.rules[1].code, SigNode(2));
}

TEST(Compiler, BuildTimeComesFromTheSourceThenTheEnvironmentThenNow) {
  const std::string plain = "signature 1 s = \"abcd\"; rule 1 r reportable = s;";
  // The lambda returns 0 when the compile fails, so the checks below then fail on the value.
  const auto buildTime = [](const std::string& text, const lang::CompileOptions& options) {
    const lang::CompileResult result = testing::CompileTexts({text}, options);
    if (!result.library) return uint64_t{0};
    LibraryDiagnosis why;
    return lang::ReadLibraryImage(*result.library, &why)->header.buildTime();
  };
  // The source's build-time wins over the environment value "5". One second after 1970 is
  // kUnixEpoch plus 10,000,000 ticks, which is 116,444,736,010,000,000.
  EXPECT_EQ(buildTime("build-time \"1970-01-01T00:00:01Z\";" + plain, testing::Options("5", 1)),
            116'444'736'010'000'000u);
  // filetime takes a raw tick count, which is used unchanged.
  EXPECT_EQ(buildTime("build-time filetime 0x123;" + plain, testing::Options()), 0x123u);
  // Without a build-time statement, the environment value of "1" second gives the same ticks as
  // the text above. With neither, the given now of 77 is used.
  EXPECT_EQ(buildTime(plain, testing::Options("1", 1)), 116'444'736'010'000'000u);
  EXPECT_EQ(buildTime(plain, testing::Options(std::nullopt, 77)), 77u);

  // An environment value that cannot be read stops the build with a single diagnostic that has no
  // source position and names the variable.
  const lang::CompileResult bad = testing::CompileTexts({plain}, testing::Options("soon"));
  EXPECT_FALSE(bad.library);
  ASSERT_EQ(bad.diagnostics.size(), 1u);
  EXPECT_FALSE(bad.diagnostics[0].located);
  EXPECT_NE(bad.diagnostics[0].message.find("SOURCE_DATE_EPOCH"), std::string::npos);
}

TEST(Compiler, HeaderAndEnvelopeSettingsLandInTheirBytes) {
  const lang::CompileResult result = testing::CompileText(
      "header-reserved1 0x11223344; header-reserved2 9; header-reserved3 {AA BB};\n"
      "envelope \"hello\";\n");
  ASSERT_TRUE(result.library);
  const Bytes& file = *result.library;
  // The envelope text lands at file offsets 16 through 20, with a NUL at offset 21.
  EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 21), "hello");
  EXPECT_EQ(file[21], 0);
  LibraryDiagnosis why;
  const auto image = lang::ReadLibraryImage(file, &why);
  ASSERT_TRUE(image) << DescribeLibraryDiagnosis(why);
  EXPECT_EQ(image->header.reserved1, 0x11223344u);
  EXPECT_EQ(image->header.reserved2, 9u);
  // reserved3 was given two bytes, and the bytes after them stay zero.
  EXPECT_EQ(image->header.reserved3[0], 0xAA);
  EXPECT_EQ(image->header.reserved3[1], 0xBB);
  EXPECT_EQ(image->header.reserved3[2], 0);
}

TEST(Compiler, EqualSourcesGiveEqualFiles) {
  std::vector<std::string> texts;
  for (const lang::SourceFile& f : testing::SampleSources()) texts.push_back(f.text);
  const lang::CompileResult first = testing::CompileTexts(texts);
  // Only "now" differs between the two compiles, so equal bytes show that the output for these
  // sources does not depend on the current time.
  const lang::CompileResult second =
      testing::CompileTexts(texts, testing::Options(std::nullopt, 1));  // a later "now"
  ASSERT_TRUE(first.library) << testing::Describe(first, texts);
  ASSERT_TRUE(second.library);
  EXPECT_EQ(*first.library, *second.library);
}

TEST(Compiler, TheBuiltLibraryLoadsAndTheEngineAgrees) {
  // The evaluator's value of a compiled expression is the value the
  // language documents.
  const struct {
    const char* expression;
    double value;
  } cases[] = {
      {"2 ^ 3 ^ 2", 64},   {"root(16, 2, 2)", 2},    {"10 - 3 - 2", 5},  {"7 / 0", 7},
      {"1.00005 == 1", 1}, {"-2 ^ 2", -4},           {"(-2) ^ 2", 4},    {"max()", -1e38},
      {"not 0.00009", 1},  {"1 + 2 * 3 - 4 / 2", 5}, {"op(7, 1, 2)", 0}, {"2 > 1 and 3 >= 3", 1},
  };
  // Worked values: "2 ^ 3 ^ 2" gives 64, so operands combine left to right as (2^3)^2 and not 2^9.
  // "7 / 0" leaves the 7 unchanged. "1.00005 == 1" counts as equal, and "not 0.00009" gives 1. An
  // empty max gives -1e38, and an unknown opcode gives 0.
  for (const auto& c : cases) {
    const Bytes code = CodeOf(c.expression);
    // The null arguments work only because no case refers to a signature or a rule.
    const double value =
        EvaluateNode(nullptr, code.data(), static_cast<uint32_t>(code.size()), nullptr);
    EXPECT_DOUBLE_EQ(value, c.value) << c.expression;
  }
}

}  // namespace
}  // namespace vorbask
