// The names file: what a build records, its text, what the reader refuses,
// and dump --source with names building back the library and the names.
#include "lang/source_names.h"

#include <gtest/gtest.h>

#include "lang/source_writer.h"
#include "lang_fixtures.h"

namespace vorbask {
namespace {

using lang::RecordName;
using lang::SourceNames;

// Signature names, a rule whose name differs from its stored name, one
// without a name whose stored name is another record's name, one stored
// without a name, and a shared id.
constexpr char kNamedSource[] =
    "build-time \"2026-01-01\";\n"
    "signature 1 head exact-case = \"HEAD-MARK\";\n"
    "signature 2 = \"unnamed-pattern\";\n"
    "signature 3 tail = \"TAIL-MARK\";\n"
    "signature 3 other_tail duplicate-id = \"OTHER-TAIL\";\n"
    "rule 1 both \"Test.Both\" reportable = head and tail and sig(2);\n"
    "rule 2 \"head\" reportable = both or rule(3);\n"
    "rule 3 quiet \"\" = head;\n";

// Copies the string byte for byte, so a case built with an explicit length, such as the one
// holding a zero byte, reaches the decoder whole.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Turns encoded bytes back into a string, so the encoding can be compared with the expected text
// and printed when it differs.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Joins times copies of text; zero or a negative count gives an empty string. Below, "0f" plus 31
// copies of "a5" spells the 32-byte digest as 64 lowercase hex digits.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Each RecordName holds a position in the stored table, not an id. Signature 2 has no name, so
// position 1 is left out. The two signatures sharing id 3 keep positions 2 and 3. Rule 2's quoted
// "head" is its stored name, not a source name, so it is left out too.
TEST(SourceNames, TheBuildNamesEachRecordInStoredOrder) {
  const lang::CompileResult built = testing::CompileText(kNamedSource);
  ASSERT_TRUE(built.library && built.names) << testing::Describe(built, {kNamedSource});
  const SourceNames& names = *built.names;
  // The names file is tied to one library by its byte size and SHA-256 digest.
  EXPECT_EQ(names.librarySize, built.library->size());
  EXPECT_EQ(names.libraryDigest, Sha256(built.library->data(), built.library->size()));
  EXPECT_EQ(names.signatures,
            (std::vector<RecordName>{{0, "head"}, {2, "tail"}, {3, "other_tail"}}));
  EXPECT_EQ(names.rules, (std::vector<RecordName>{{0, "both"}, {2, "quiet"}}));
}

// The text is a version line, then a library line with the size and digest in lowercase hex, then
// every signature line before any rule line. A leading 0x0F shows that the leading zero digit is
// written. Index 4294967295 shows that the full 32-bit range is written and read.
TEST(SourceNames, TextReadsBackAsWritten) {
  SourceNames names;
  names.librarySize = 440;
  names.libraryDigest.fill(0xA5);
  names.libraryDigest[0] = 0x0F;
  names.signatures = {{0, "test_head"}, {7, "Trojan.Generic.7"}};
  names.rules = {{4294967295u, "_last"}};
  const Bytes text = lang::EncodeSourceNames(names);
  EXPECT_EQ(AsText(text),
            "vorbask-names 1\n"
            "library 440 0f" +
                Repeated("a5", 31) +
                "\n"
                "signature 0 test_head\n"
                "signature 7 Trojan.Generic.7\n"
                "rule 4294967295 _last\n")
      << AsText(text);
  std::string why;
  EXPECT_EQ(lang::DecodeSourceNames(text, &why), names) << why;
  // A default value has size 0, a zero digest and no record lines, and it must also read back
  // equal.
  const SourceNames empty{};
  EXPECT_EQ(lang::DecodeSourceNames(lang::EncodeSourceNames(empty), &why), empty) << why;
}

// Line numbers in the messages count from 1. Uppercase hex, 63 digits, a negative size, an index
// above 4294967295, leading zeros, repeated or falling indexes, a signature after a rule, doubled
// or reserved names, extra spaces and blank lines are all refused. Bytes that cannot be printed
// are shown as \xNN in the message.
TEST(SourceNames, DamagedFilesAreRefusedWithTheLineAtFault) {
  const std::string head = "vorbask-names 1\nlibrary 440 " + std::string(64, 'e') + "\n";
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "it is empty"},
      {"vorbask-names 1\n", "line 2: expected 'library SIZE SHA256', found the end"},
      {head + "signature 0 a", "line 3: the line is cut short"},
      {"VORBASK-NAMES 1\n", "line 1: not a vorbask names file"},
      {"vorbask-names 2\n", "line 1: version 2; this vorbask reads version 1"},
      {"vorbask-names 01\n", "line 1: version 01;"},
      {"vorbask-names 1\r\n", "line 1: version 1\\x0D;"},
      {"vorbask-names 1\nlibrary 440 " + std::string(63, 'e') + "\n", "line 2: expected 'library"},
      {"vorbask-names 1\nlibrary 440 " + std::string(64, 'E') + "\n", "line 2: expected 'library"},
      {"vorbask-names 1\nlibrary -1 " + std::string(64, 'e') + "\n", "line 2: expected 'library"},
      {head + "signature 4294967296 a\n", "line 3: the index is not a number"},
      {head + "signature 00 a\n", "line 3: the index is not a number"},
      {head + "signature 2 a\nsignature 2 b\n", "line 4: the signature indexes do not ascend"},
      {head + "rule 5 a\nrule 4 c\n", "line 4: the rule indexes do not ascend"},
      // Written in one order only, so that what is read encodes to the same bytes.
      {head + "rule 5 a\nsignature 1 b\n", "line 4: a signature line follows a rule line"},
      {head + "signature 1 a\nrule 0 a\n", "line 4: the name 'a' is given twice"},
      {head + "signature 1 rule\n", "line 3: 'rule' is not a name"},
      {head + "signature 1 9lives\n", "line 3: '9lives' is not a name"},
      {head + "signature 1 \x1B[2Jx\n", "line 3: '\\x1B[2Jx' is not a name"},
      {head + "signature 1 a b\n", "line 3: expected 'signature INDEX NAME'"},
      {head + "signature 1  a\n", "line 3: expected 'signature INDEX NAME'"},
      {head + "\n", "line 3: expected 'signature INDEX NAME'"},
      {head + "pattern 1 a\n", "line 3: expected 'signature INDEX NAME'"},
      {head + std::string("signature 1 a\0b\n", 16), "line 3: 'a\\x00b' is not a name"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(lang::DecodeSourceNames(Text(c.text), &why).has_value()) << c.text;
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.text;
  }
  std::string why;
  // The size limit is checked before any line is read: one byte over the limit is refused even
  // though every byte is a newline.
  const Bytes huge(lang::kMaxNamesFileSize + 1, '\n');
  EXPECT_FALSE(lang::DecodeSourceNames(huge, &why).has_value());
  EXPECT_EQ(why, "it is larger than 67108864 bytes");
}

// NamesForLibrary spreads the names over every stored record, with an empty string where a record
// has no name. The 4 and 3 are the library's signature and rule counts.
TEST(SourceNames, NamesBelongToTheBytesTheyWereWrittenFor) {
  const lang::CompileResult built = testing::CompileText(kNamedSource);
  ASSERT_TRUE(built.library && built.names);
  const Bytes& library = *built.library;
  std::string why;
  const std::optional<lang::StoredNames> stored =
      lang::NamesForLibrary(*built.names, library, 4, 3, &why);
  ASSERT_TRUE(stored) << why;
  EXPECT_EQ(stored->signatures, (std::vector<std::string>{"head", "", "tail", "other_tail"}));
  EXPECT_EQ(stored->rules, (std::vector<std::string>{"both", "", "quiet"}));

  // Flipping one bit of the last byte keeps the size but changes the digest.
  Bytes changed = library;
  changed.back() ^= 1;
  EXPECT_FALSE(lang::NamesForLibrary(*built.names, changed, 4, 3, &why));
  EXPECT_EQ(why, "it was written for another build of the library");
  // One appended byte changes the size, so this library is refused as well.
  Bytes longer = library;
  longer.push_back(0);
  EXPECT_FALSE(lang::NamesForLibrary(*built.names, longer, 4, 3, &why));
  // Names of records beyond the library's own (a file made by hand for
  // these bytes) are refused, not read past the table.
  EXPECT_FALSE(lang::NamesForLibrary(*built.names, library, 3, 3, &why));
  // A count of 3 makes position 3, which holds other_tail, out of range.
  EXPECT_EQ(why, "it names signature 3 of a library with 3");
}

// The empty string selects the sample sources instead of kNamedSource. Each library is read, given
// its names, written out as source and compiled again, and the library bytes and the names must
// both come back equal.
TEST(SourceNames, DumpedSourceBuildsBackTheLibraryAndItsNames) {
  for (const std::string& text : {std::string(kNamedSource), std::string()}) {
    const std::vector<lang::SourceFile> files =
        text.empty() ? testing::SampleSources() : std::vector<lang::SourceFile>{{"a.vrs", text}};
    const lang::CompileResult built = lang::CompileLibrary(files, testing::Options());
    ASSERT_TRUE(built.library && built.names);
    LibraryDiagnosis diagnosis;
    const std::optional<lang::LibraryImage> image =
        lang::ReadLibraryImage(*built.library, &diagnosis);
    ASSERT_TRUE(image);
    std::string why;
    const std::optional<lang::StoredNames> names = lang::NamesForLibrary(
        *built.names, *built.library, image->header.signatureCount, image->header.ruleCount, &why);
    ASSERT_TRUE(names) << why;
    const std::optional<std::string> source = lang::WriteLibrarySource(*image, &*names);
    ASSERT_TRUE(source);
    const lang::CompileResult rebuilt = testing::CompileText(*source);
    // These compare the optional values, so a failed rebuild also counts as a mismatch.
    EXPECT_EQ(rebuilt.library, built.library) << *source;
    EXPECT_EQ(rebuilt.names, built.names) << *source;
    if (!text.empty()) {
      EXPECT_NE(source->find("signature 1 head exact-case"), std::string::npos) << *source;
      // The shared id 3 is written as sig(3) rather than either of its two names. The rule(3)
      // reference comes back as its name, quiet.
      EXPECT_NE(source->find("rule 1 both \"Test.Both\" reportable = head and sig(3) and sig(2)"),
                std::string::npos)
          << *source;
      EXPECT_NE(source->find("rule 2 \"head\" reportable = both or quiet"), std::string::npos)
          << *source;
      EXPECT_NE(source->find("rule 3 quiet \"\" = head"), std::string::npos) << *source;
    }
  }
}

}  // namespace
}  // namespace vorbask
