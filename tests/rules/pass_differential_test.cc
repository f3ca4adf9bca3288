// The engine's pass against the plain pass (reference_pass.h) on random
// libraries (fixed seed): rules that refer to rules, shared sub-rules, cycles
// and references to themselves, nesting up to and past the depth limit (in
// one rule and along chains of references), constants that fire with nothing
// found (NaN, infinities, values at the thresholds), negations, unlisted
// opcodes, counts that run past the code, truncated code, duplicate and
// missing ids, rules that are not reportable. Each library is scanned several
// times with one engine, with random sets of found signatures marked directly
// and through the matcher; every pass must give the same count and the same
// fired rules with the same values in the same order, and, completed, the
// same memo. A third of the engines get pass lists of a tiny room, so that
// passes overflow them and take the exact way through every rule, and the
// passes after one that overflowed clear whole arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"
#include "rules/reference_pass.h"
#include "rules/scan_engine.h"
#include "support/fixed_random.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::Concat;
using testing::CountedHeader;
using testing::CountedNode;
using testing::IntNode;
using testing::RuleNode;
using testing::SigNode;

using Random = testing::FixedRandom;

void Append32(Bytes* code, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) code->push_back(static_cast<uint8_t>(value >> shift));
}

void Append64(Bytes* code, uint64_t value) {
  Append32(code, static_cast<uint32_t>(value));
  Append32(code, static_cast<uint32_t>(value >> 32));
}

// How a library is drawn.
struct Shape {
  uint32_t signatures;
  uint32_t rules;
  uint32_t ruleIdRange;       // ids drawn below this: duplicates and gaps
  uint32_t signatureIdRange;  // likewise
  bool backwardReferences;    // rules may refer to rules of lower ids (cycles)
  uint32_t referencePercent;  // chance of a rule reference among the nodes
  uint32_t deepPercent;       // chance of a chain of nested nodes in a rule
};

class LibraryGenerator {
 public:
  explicit LibraryGenerator(uint32_t seed) : random_(seed) {}

  Shape DrawShape() {
    Shape shape{};
    shape.signatures = random_.Between(0, 24);
    shape.rules = random_.Chance(10) ? random_.Between(60, 300) : random_.Between(0, 30);
    shape.ruleIdRange = shape.rules + (random_.Chance(30) ? 2 : shape.rules + 3);
    shape.signatureIdRange = shape.signatures + (random_.Chance(30) ? 2 : shape.signatures + 3);
    shape.backwardReferences = random_.Chance(40);
    shape.referencePercent = random_.Chance(50) ? 10 : random_.Between(20, 60);
    shape.deepPercent = random_.Chance(25) ? random_.Between(1, 30) : 0;
    return shape;
  }

  SignatureLibrary Library(const Shape& shape) {
    shape_ = shape;
    SignatureLibrary library;
    for (uint32_t i = 0; i < shape.signatures; ++i) {
      const std::string pattern = "<sig" + std::to_string(i) + ">";
      library.AddSignature(
          {.id = random_.Below(shape.signatureIdRange),
           .pattern = {reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()},
           .aux = {}});
    }
    // Ids in ascending order, as the loader sorts them; the position of
    // records that share an id is arbitrary, as after the loader's sort.
    std::vector<uint32_t> ruleIds(shape.rules);
    for (uint32_t& id : ruleIds) id = random_.Below(shape.ruleIdRange);
    std::sort(ruleIds.begin(), ruleIds.end());
    ruleIds_ = ruleIds;
    for (uint32_t i = 0; i < shape.rules; ++i) {
      currentRuleId_ = ruleIds[i];
      uint32_t flags = random_.Chance(70) ? RULE_FLAG_REPORTABLE : 0;
      if (random_.Chance(5)) flags |= 0x10;  // a bit that means nothing
      const Bytes code = RuleCode();
      library.AddRule({.id = ruleIds[i], .flags = flags, .name = {}, .code = code});
    }
    std::sort(library.signatures.begin(), library.signatures.end(),
              [](const SignatureRecord& a, const SignatureRecord& b) { return a.id < b.id; });
    library.header.signatureCount = shape.signatures;
    library.header.ruleCount = shape.rules;
    return library;
  }

  // A random set of found signatures, one byte per catalogue index.
  std::vector<uint8_t> Hits(size_t signatures) {
    std::vector<uint8_t> hits(signatures, 0);
    const uint32_t percent = random_.Chance(30) ? 0 : random_.Between(5, 60);
    for (uint8_t& hit : hits) hit = random_.Chance(percent) ? 1 : 0;
    return hits;
  }

