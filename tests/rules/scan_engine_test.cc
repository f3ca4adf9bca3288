// The scan engine: which buffers set which hit bytes (byte and UTF-16 forms,
// exact case), libraries without signatures or rules, one pass forgetting the
// last, the memo seen from the pass, the fired-rule threshold, the rules that
// fire with nothing found, the pass's argument checks, the hits an observed
// pass hands on and the detections a pass gives. (That the pass agrees with
// evaluating every rule is pass_differential_test.cc's business.)
#include "rules/scan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "rules/detections.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

using testing::CountedNode;
using testing::DoubleNode;
using testing::IntNode;
using testing::RuleNode;
using testing::Signature;
using testing::SigNode;

class ScanEngineTest : public ::testing::Test {
 protected:
  void Build(const ContainerSource& source) {
    const Bytes container = BuildContainer(source);
    library_ = SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
    ASSERT_NE(library_, nullptr);
    engine_ = ScanEngineCreate(library_.get());
    ASSERT_NE(engine_, nullptr);
  }
  int32_t Pass(const std::string& data) {
    return ScanEngineRunPass(engine_.get(), reinterpret_cast<const uint8_t*>(data.data()),
                             static_cast<uint32_t>(data.size()));
  }
  uint8_t Hit(uint32_t signatureId) const {
    const int32_t index = SignatureLibraryFindSignature(library_.get(), signatureId);
    return engine_->signatureHits[static_cast<size_t>(index)];
  }
  size_t RuleIndex(uint32_t id) const {
    return static_cast<size_t>(SignatureLibraryFindRule(library_.get(), id));
  }
  // The rules that fired in the last pass, as "id=value", in order.
  std::vector<std::string> Fired() const {
    std::vector<std::string> fired;
    ScanEngineForEachFiredRule(*engine_, [&](int32_t index, double value) {
      std::ostringstream text;
      text << library_->rules[static_cast<size_t>(index)].id << "=" << value;
      fired.push_back(text.str());
    });
    return fired;
  }

  SignatureLibraryPtr library_;
  ScanEnginePtr engine_;
};

