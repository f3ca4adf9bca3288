// The unpacked bytes of one member, in one block that grows as they arrive
// and never beyond the member limit. The block is allocated uninitialised
// and grown with realloc, so that the system commits only the pages written
// and can move a large block's pages instead of copying them.
#ifndef VORBASK_ARCHIVE_MEMBER_BUFFER_H_
#define VORBASK_ARCHIVE_MEMBER_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorbask::archive {

class MemberBuffer {
 public:
  // limit: the most bytes it will ever hold.
  explicit MemberBuffer(size_t limit) : limit_(limit) {}
  ~MemberBuffer();
  MemberBuffer(const MemberBuffer&) = delete;
  MemberBuffer& operator=(const MemberBuffer&) = delete;

  // Makes room for at least `bytes` bytes in all (at most the limit); false
  // when the memory cannot be had. Sizes grow at least twofold, so that
  // appending costs amortised constant time.
  bool Reserve(size_t bytes);
  // Appends data, or `count` zero bytes; the caller has reserved the room.
  void Append(std::span<const uint8_t> data);
  void AppendZeros(size_t count);
  // Gives the memory back: the buffer is empty again.
  void Release();

  size_t size() const { return size_; }
  size_t limit() const { return limit_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const size_t limit_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_MEMBER_BUFFER_H_