  bool Chance(uint32_t percent) { return random_.Chance(percent); }

 private:
  Bytes RuleCode() {
    Bytes code;
    if (random_.Chance(3)) return code;  // no code at all
    if (random_.Chance(shape_.deepPercent)) {
      // Nested nodes near the depth limit: alone, or added to the depth of
      // the rules that refer to this one.
      Chain(&code, random_.Chance(50) ? random_.Between(400, 530) : random_.Between(20, 150));
    } else {
      Node(&code, random_.Between(1, 5));
    }
    if (random_.Chance(10)) code.resize(random_.Below(static_cast<uint32_t>(code.size()) + 1));
    if (random_.Chance(10)) Node(&code, 2);  // bytes after the top-level node
    return code;
  }

  // `depth` nested nodes, most of them with one child, around a reference
  // or a small tree; the others have further children after the nested one,
  // which the walk reads from elsewhere when the nesting is cut.
  void Chain(Bytes* code, uint32_t depth) {
    if (depth == 0) {
      if (random_.Chance(50)) return Reference(code);
      return Node(code, 2);
    }
    static const int32_t kOpcodes[] = {OP_ADD, OP_MAX, OP_MUL, OP_OR, OP_SUB};
    const uint8_t children = random_.Chance(90) ? 1 : static_cast<uint8_t>(random_.Between(2, 3));
    Append32(code, static_cast<uint32_t>(kOpcodes[random_.Below(std::size(kOpcodes))]));
    code->push_back(children);
    Chain(code, depth - 1);
    for (uint8_t c = 1; c < children; ++c) Node(code, 1);
  }

  void Node(Bytes* code, uint32_t budget) {
    if (random_.Chance(shape_.referencePercent)) return Reference(code);
    const uint32_t kind = random_.Below(budget == 0 ? 5 : 9);
    if (kind < 2) return Signature(code);
    if (kind < 5) return Constant(code);
    Counted(code, budget - 1);
  }

  void Signature(Bytes* code) {
    Append32(code, static_cast<uint32_t>(OP_SIG));
    Append32(code, random_.Below(shape_.signatureIdRange + 1));
  }

  void Reference(Bytes* code) {
    Append32(code, static_cast<uint32_t>(OP_RULE));
    // Mostly rules that exist, so that references meet and close cycles.
    uint32_t id = random_.Chance(70) && !ruleIds_.empty()
                      ? ruleIds_[random_.Below(static_cast<uint32_t>(ruleIds_.size()))]
                      : random_.Below(shape_.ruleIdRange + 1);
    // Without backward references only rules of higher ids are referred to,
    // which rules out cycles (ids may still repeat).
    if (!shape_.backwardReferences && id <= currentRuleId_) id = currentRuleId_ + 1 + id % 3;
    Append32(code, id);
  }

  void Constant(Bytes* code) {
    static const double kDoubles[] = {0.0,
                                      1.0,
                                      0.5,
                                      0.501,
                                      0.999,
                                      0.0001,
                                      0.00010001,
                                      0.001,
                                      -2.5,
                                      1e38,
                                      -1e39,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity()};
    switch (random_.Below(4)) {
      case 0:
        Append32(code, static_cast<uint32_t>(OP_INT));
        Append32(code, static_cast<uint32_t>(static_cast<int32_t>(random_.Between(0, 6)) - 2));
        return;
      case 1:
        Append32(code, static_cast<uint32_t>(OP_BOOL));
        code->push_back(static_cast<uint8_t>(random_.Below(3)));
        return;
      case 2:
        Append32(code, static_cast<uint32_t>(OP_FLOAT));
        Append32(code, std::bit_cast<uint32_t>(
                           static_cast<float>(kDoubles[random_.Below(std::size(kDoubles))])));
        return;
      default:
        Append32(code, static_cast<uint32_t>(OP_DOUBLE));
        Append64(code, std::bit_cast<uint64_t>(kDoubles[random_.Below(std::size(kDoubles))]));
        return;
    }
  }

