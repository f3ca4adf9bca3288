// Sequential reading of standard input or of a file that cannot be mapped (a
// pipe, a device), with the blocking reads cut short by Ctrl-C: a read that a
// signal interrupts is retried unless an interrupt has been requested (see
// interrupt.h), so the main thread can stop waiting on a pipe.
#ifndef VORBASK_PLATFORM_INPUT_STREAM_H_
#define VORBASK_PLATFORM_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/read_buffer.h"

namespace vorbask::platform {

enum class StreamStatus {
  kOk,           // data read (or, for ReadAll, everything read)
  kEnd,          // end of the stream, nothing read
  kTooLarge,     // ReadAll: more than the limit
  kInterrupted,  // an interrupt was requested while waiting
  kFailed,       // the system's reason is in *error
};

class InputStream {
 public:
  InputStream() = default;
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Standard input, in binary mode. Not closed by the destructor.
  void OpenStandardInput();
  bool Open(const std::filesystem::path& path, std::string* error);

  // Reads at most buffer.size() bytes into buffer: kOk with *count > 0, or
  // kEnd, kInterrupted, kFailed.
  StreamStatus Read(std::span<uint8_t> buffer, size_t* count, std::string* error);

  // Reads the rest of the stream into *data, straight into its memory. More
  // than limit bytes: stops reading and yields kTooLarge.
  StreamStatus ReadAll(uint64_t limit, ReadBuffer* data, std::string* error);
  StreamStatus ReadAll(uint64_t limit, std::vector<uint8_t>* data, std::string* error);

 private:
  // Lets a pipe hold more between its writer and this reader, so that a
  // large stream comes in fewer reads (a hint; Linux only).
  void WidenPipe();

  bool owned_ = false;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
#endif
};

// Splits a stream into lines ending in delimiter ('\n' or '\0'); a '\r'
// before a '\n' is dropped, and a last line without delimiter still counts.
class LineReader {
 public:
  LineReader(InputStream* stream, char delimiter) : stream_(stream), delimiter_(delimiter) {}

  // kOk with the next line in *line, or kEnd, kInterrupted, kFailed.
  StreamStatus Next(std::string* line, std::string* error);

 private:
  // Drops the '\r' of a "\r\n" line end; kOk.
  StreamStatus EndLine(std::string* line) const;

  InputStream* stream_;
  char delimiter_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024);
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_INPUT_STREAM_H_
