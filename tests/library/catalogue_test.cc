// The catalogue: tables sorted by unsigned id, lookups by id, copies with
// their two trailing zero bytes, reserved words kept apart.
#include <gtest/gtest.h>

#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::Rule;
using testing::Signature;

// The container is freed when this returns, so the tests rely on the parsed library holding its
// own copies of the record bytes.
SignatureLibraryPtr Parse(const ContainerSource& source) {
  const Bytes container = BuildContainer(source);
  return SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
}

// Gives each signature the pattern "p" followed by its id and each rule the name "r" followed by
// its id, with no code. After sorting, a record's text therefore shows which id it came with. Ids
// are kept in the given order, and repeats are allowed.
ContainerSource WithIds(const std::vector<uint32_t>& signatureIds,
                        const std::vector<uint32_t>& ruleIds) {
  ContainerSource source;
  for (uint32_t id : signatureIds)
    source.signatures.push_back(Signature(id, "p" + std::to_string(id)));
  for (uint32_t id : ruleIds) source.rules.push_back(Rule(id, "r" + std::to_string(id), {}));
  return source;
}

// Lists the ids in table order, so the sort order can be compared as one vector.
template <typename Record>
std::vector<uint32_t> Ids(const std::vector<Record>& table) {
  std::vector<uint32_t> ids;
  for (const Record& r : table) ids.push_back(r.id);
  return ids;
}

