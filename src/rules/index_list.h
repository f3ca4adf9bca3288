// A list of catalogue indices with a fixed room, for the scan pass's state:
// what does not fit is dropped and the list says so, and the caller then
// takes the exact way that needs no list (clearing a whole array, evaluating
// every rule). The storage is the caller's.
#ifndef VORBASK_RULES_INDEX_LIST_H_
#define VORBASK_RULES_INDEX_LIST_H_

#include <cstdint>

namespace vorbask {

struct IndexList {
  int32_t* entries = nullptr;
  uint32_t room = 0;
  uint32_t count = 0;
  bool overflowed = false;  // an index was dropped since the last Clear

  void Push(int32_t index) noexcept {
    if (count < room) {
      entries[count++] = index;
    } else {
      overflowed = true;
    }
  }
  void Clear() noexcept {
    count = 0;
    overflowed = false;
  }
};

}  // namespace vorbask

#endif  // VORBASK_RULES_INDEX_LIST_H_
