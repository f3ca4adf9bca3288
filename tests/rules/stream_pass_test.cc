// The engine's pass over a stream against its pass over the whole buffer.
// Random libraries (fixed seed) of each kind in the table below, with rules
// that count, combine and refer to signatures; random buffers with the
// signatures planted in both forms and in other case, and across every
// junction of the pieces; each buffer cut in pieces of one byte, around the
// longest pattern, at random and large (tests/support/stream_pieces.h).
// The stream must find every occurrence that the whole-buffer pass finds,
// once, at the same position, and give the same count and the same fired
// rules with the same values, in the same order. Then 64-bit positions, the
// errors, and a pass fed no bytes at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/format.h"
#include "library/signature_library.h"
#include "library/writer.h"
#include "matcher/pattern_index.h"
#include "rules/opcodes.h"
#include "rules/scan_engine.h"
#include "support/fixed_random.h"
#include "support/library_files.h"
#include "support/stream_pieces.h"

namespace vorbask {
namespace {

using Random = testing::FixedRandom;
using testing::Pieces;

// What a pass gives: the fired rules in order and the hits as a set.
struct Outcome {
  int32_t fired = 0;
  std::vector<std::pair<int32_t, double>> rules;
  std::vector<std::tuple<int64_t, int32_t, PatternForm>> hits;  // sorted
};

void RecordHit(const SignatureHit& hit, void* user) {
  static_cast<Outcome*>(user)->hits.emplace_back(hit.position, hit.signature, hit.form);
}

void TakeRules(const ScanEngine& engine, int32_t fired, Outcome* outcome) {
  outcome->fired = fired;
  ScanEngineForEachFiredRule(
      engine, [&](int32_t index, double value) { outcome->rules.emplace_back(index, value); });
  std::sort(outcome->hits.begin(), outcome->hits.end());
}

Outcome WholePass(ScanEngine* engine, const Bytes& buffer) {
  Outcome outcome;
  const int32_t fired = ScanEngineRunPass(
      engine, buffer.data(), static_cast<uint32_t>(buffer.size()), RecordHit, &outcome);
  TakeRules(*engine, fired, &outcome);
  return outcome;
}

Outcome StreamPass(ScanEngine* engine, const Bytes& buffer, const std::vector<size_t>& lengths) {
  Outcome outcome;
  ScanEngineBeginPass(engine);
  size_t fed = 0;
  for (const size_t length : lengths) {
    EXPECT_EQ(ScanEngineFeed(engine, buffer.data() + fed, length, RecordHit, &outcome), 0);
    fed += length;
  }
  TakeRules(*engine, ScanEngineFinishPass(engine), &outcome);
  return outcome;
}

// A kind of library.
struct LibraryKind {
  const char* what;
  uint32_t signatures;
  uint32_t shortest, longest;  // pattern lengths
  uint32_t caselessPercent;
  uint32_t utf16Percent;
  std::optional<LongScan> forcedScan;
};

const LibraryKind kKinds[] = {
    {"one- and two-byte patterns", 6, 1, 2, 50, 0, std::nullopt},
    {"mixed lengths, exact case", 12, 1, 12, 0, 0, std::nullopt},
    {"caseless", 12, 3, 40, 100, 0, std::nullopt},
    {"longer than the window of the long search", 6, 250, 300, 50, 0, std::nullopt},
    {"UTF-16 forms", 12, 2, 30, 50, 100, std::nullopt},
    {"window filter", 200, 3, 48, 50, 20, LongScan::kWindow},
    {"bucket filter", 200, 3, 48, 50, 20, LongScan::kBuckets},
    {"hash filter", 200, 3, 48, 50, 20, LongScan::kHash},
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // Signatures of `kind`; rules that add, combine and count them, some of
  // them referring to other rules.
  ContainerSource Library(const LibraryKind& kind) {
    ContainerSource source;
    for (uint32_t i = 0; i < kind.signatures; ++i) {
      const bool utf16 = random_.Chance(kind.utf16Percent);
      std::string pattern;
      const uint32_t length = random_.Between(kind.shortest, kind.longest);
      for (uint32_t k = 0; k < length; ++k) pattern.push_back(static_cast<char>(Byte(utf16)));
      uint32_t flags = random_.Chance(kind.caselessPercent) ? 0 : SIG_FLAG_MATCH_CASE;
      if (utf16) flags |= SIG_FLAG_UTF16;
      source.signatures.push_back(testing::Signature(i + 1, pattern, flags));
    }
    static const int32_t kOpcodes[] = {OP_ADD, OP_OR, OP_AND, OP_MAX};
    const uint32_t rules = random_.Between(1, 12);
    for (uint32_t r = 0; r < rules; ++r) {
      Bytes sum = testing::CountedHeader(OP_ADD, 3);
      for (int k = 0; k < 3; ++k) {
        const Bytes node = random_.Chance(15) && r + 1 < rules
                               ? testing::RuleNode(random_.Between(r + 2, rules))
                               : testing::SigNode(random_.Between(1, kind.signatures));
        sum.insert(sum.end(), node.begin(), node.end());
      }
      const Bytes code =
          random_.Chance(50)
              ? testing::CountedNode(OP_GT, {sum, testing::IntNode(1)})
              : testing::CountedNode(kOpcodes[random_.Below(4)], {sum, testing::SigNode(1)});
      source.rules.push_back(testing::Rule(r + 1, "rule" + std::to_string(r), code));
    }
    return source;
  }

  // Random bytes with the signatures planted in the forms they are searched
  // in, some in other case.
  Bytes Buffer(const std::vector<Bytes>& occurrences, uint32_t length) {
    Bytes buffer(length);
    for (uint8_t& b : buffer) b = Byte(random_.Chance(50));
    for (uint32_t plants = random_.Below(12); plants > 0; --plants) {
      Bytes occurrence = random_.Pick(occurrences);
      if (occurrence.size() > buffer.size()) continue;
      for (uint8_t& b : occurrence) b = random_.Chance(20) ? SwapCase(b) : b;
      const auto room = static_cast<uint32_t>(buffer.size() - occurrence.size());
      std::copy(occurrence.begin(), occurrence.end(), buffer.begin() + random_.Below(room + 1));
    }
    return buffer;
  }

  Random& random() { return random_; }

 private:
  // A pattern of the UTF-16 form keeps to letters, which every code page
  // maps alike; the others take any byte, often letters.
  uint8_t Byte(bool letters) {
    if (letters || random_.Chance(50)) return static_cast<uint8_t>('a' + random_.Below(6));
    return static_cast<uint8_t>(random_.Below(256));
  }

  static uint8_t SwapCase(uint8_t b) {
    if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
    if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 32);
    return b;
  }