  void Counted(Bytes* code, uint32_t budget) {
    static const int32_t kUnlisted[] = {4, 7, 31, 49, 1000, -3};
    const int32_t opcode = random_.Chance(8) ? kUnlisted[random_.Below(std::size(kUnlisted))]
                                             : static_cast<int32_t>(random_.Between(OP_ADD, OP_LT));
    const uint32_t children = random_.Below(5);
    Append32(code, static_cast<uint32_t>(opcode));
    // Now and then a count that differs from the children written: the
    // child loop then reads what follows, or runs out of code.
    code->push_back(static_cast<uint8_t>(random_.Chance(5) ? random_.Below(7) : children));
    for (uint32_t c = 0; c < children; ++c) Node(code, budget);
  }

  Random random_;
  Shape shape_{};
  std::vector<uint32_t> ruleIds_;
  uint32_t currentRuleId_ = 0;
};

std::string Describe(const Shape& shape) {
  return std::to_string(shape.signatures) + " signatures, " + std::to_string(shape.rules) +
         " rules, ids below " + std::to_string(shape.ruleIdRange) +
         (shape.backwardReferences ? ", cycles possible" : ", no cycles") + ", references " +
         std::to_string(shape.referencePercent) + "%, deep nesting " +
         std::to_string(shape.deepPercent) + "%";
}

// The matcher's way: a buffer holding the patterns of the chosen signatures.
std::vector<uint8_t> BufferHolding(const SignatureLibrary& library,
                                   const std::vector<uint8_t>& chosen) {
  std::vector<uint8_t> buffer = {'.'};
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i] == 0) continue;
    const SignatureRecord& signature = library.signatures[i];
    const uint8_t* const pattern = library.Pattern(signature);
    buffer.insert(buffer.end(), pattern, pattern + signature.patternLength);
  }
  return buffer;
}