TEST_F(ScanEngineTest, ByteAndUtf16FormsWithAndWithoutCase) {
  ContainerSource source;
  source.signatures = {
      Signature(1, "AB", SIG_FLAG_UTF16),
      Signature(2, "AB", SIG_FLAG_UTF16 | SIG_FLAG_MATCH_CASE),
      Signature(3, "AB"),
      Signature(4, "AB", SIG_FLAG_MATCH_CASE),
      Signature(5, ""),  // no pattern: never registered
  };
  Build(source);
  const struct {
    std::string data;
    uint8_t hits[5];  // signatures 1 to 5
  } cases[] = {
      {"xxABxx", {1, 1, 1, 1, 0}},
      {"xxabxx", {1, 0, 1, 0, 0}},
      {std::string("A\0B\0", 4), {1, 1, 0, 0, 0}},
      {std::string("a\0b\0", 4), {1, 0, 0, 0, 0}},
      {std::string("A\0b\0", 4), {1, 0, 0, 0, 0}},
      {std::string("A\0\0B", 4), {0, 0, 0, 0, 0}},
      {"nothing", {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pass(c.data), 0);  // no rules
    for (uint32_t id = 1; id <= 5; ++id) {
      EXPECT_EQ(Hit(id), c.hits[id - 1]) << "signature " << id << " in case " << &c - cases;
    }
  }
}

TEST_F(ScanEngineTest, SecondPassForgetsTheFirst) {
  ContainerSource source;
  source.signatures = {Signature(7, "first"), Signature(8, "second")};
  source.rules = {testing::Rule(1, "one", SigNode(7)), testing::Rule(2, "two", SigNode(8))};
  Build(source);
  EXPECT_EQ(Pass("the first buffer"), 1);
  EXPECT_EQ(Hit(7), 1);
  EXPECT_EQ(Fired(), std::vector<std::string>{"1=1"});
  EXPECT_EQ(Pass("the second buffer"), 1);
  EXPECT_EQ(Hit(7), 0);
  EXPECT_EQ(Hit(8), 1);
  EXPECT_EQ(Fired(), std::vector<std::string>{"2=1"});
  // Nothing in the second buffer touches rule 1: its mark from the first
  // pass is gone, and it was not evaluated again.
  EXPECT_EQ(engine_->ruleEvaluated[RuleIndex(1)], kRuleNotEvaluated);
}

TEST_F(ScanEngineTest, LibraryWithoutSignatures) {
  ContainerSource source;
  source.rules = {testing::Rule(1, "constant", IntNode(1)),
                  testing::Rule(2, "absent signature", SigNode(5)),
                  testing::Rule(3, "negated", CountedNode(OP_NOT, {SigNode(5)}))};
  Build(source);
  EXPECT_EQ(engine_->signatureHits, nullptr);
  EXPECT_EQ(Pass("data"), 2);
  EXPECT_EQ(Fired(), (std::vector<std::string>{"1=1", "3=1"}));
}

TEST_F(ScanEngineTest, LibraryWithoutRules) {
  ContainerSource source;
  source.signatures = {Signature(1, "data")};
  Build(source);
  EXPECT_EQ(engine_->ruleEvaluated, nullptr);
  EXPECT_EQ(engine_->ruleValues, nullptr);
  EXPECT_EQ(Pass("data"), 0);
  EXPECT_EQ(Hit(1), 1);
}

TEST_F(ScanEngineTest, EmptyLibrary) {
  Build(ContainerSource{});
  EXPECT_EQ(Pass("data"), 0);
}

TEST_F(ScanEngineTest, FiredRulesAreReportableAndAboveTheThreshold) {
  ContainerSource source;
  source.rules = {
      testing::Rule(1, "at threshold", DoubleNode(0.0001)),
      testing::Rule(2, "just above", DoubleNode(0.00010001)),
      testing::Rule(3, "NaN", DoubleNode(std::numeric_limits<double>::quiet_NaN())),
      testing::Rule(4, "negative", IntNode(-5)),
      testing::Rule(5, "not reportable", IntNode(1), 0),
      testing::Rule(6, "large", IntNode(7)),
  };
  Build(source);
  EXPECT_EQ(Pass("data"), 2);  // rules 2 and 6
  // A rule that is not reportable and that nothing refers to is not evaluated.
  EXPECT_EQ(engine_->ruleEvaluated[RuleIndex(5)], kRuleNotEvaluated);
}

TEST_F(ScanEngineTest, RuleReferencedBeforeItsTurnIsEvaluatedOnce) {
  // Rule 1 refers to rule 2, which refers back to rule 1. Evaluated from
  // rule 1, rule 2 sees rule 1 under evaluation and is worth 0 + 1; had the
  // pass evaluated rule 2 again at its own turn, it would see rule 1 done and
  // be worth 1 + 1.
  ContainerSource source;
  source.rules = {
      testing::Rule(1, "first", CountedNode(OP_ADD, {RuleNode(2), IntNode(0)})),
      testing::Rule(2, "second", CountedNode(OP_ADD, {RuleNode(1), IntNode(1)})),
      testing::Rule(3, "hidden", IntNode(4), 0),
      testing::Rule(4, "uses hidden", CountedNode(OP_GT, {RuleNode(3), IntNode(3)})),
  };
  Build(source);
  EXPECT_EQ(Pass("data"), 3);
  // A rule that is not reportable is evaluated when referred to, not counted.
  EXPECT_EQ(Fired(), (std::vector<std::string>{"1=1", "2=1", "4=1"}));
  ScanEngineEvaluateEveryReportableRule(engine_.get());
  EXPECT_EQ(engine_->ruleEvaluated[RuleIndex(3)], kRuleEvaluated);
  EXPECT_EQ(engine_->ruleValues[RuleIndex(3)], 4);
}

TEST_F(ScanEngineTest, MatcherWithoutIndexStillEvaluatesTheRules) {
  ContainerSource source;
  source.signatures = {Signature(1, "data")};
  source.rules = {testing::Rule(1, "found", SigNode(1)),
                  testing::Rule(2, "not found", CountedNode(OP_NOT, {SigNode(1)}))};
  Build(source);
  ASSERT_EQ(Pass("data"), 1);
  // As if the index could not be allocated; put back before the engine goes.
  // The matcher is shared read-only; the test alone reaches into it.
  auto* const matcher = const_cast<PatternMatcher*>(engine_->tables->matcher.get());
  PatternIndex* const index = std::exchange(matcher->index, nullptr);
  EXPECT_EQ(Pass("data"), 1);
  EXPECT_EQ(Hit(1), 0);
  EXPECT_EQ(Fired(), std::vector<std::string>{"2=1"});
  matcher->index = index;
}

TEST_F(ScanEngineTest, RulesThatFireWithNothingFoundFireInEveryPass) {
  ContainerSource source;
  source.signatures = {Signature(1, "alpha"), Signature(2, "beta")};
  source.rules = {
      testing::Rule(1, "alpha", SigNode(1)),
      testing::Rule(2, "no beta", CountedNode(OP_NOT, {SigNode(2)})),
      testing::Rule(3, "constant", DoubleNode(0.75)),
      testing::Rule(4, "alpha, weighted", CountedNode(OP_MUL, {RuleNode(1), DoubleNode(0.6)})),
      testing::Rule(5, "alpha or beta", CountedNode(OP_OR, {SigNode(1), SigNode(2)})),
  };
  Build(source);
  const struct {
    std::string data;
    int32_t fired;
    std::vector<std::string> rules;  // catalogue order
  } cases[] = {
      {"nothing", 2, {"2=1", "3=0.75"}},
      {"alpha", 5, {"1=1", "2=1", "3=0.75", "4=0.6", "5=1"}},
      {"beta", 2, {"3=0.75", "5=1"}},
      {"alpha beta", 4, {"1=1", "3=0.75", "4=0.6", "5=1"}},
      {"nothing again", 2, {"2=1", "3=0.75"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pass(c.data), c.fired) << c.data;
    EXPECT_EQ(Fired(), c.rules) << c.data;
  }
}

TEST_F(ScanEngineTest, RefusedPassesLeaveTheStateAlone) {
  ContainerSource source;
  source.signatures = {Signature(1, "data")};
  source.rules = {testing::Rule(1, "r", SigNode(1))};
  Build(source);
  ASSERT_EQ(Pass("data"), 1);
  const uint8_t data[] = {'x'};
  EXPECT_EQ(ScanEngineRunPass(engine_.get(), data, 0), -1);
  EXPECT_EQ(ScanEngineRunPass(engine_.get(), nullptr, 1), -1);
  EXPECT_EQ(ScanEngineRunPass(nullptr, data, 1), -1);
  EXPECT_EQ(Hit(1), 1);
  EXPECT_EQ(engine_->ruleEvaluated[0], kRuleEvaluated);
  EXPECT_EQ(engine_->ruleValues[0], 1);

  ScanEngine withoutLibrary;
  EXPECT_EQ(ScanEngineRunPass(&withoutLibrary, data, 1), -2);
  EXPECT_EQ(ScanEngineCreate(nullptr), nullptr);
  ScanEngineFree(nullptr);
}

// Each hit reaches the observer with its position, its signature and the
// form found, also where both forms of one signature start at one offset;
// the pass is the same as without an observer.
TEST_F(ScanEngineTest, ObservedPassHandsOnEveryHitWithItsForm) {
  ContainerSource source;
  source.signatures = {Signature(1, "zz"), Signature(2, "A", SIG_FLAG_UTF16)};
  source.rules = {testing::Rule(1, "wide", SigNode(2))};
  Build(source);
  const std::string data("xA\0a", 4);
  std::vector<std::string> hits;
  const auto observe = [](const SignatureHit& hit, void* user) {
    std::ostringstream text;
    text << hit.signature << "@" << hit.position
         << (hit.form == PatternForm::kUtf16 ? " utf16" : " bytes");
    static_cast<std::vector<std::string>*>(user)->push_back(text.str());
  };
  EXPECT_EQ(ScanEngineRunPass(engine_.get(), reinterpret_cast<const uint8_t*>(data.data()),
                              static_cast<uint32_t>(data.size()), observe, &hits),
            1);
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<std::string>{"1@1 bytes", "1@1 utf16", "1@3 bytes"}));
  EXPECT_EQ(Hit(2), 1);
  EXPECT_EQ(Fired(), std::vector<std::string>{"1=1"});
}

