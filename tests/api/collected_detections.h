// Host callbacks for the tests of the exported interface that collect every
// detection of a scan, through the user value.
#ifndef VORBASK_TESTS_API_COLLECTED_DETECTIONS_H_
#define VORBASK_TESTS_API_COLLECTED_DETECTIONS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorbask.h"

namespace vorbask::testing {

using Detection = std::pair<int32_t, std::string>;  // level, name
using Detections = std::vector<Detection>;

// A null name is collected as the empty string.
inline void VORBASK_CALL CollectA(int32_t level, const char* name, uintptr_t user) {
  reinterpret_cast<Detections*>(user)->emplace_back(level, name != nullptr ? name : "");
}

// Units beyond ASCII are collected as '?'.
inline void VORBASK_CALL CollectW(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  std::string narrow;
  for (; *name != 0; ++name) narrow.push_back(*name < 128 ? static_cast<char>(*name) : '?');
  reinterpret_cast<Detections*>(user)->emplace_back(level, narrow);
}

// The user value that makes the callbacks collect into detections.
inline uintptr_t User(Detections& detections) { return reinterpret_cast<uintptr_t>(&detections); }

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_API_COLLECTED_DETECTIONS_H_
