// A payload wrapped in a stack of containers and damage, built from a stream
// of choices: the property test draws them from a seeded generator, the fuzz
// target reads them from its input. Every container is written by libarchive
// (compression filters alone, or archives holding the wrapped bytes as one
// member among clean ones), and the damage is what a file meets on its way
// (bytes before or after, a cut).
//
// The stack keeps the payload findable by a scanner that reads every byte it
// is given: bytes are put before the payload only while it lies there as it
// is (a compressed stream after junk is a container that no reader opens),
// and a cut is made only in a container whose format can tell it was cut
// (every one but the compress filter, whose stream has no end mark: cut at a
// code, it is a whole stream of less), past the header that makes it known
// (two bytes of a tar are not a tar). So a scan of the result must find the
// payload or say why it could not read everything: never call it clean.
#ifndef VORBASK_TESTS_SUPPORT_WRAPPED_PAYLOAD_H_
#define VORBASK_TESTS_SUPPORT_WRAPPED_PAYLOAD_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorbask::testing {

// Where the choices come from.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number in [0, bound); bound > 0.
  virtual uint32_t Next(uint32_t bound) = 0;
};

struct WrappedPayload {
  std::vector<uint8_t> bytes;
  std::string recipe;  // how it was built, outermost first: "gzip(tar[2](zeros 512 + payload))"
};

// Wraps payload in up to maxLayers layers (at least one), as choices say.
// Containers that this libarchive cannot write are left out.
WrappedPayload WrapPayload(std::span<const uint8_t> payload, int maxLayers, Choices* choices);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_WRAPPED_PAYLOAD_H_