// The detections: reportable rules that fired, from the report loop's and
// the detection threshold on, with their levels, in catalogue order, both
// for rules the pass evaluated and for those that fire with nothing found.
TEST_F(ScanEngineTest, DetectionsTakeTheThresholdsAndLevels) {
  ContainerSource source;
  source.signatures = {Signature(1, "found")};
  const auto weighted = [](double weight) {
    return CountedNode(OP_MUL, {SigNode(1), DoubleNode(weight)});
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  source.rules = {
      testing::Rule(1, "fired, no detection", weighted(0.0005)),
      testing::Rule(2, "below", weighted(0.5)),
      testing::Rule(3, "probable", weighted(0.501)),
      testing::Rule(4, "almost certain", weighted(0.998)),
      testing::Rule(5, "certain", weighted(0.999)),
      testing::Rule(6, "constant, certain", DoubleNode(2)),
      testing::Rule(7, "constant, probable", DoubleNode(0.75)),
      testing::Rule(8, "not a number", DoubleNode(nan)),
      testing::Rule(9, "not reportable", IntNode(1), 0),
  };
  Build(source);
  const auto detections = [&] {
    std::vector<std::string> found;
    ScanEngineForEachDetection(*engine_, [&](const RuleDetection& detection) {
      found.push_back(std::to_string(library_->rules[static_cast<size_t>(detection.index)].id) +
                      ":" + std::to_string(detection.level));
    });
    return found;
  };
  EXPECT_EQ(Pass("nothing"), 2);
  EXPECT_EQ(detections(), (std::vector<std::string>{"6:1", "7:2"}));
  EXPECT_EQ(Pass("found"), 7);
  EXPECT_EQ(detections(), (std::vector<std::string>{"3:2", "4:2", "5:1", "6:1", "7:2"}));
}

}  // namespace
}  // namespace vorbask