// A signed comparison would put 2147483648 and 4294967295 first as negatives. Unsigned order puts
// them last.
TEST(Catalogue, TablesAreSortedByUnsignedId) {
  const auto library = WithIds({30, 10, 20}, {4294967295u, 1, 2147483648u, 2147483647u});
  const SignatureLibraryPtr lib = Parse(library);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(Ids(lib->signatures), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(Ids(lib->rules), (std::vector<uint32_t>{1, 2147483647u, 2147483648u, 4294967295u}));
  // Records travel with their ids.
  EXPECT_STREQ(reinterpret_cast<const char*>(lib->Pattern(lib->signatures[0])), "p10");
  EXPECT_STREQ(reinterpret_cast<const char*>(lib->Name(lib->rules[3])), "r4294967295");
}

// Source index 0 (id 30) sorts to position 2, and index 2 (id 20) sorts to position 1. Their
// reserved words must follow them there. Id 10 was given none and reads as zeros.
TEST(Catalogue, ReservedWordsTravelWithTheirRecords) {
  ContainerSource source = WithIds({30, 10, 20}, {});
  source.signatures[0].reserved1 = 7;  // id 30
  source.signatures[2].reserved2 = 9;  // id 20
  const SignatureLibraryPtr lib = Parse(source);
  ASSERT_NE(lib, nullptr);
  const auto words = [&](size_t i) {
    const ReservedWords w = lib->Reserved(lib->signatures[i]);
    return std::vector<uint32_t>{w.reserved1, w.reserved2};
  };
  EXPECT_EQ(words(0), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(words(1), (std::vector<uint32_t>{0, 9}));
  EXPECT_EQ(words(2), (std::vector<uint32_t>{7, 0}));
  // Two entries, one for each of the two records given reserved words here.
  EXPECT_EQ(lib->reservedWords.size(), 2u);
}

// A lookup returns the position in the sorted table, or -1. Ids 10, 20 and 30 are at 0, 1 and 2 in
// both tables, and 40 is only a rule, at 3. Ids between, below or above the present ones,
// including 0 and the maximum, are not found.
TEST(Catalogue, LookupsFindPresentIdsOnly) {
  const SignatureLibraryPtr lib = Parse(WithIds({30, 10, 20}, {10, 20, 30, 40}));
  ASSERT_NE(lib, nullptr);
  struct Lookup {
    uint32_t id;
    int32_t signature;
    int32_t rule;
  };
  const Lookup lookups[] = {{20, 1, 1},  {25, -1, -1},         {5, -1, -1}, {35, -1, -1},
                            {10, 0, 0},  {30, 2, 2},           {40, -1, 3}, {45, -1, -1},
                            {0, -1, -1}, {4294967295u, -1, -1}};
  for (const Lookup& l : lookups) {
    EXPECT_EQ(SignatureLibraryFindSignature(lib.get(), l.id), l.signature) << l.id;
    EXPECT_EQ(SignatureLibraryFindRule(lib.get(), l.id), l.rule) << l.id;
  }
}

// The sorted signatures are 1, 2147483648 and 4294967295, so the two high ids must be found at 1
// and 2 under unsigned comparison.
TEST(Catalogue, LookupsAtTheTopOfTheIdRange) {
  const SignatureLibraryPtr lib = Parse(WithIds({4294967295u, 1, 2147483648u}, {4294967295u}));
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(SignatureLibraryFindSignature(lib.get(), 2147483648u), 1);
  EXPECT_EQ(SignatureLibraryFindSignature(lib.get(), 4294967295u), 2);
  EXPECT_EQ(SignatureLibraryFindRule(lib.get(), 4294967295u), 0);
  EXPECT_EQ(SignatureLibraryFindRule(lib.get(), 4294967294u), -1);
}

// An empty container still parses, with a zero signature CRC. A null library makes every lookup
// return -1, and freeing null must not fail.
TEST(Catalogue, EmptyTablesAndNullLibrary) {
  const SignatureLibraryPtr lib = Parse(ContainerSource{});
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(lib->signatures.empty());
  EXPECT_TRUE(lib->rules.empty());
  EXPECT_EQ(lib->header.signatureCrc, 0u);
  for (uint32_t id : {0u, 1u, 4294967295u}) {
    EXPECT_EQ(SignatureLibraryFindSignature(lib.get(), id), -1);
    EXPECT_EQ(SignatureLibraryFindRule(lib.get(), id), -1);
  }
  EXPECT_EQ(SignatureLibraryFindSignature(nullptr, 1), -1);
  EXPECT_EQ(SignatureLibraryFindRule(nullptr, 1), -1);
  SignatureLibraryFree(nullptr);
}

// An empty pattern, name or code is a null pointer. A non-empty copy is followed by two zero
// bytes: the 3-byte aux has zeros at [3] and [4], and "hello" has them at [5] and [6], which lets
// EXPECT_STREQ read the name. IntNode(3) encodes to 8 bytes.
TEST(Catalogue, AbsentAndZeroTerminatedCopies) {
  ContainerSource source;
  SignatureSource withAux = Signature(1, "");
  withAux.aux = {9, 8, 7};
  source.signatures.push_back(withAux);
  source.rules.push_back(Rule(1, "", {}));
  source.rules.push_back(Rule(2, "hello", testing::IntNode(3)));
  const SignatureLibraryPtr lib = Parse(source);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->Pattern(lib->signatures[0]), nullptr);
  ASSERT_NE(lib->Aux(lib->signatures[0]), nullptr);
  EXPECT_EQ(lib->Aux(lib->signatures[0])[3], 0);
  EXPECT_EQ(lib->Aux(lib->signatures[0])[4], 0);
  EXPECT_EQ(lib->Name(lib->rules[0]), nullptr);
  EXPECT_EQ(lib->Code(lib->rules[0]), nullptr);
  ASSERT_EQ(lib->rules[1].nameLength, 5u);
  EXPECT_EQ(lib->Name(lib->rules[1])[5], 0);
  EXPECT_EQ(lib->Name(lib->rules[1])[6], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(lib->Name(lib->rules[1])), "hello");
  EXPECT_EQ(lib->rules[1].codeLength, 8u);
  EXPECT_EQ(Bytes(lib->Code(lib->rules[1]), lib->Code(lib->rules[1]) + 8), testing::IntNode(3));
}

// All three records with id 5 are kept. Which of positions 0 to 2 the lookup returns is not fixed,
// so only the range is checked.
TEST(Catalogue, SharedIdsAreAllKeptAndOneIsFound) {
  const SignatureLibraryPtr lib = Parse(WithIds({5, 5, 5}, {}));
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->signatures.size(), 3u);
  const int32_t found = SignatureLibraryFindSignature(lib.get(), 5);
  EXPECT_GE(found, 0);
  EXPECT_LT(found, 3);
}

}  // namespace
}  // namespace vorbask
