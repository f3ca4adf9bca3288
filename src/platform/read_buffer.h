// Memory for the bytes of one file or stream at a time, kept from one to the
// next: it grows to the largest input read and is then reused, so reading
// many files costs no new memory after the first ones.
//
// The memory is taken from the system in whole pages, and a large buffer is
// advised for huge pages where the system offers them: every page that a
// process touches for the first time costs a fault, and on virtual machines
// whose page tables are kept by the hypervisor that fault costs more than
// scanning the page. Growing keeps the bytes already read; on Linux without
// copying them.
#ifndef VORBASK_PLATFORM_READ_BUFFER_H_
#define VORBASK_PLATFORM_READ_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorbask::platform {

class ReadBuffer {
 public:
  ReadBuffer() = default;
  ~ReadBuffer();
  ReadBuffer(ReadBuffer&& other) noexcept;
  ReadBuffer& operator=(ReadBuffer&& other) noexcept;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  // The bytes held.
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  // Forgets the bytes held; the memory stays.
  void Clear() { size_ = 0; }
  // Room for at least `capacity` bytes in all, the bytes held kept; false
  // when memory runs out (the buffer is then as it was).
  bool Reserve(size_t capacity) noexcept;
  // The room after the bytes held, to read into; Append(count) then adds the
  // first count bytes of it to the bytes held.
  std::span<uint8_t> spare() { return {data_ + size_, capacity_ - size_}; }
  void Append(size_t count);
  // Gives the memory back when it has grown beyond `keep` bytes.
  void Trim(size_t keep) noexcept;

 private:
  void Release() noexcept;

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_READ_BUFFER_H_
