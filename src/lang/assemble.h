// Lays out the container and the library file from compiled records and the
// source's settings.
#ifndef VORBASK_LANG_ASSEMBLE_H_
#define VORBASK_LANG_ASSEMBLE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lang/diagnostics.h"
#include "lang/syntax.h"
#include "library/format.h"
#include "library/writer.h"

namespace vorbask::lang {

struct ContainerPlan {
  ContainerSource records;  // records in stored order, build time, reserved1/2
  std::array<uint8_t, kHeaderReserved3Size> reserved3{};
  // Without a layout the container is the writer's: the header, then the
  // signature records, then the rule records, nothing else.
  std::optional<Layout> layout;
  Location layoutAt;
  std::vector<Fill> fills;
};

// The container, or nullopt after reporting why the plan cannot be laid out
// (records that do not fit their section, overlaps, fills out of place).
std::optional<ByteString> AssembleContainer(const ContainerPlan& plan, Diagnostics& diagnostics);

// The library file: the envelope signature, then `envelope` (zero-padded to
// kEnvelopeFreeSize bytes), then the container encrypted.
ByteString WrapContainer(std::span<const uint8_t> container, std::span<const uint8_t> envelope);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_ASSEMBLE_H_
