// The record codec: what it writes it reads back, and a section cut at any
// byte yields the records that lie wholly before the cut and then a failure,
// without a read past the cut (the section is copied to a buffer of exactly
// the cut length, so the sanitizers see any overrun).
#include "library/records.h"

#include <gtest/gtest.h>

#include "library/writer.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::ToBytes;

const std::vector<SignatureSource> kSignatures = {
    {.id = 7,
     .flags = 6,
     .reserved1 = 0xA1,
     .reserved2 = 0xB2,
     .pattern = ToBytes("abc"),
     .aux = ToBytes("xy")},
    {.id = 0xFFFFFFFF, .pattern = {}, .aux = {}},
    {.id = 9, .pattern = ToBytes("z"), .aux = {}},
};
const std::vector<RuleSource> kRules = {
    {.id = 1, .flags = 1, .name = ToBytes("first"), .code = {0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}},
    {.id = 2, .name = {}, .code = {}},
    {.id = 3, .name = ToBytes("n"), .code = {1}},
};

// Reads records of one kind from the first `cut` bytes of section until one
// fails; the records read and where each one ended.
template <typename View, typename Source>
std::vector<Source> ReadUpTo(const Bytes& section, size_t cut, std::vector<uint32_t>* ends) {
  const Bytes prefix(section.begin(), section.begin() + static_cast<ptrdiff_t>(cut));
  RecordReader reader(prefix.data(), static_cast<uint32_t>(prefix.size()));
  std::vector<Source> read;
  View stored;
  while (read.size() < 4 && reader.Read(&stored)) {
    read.push_back(SourceOf(stored));
    ends->push_back(reader.offset());
  }
  return read;
}

template <typename View, typename Source>
void CheckEveryCut(const std::vector<Source>& records, const Bytes& section) {
  std::vector<uint32_t> recordEnds;
  ASSERT_EQ((ReadUpTo<View, Source>(section, section.size(), &recordEnds)), records);
  ASSERT_EQ(recordEnds.back(), section.size());
  for (size_t cut = 0; cut <= section.size(); ++cut) {
    size_t whole = 0;
    while (whole < recordEnds.size() && recordEnds[whole] <= cut) ++whole;
    std::vector<uint32_t> ends;
    const std::vector<Source> read = ReadUpTo<View, Source>(section, cut, &ends);
    EXPECT_EQ(read, std::vector<Source>(records.begin(), records.begin() + whole)) << "cut " << cut;
    EXPECT_EQ(ends, std::vector<uint32_t>(recordEnds.begin(), recordEnds.begin() + whole));
  }
}

TEST(Records, SignatureSectionReadsBackAndFailsAtEveryCut) {
  const Bytes section = EncodeSignatureSection(kSignatures);
  EXPECT_EQ(section.size(), 3 * kSignatureRecordFixedSize + 3 + 2 + 1);
  CheckEveryCut<SignatureRecordView>(kSignatures, section);
}

TEST(Records, RuleSectionReadsBackAndFailsAtEveryCut) {
  const Bytes section = EncodeRuleSection(kRules);
  EXPECT_EQ(section.size(), 3 * kRuleRecordFixedSize + 5 + 8 + 1 + 1);
  CheckEveryCut<RuleRecordView>(kRules, section);
}

TEST(Records, LengthsNearTwoToThe32DoNotWrapTheBoundsCheck) {
  Bytes section = EncodeSignatureSection({{.id = 1, .pattern = ToBytes("ab"), .aux = {}}});
  WriteLe32(section.data() + 12, 2);           // patternLength
  WriteLe32(section.data() + 16, 0xFFFFFFFF);  // auxLength: 2 + this wraps in 32 bits
  RecordReader signatures(section.data(), static_cast<uint32_t>(section.size()));
  SignatureRecordView signature;
  EXPECT_FALSE(signatures.Read(&signature));

  Bytes rules = EncodeRuleSection({{.id = 1, .name = {}, .code = {}}});
  WriteLe32(rules.data() + 8, 0xFFFFFFFE);  // nameLength: + 4 for codeLength wraps
  RecordReader reader(rules.data(), static_cast<uint32_t>(rules.size()));
  RuleRecordView rule;
  EXPECT_FALSE(reader.Read(&rule));
}

}  // namespace
}  // namespace vorbask