TEST(PassDifferential, AgreesWithThePlainPass) {
  constexpr int kLibraries = 1500;
  constexpr int kPassesPerLibrary = 6;
  LibraryGenerator generator(20240917);
  int failures = 0;
  int staticLibraries = 0;
  int passesThroughEveryRule = 0;
  for (int n = 0; n < kLibraries && failures < 5; ++n) {
    const Shape shape = generator.DrawShape();
    const SignatureLibrary library = generator.Library(shape);
    const uint32_t listRoom = n % 3 == 2 ? static_cast<uint32_t>(n % 7) : kPassListRoom;
    const ScanEnginePtr engine = ScanEngineCreate(&library, listRoom);
    ASSERT_NE(engine, nullptr);
    if (engine->tables->graph.alwaysEvaluated.empty()) ++staticLibraries;
    for (int pass = 0; pass < kPassesPerLibrary; ++pass) {
      std::vector<uint8_t> hits = generator.Hits(library.signatures.size());
      int32_t fired = 0;
      if (generator.Chance(30)) {
        const std::vector<uint8_t> buffer = BufferHolding(library, hits);
        fired =
            ScanEngineRunPass(engine.get(), buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (!hits.empty())
          hits.assign(engine->signatureHits.get(), engine->signatureHits.get() + hits.size());
      } else {
        ScanEngineBeginPass(engine.get());
        for (size_t i = 0; i < hits.size(); ++i) {
          if (hits[i] != 0) ScanEngineMarkSignature(engine.get(), static_cast<int32_t>(i));
        }
        fired = ScanEngineFinishPass(engine.get());
      }
      if (engine->everyRuleEvaluated) ++passesThroughEveryRule;
      // The memo is completed in some passes only: a pass must not depend
      // on what the last one left behind.
      const bool complete = generator.Chance(50);
      const std::string difference =
          testing::CompareOutcomes(testing::ReferencePass(library, hits),
                                   testing::EngineOutcome(engine.get(), fired, complete), complete);
      if (!difference.empty()) {
        ++failures;
        ADD_FAILURE() << "library " << n << " (" << Describe(shape) << "), pass " << pass << ": "
                      << difference;
      }
    }
  }
  // Most drawn libraries are ordinary ones, in which nothing needs to be
  // evaluated in every pass: the fast path is what is being compared.
  EXPECT_GT(staticLibraries, kLibraries / 3);
  // And the tiny lists overflow often enough for the exact way to be too.
  EXPECT_GT(passesThroughEveryRule, kLibraries / 10);
}

// `levels` nested nodes of `opcode` with one child, around inner.
Bytes Nested(int32_t opcode, size_t levels, const Bytes& inner) {
  Bytes code;
  for (size_t i = 0; i < levels; ++i) {
    const Bytes header = CountedHeader(opcode, 1);
    code.insert(code.end(), header.begin(), header.end());
  }
  code.insert(code.end(), inner.begin(), inner.end());
  return code;
}

// `levels` nested additions of two children: the next level, then a
// reference to one of the signatures 0 to 3, in no regular order. Cut by the
// depth limit, the walk reads the rest from other offsets, and which
// signatures it meets then depends on the depth at which the rule was
// entered.
Bytes SignatureLadder(size_t levels) {
  Bytes code = IntNode(1);
  uint32_t draw = 12345;
  for (size_t level = 1; level <= levels; ++level) {
    draw = draw * 1103515245 + 12345;
    code = Concat({CountedHeader(OP_ADD, 2), code, SigNode(draw >> 16 & 3)});
  }
  return code;
}

// Libraries in which the order of evaluation changes values, each checked
// against the plain pass for every set of found signatures.
TEST(PassDifferential, OrderSensitiveLibraries) {
  using testing::Rule;
  const std::vector<SignatureSource> fourSignatures = {
      testing::Signature(0, "sig0"), testing::Signature(1, "sig1"), testing::Signature(2, "sig2"),
      testing::Signature(3, "sig3")};
  const struct {
    const char* what;
    std::vector<RuleSource> rules;
  } cases[] = {
      {"a shared rule whose deepest node lies one level past the depth limit when first entered",
       {Rule(1, "deep", Nested(OP_ADD, 505, RuleNode(3))),
        Rule(2, "shallow", CountedNode(OP_ADD, {SigNode(1), RuleNode(3)})),
        Rule(3, "shared", Nested(OP_MUL, 6, IntNode(5)), 0)}},
      {"a rule cut by the depth limit, entered at two depths",
       {Rule(1, "outer", Nested(OP_ADD, 4, RuleNode(2))),
        Rule(2, "ladder",
             CountedNode(OP_ADD, {SignatureLadder(520), SigNode(0), IntNode(10), SigNode(1),
                                  IntNode(100), SigNode(2), IntNode(1000), SigNode(3)}))}},
      {"a cycle entered deep, cut inside the cycle",
       {Rule(1, "entry", Nested(OP_ADD, 470, RuleNode(2))),
        Rule(2, "first", CountedNode(OP_ADD, {Nested(OP_ADD, 29, RuleNode(3)), SigNode(0)}), 0),
        Rule(3, "second",
             CountedNode(OP_ADD, {RuleNode(2), SignatureLadder(30), SigNode(3), IntNode(9)}), 0)}},
      {"a cycle beside plain rules",
       {Rule(1, "a", CountedNode(OP_ADD, {RuleNode(2), SigNode(0)})),
        Rule(2, "b", CountedNode(OP_OR, {RuleNode(1), SigNode(1)})),
        Rule(3, "plain", CountedNode(OP_AND, {SigNode(2), CountedNode(OP_NOT, {SigNode(3)})})),
        Rule(4, "uses the cycle", CountedNode(OP_MAX, {RuleNode(2), SigNode(3)}))}},
  };
  for (const auto& c : cases) {
    ContainerSource source;
    source.signatures = fourSignatures;
    source.rules = c.rules;
    const Bytes container = BuildContainer(source);
    const SignatureLibraryPtr library =
        SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
    ASSERT_NE(library, nullptr) << c.what;
    // With lists of room 1, passes that find two signatures or more take
    // the exact way.
    for (const uint32_t listRoom : {kPassListRoom, 1u}) {
      const ScanEnginePtr engine = ScanEngineCreate(library.get(), listRoom);
      ASSERT_NE(engine, nullptr) << c.what;
      for (uint32_t found = 0; found < 16; ++found) {
        std::vector<uint8_t> hits(4);
        ScanEngineBeginPass(engine.get());
        for (uint32_t i = 0; i < 4; ++i) {
          hits[i] = (found >> i) & 1;
          if (hits[i] != 0) ScanEngineMarkSignature(engine.get(), static_cast<int32_t>(i));
        }
        const int32_t fired = ScanEngineFinishPass(engine.get());
        EXPECT_EQ(testing::CompareOutcomes(testing::ReferencePass(*library, hits),
                                           testing::EngineOutcome(engine.get(), fired, true), true),
                  "")
            << c.what << ", list room " << listRoom << ", found " << found;
      }
    }
  }
}

}  // namespace
}  // namespace vorbask
