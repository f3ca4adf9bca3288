/*
 * Builds the detection library's source: four signatures and twelve rules, listed out of id order.
 * Rules 101 to 108 are gated on signature 60 by multiplying their value with it. The file form is
 * that source built into a container and then packed.
 */
#include "detection_library.h"

#include <limits>

#include "library/format.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask::testing {
namespace {

// A rule worth `value` when "levels" is in the buffer, 0 otherwise.
Bytes OnLevels(Bytes value) { return CountedNode(OP_MUL, {SigNode(60), std::move(value)}); }

}  // namespace

ContainerSource DetectionLibrarySource() {
  ContainerSource source;
  source.buildTime = 0x01DA'0000'0000'0000ull;
  source.signatures = {Signature(42, "bravo"), Signature(17, "alpha"), Signature(60, "levels"),
                       Signature(70, "Wide", SIG_FLAG_UTF16)};
  // Rule 109 is listed before rule 106, which it refers to, and rule 30 is listed before rule 20.
  // The stored order therefore differs from ascending ids.
  source.rules = {
      Rule(109, "refers hidden", CountedNode(OP_AND, {RuleNode(106)})),
      Rule(30, "Y", CountedNode(OP_OR, {SigNode(17), SigNode(42)})),
      Rule(20, "X", CountedNode(OP_AND, {SigNode(17), CountedNode(OP_NOT, {SigNode(42)})})),
      Rule(80, "wide", SigNode(70)),
      Rule(101, "exactly 0.501", OnLevels(DoubleNode(0.501))),
      Rule(102, "exactly 0.999", OnLevels(DoubleNode(0.999))),
      Rule(103, "three and a half", OnLevels(DoubleNode(3.5))),
      Rule(104, "just below", OnLevels(DoubleNode(0.5009))),
      Rule(105, "point three", OnLevels(DoubleNode(0.3))),
      Rule(106, "hidden", OnLevels(IntNode(1)), 0),
      Rule(107, "", OnLevels(IntNode(1))),
      Rule(108, "not a number", OnLevels(DoubleNode(std::numeric_limits<double>::quiet_NaN()))),
  };
  return source;
}

Bytes DetectionLibraryFile() { return PackLibrary(BuildContainer(DetectionLibrarySource())); }

}  // namespace vorbask::testing