  Random random_;
};

// The bytes of each signature's forms.
std::vector<Bytes> Occurrences(const SignatureLibrary& library) {
  std::vector<Bytes> occurrences;
  for (const SignatureRecord& s : library.signatures) {
    const Bytes bytes(library.Pattern(s), library.Pattern(s) + s.patternLength);
    occurrences.push_back(bytes);
    if ((s.flags & SIG_FLAG_UTF16) == 0) continue;
    Bytes wide;
    for (const uint8_t b : bytes) wide.insert(wide.end(), {b, 0});
    occurrences.push_back(wide);
  }
  return occurrences;
}

std::string Differs(const Outcome& whole, const Outcome& stream) {
  if (whole.hits != stream.hits) {
    return std::to_string(stream.hits.size()) + " hits for " + std::to_string(whole.hits.size());
  }
  if (whole.fired != stream.fired || whole.rules != stream.rules) {
    return std::to_string(stream.fired) + " rules fired for " + std::to_string(whole.fired);
  }
  return "";
}

TEST(StreamPass, GivesTheWholeBuffersHitsAndDetections) {
  constexpr int kLibrariesPerKind = 3;
  constexpr uint32_t kOneByteLength = 300;  // a feed per byte: kept short
  Generator generator(20261215);
  for (const LibraryKind& kind : kKinds) {
    for (int n = 0; n < kLibrariesPerKind; ++n) {
      const Bytes container = BuildContainer(generator.Library(kind));
      const SignatureLibraryPtr library =
          SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
      ASSERT_NE(library, nullptr) << kind.what;
      const ScanEnginePtr engine = ScanEngineCreate(library.get());
      ASSERT_NE(engine, nullptr) << kind.what;
      if (kind.forcedScan) {
        // The engine's tables are its own here, so the test may build them
        // again with the forced filter before any pass reads them.
        auto* const matcher = const_cast<PatternMatcher*>(engine->tables->matcher.get());
        PatternIndex* const index = matcher->index;
        PatternIndexForceLongScan(index, kind.forcedScan);
        ASSERT_TRUE(PatternIndexBuild(index)) << kind.what;
      }
      const std::vector<Bytes> occurrences = Occurrences(*library);
      size_t longest = 0;
      for (const Bytes& o : occurrences) longest = std::max(longest, o.size());
      for (const Pieces pieces : testing::kEveryPieces) {
        const uint32_t length = pieces == Pieces::kOneByte ? kOneByteLength
                                : pieces == Pieces::kLarge ? 60000
                                                           : generator.random().Between(1, 20000);
        Bytes buffer = generator.Buffer(occurrences, length);
        const std::vector<size_t> lengths = testing::CutLengths(
            generator.random(), pieces, buffer.size(), static_cast<uint32_t>(longest));
        testing::PlantAcrossJunctions(generator.random(), lengths, occurrences, &buffer);
        const Outcome whole = WholePass(engine.get(), buffer);
        EXPECT_EQ(Differs(whole, StreamPass(engine.get(), buffer, lengths)), "")
            << kind.what << ", library " << n << ", pieces " << testing::PiecesName(pieces);
      }
    }
  }
}

ScanEnginePtr EngineOf(const SignatureLibraryPtr& library) {
  return library == nullptr ? nullptr : ScanEngineCreate(library.get());
}

SignatureLibraryPtr TwoSignatureLibrary() {
  ContainerSource source;
  source.signatures = {testing::Signature(1, "needle", SIG_FLAG_UTF16),
                       testing::Signature(2, "zz")};
  source.rules = {
      testing::Rule(1, "needle", testing::SigNode(1)),
      testing::Rule(2, "nothing found", testing::CountedNode(OP_NOT, {testing::SigNode(2)}))};
  const Bytes container = BuildContainer(source);
  return SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
}

TEST(StreamPass, CountsPositionsBeyondFourGiB) {
  const SignatureLibraryPtr library = TwoSignatureLibrary();
  const ScanEnginePtr engine = EngineOf(library);
  ASSERT_NE(engine, nullptr);
  ScanEngineBeginPass(engine.get());
  // As if five GiB had been fed already.
  constexpr int64_t kFiveGiB = int64_t{5} << 30;
  engine->stream.consumed = kFiveGiB;
  Outcome outcome;
  const Bytes first = testing::ToBytes("..nee");
  const Bytes second = testing::ToBytes("dle.");
  ASSERT_EQ(ScanEngineFeed(engine.get(), first.data(), first.size(), RecordHit, &outcome), 0);
  ASSERT_EQ(ScanEngineFeed(engine.get(), second.data(), second.size(), RecordHit, &outcome), 0);
  EXPECT_EQ(ScanEngineFinishPass(engine.get()), 2);
  ASSERT_EQ(outcome.hits.size(), 1u);
  EXPECT_EQ(std::get<0>(outcome.hits[0]), kFiveGiB + 2);
}

TEST(StreamPass, RefusesBadArgumentsAndEvaluatesAnEmptyStream) {
  const SignatureLibraryPtr library = TwoSignatureLibrary();
  const ScanEnginePtr engine = EngineOf(library);
  ASSERT_NE(engine, nullptr);
  const uint8_t byte = 'x';
  EXPECT_EQ(ScanEngineFeed(nullptr, &byte, 1), kPassBadArgument);
  ScanEngineBeginPass(engine.get());
  EXPECT_EQ(ScanEngineFeed(engine.get(), nullptr, 1), kPassBadArgument);
  EXPECT_EQ(ScanEngineFeed(engine.get(), nullptr, 0), 0);
  EXPECT_EQ(ScanEngineFeed(engine.get(), &byte, 0), 0);
  // Nothing fed: only the rule that fires with nothing found.
  EXPECT_EQ(ScanEngineFinishPass(engine.get()), 1);
}

}  // namespace
}  // namespace vorbask
