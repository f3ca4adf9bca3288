/*
 * Reads a stream sequentially from standard input or an opened file, and builds two readers on it.
 * ReadAll fills a growing ReadBuffer until the end or a byte limit, and LineReader splits the
 * stream into lines. InputStream closes a file it opened in its destructor but never closes
 * standard input. Each Read first checks InterruptRequested, and a read cut short by a signal is
 * repeated only while no interrupt is requested, so Ctrl-C ends a wait on a pipe with
 * kInterrupted. A read of zero bytes yields kEnd, so kOk always comes with data.
 */
#include "platform/input_stream.h"

#include <algorithm>
#include <cstdint>

#include "platform/interrupt.h"
#include "platform/system_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorbask::platform {
namespace {

// The first room for a stream read whole; it then doubles as it fills.
constexpr uint64_t kFirstStreamRoom = 1 << 20;

}  // namespace

#if defined(_WIN32)

InputStream::~InputStream() {
  if (owned_ && handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

void InputStream::OpenStandardInput() {
  // ReadFile on the standard handle is binary: no newline translation.
  handle_ = GetStdHandle(STD_INPUT_HANDLE);
  owned_ = false;
}

bool InputStream::Open(const std::filesystem::path& path, std::string* error) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  handle_ = handle;
  owned_ = true;
  return true;
}

StreamStatus InputStream::Read(std::span<uint8_t> buffer, size_t* count, std::string* error) {
  *count = 0;
  if (InterruptRequested()) return StreamStatus::kInterrupted;
  // A stream that was never opened, or whose standard handle is missing, reads as empty.
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return StreamStatus::kEnd;
  DWORD got = 0;
  // ReadFile takes a DWORD count, so a request is capped at 1 GiB rather than truncated by the
  // cast.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(static_cast<HANDLE>(handle_), buffer.data(), want, &got, nullptr)) {
    const DWORD code = GetLastError();
    // The writing end of a pipe was closed: that is its end.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return StreamStatus::kEnd;
    // A failure while an interrupt is pending is reported as the interrupt, not as the system's
    // error.
    if (InterruptRequested()) return StreamStatus::kInterrupted;
    *error = SystemErrorText(static_cast<int>(code));
    return StreamStatus::kFailed;
  }
  if (got == 0) return StreamStatus::kEnd;
  *count = got;
  return StreamStatus::kOk;
}

// Windows has no pipe-size request here, so this does nothing.
void InputStream::WidenPipe() {}

#else

InputStream::~InputStream() {
  if (owned_ && descriptor_ >= 0) close(descriptor_);
}

void InputStream::OpenStandardInput() {
  descriptor_ = STDIN_FILENO;
  owned_ = false;
}

bool InputStream::Open(const std::filesystem::path& path, std::string* error) {
  for (;;) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor >= 0) {
      descriptor_ = descriptor;
      owned_ = true;
      return true;
    }
    // An interrupted open is retried only while no interrupt is requested; otherwise the EINTR
    // text is reported.
    if (errno == EINTR && !InterruptRequested()) continue;
    *error = SystemErrorText(errno);
    return false;
  }
}

StreamStatus InputStream::Read(std::span<uint8_t> buffer, size_t* count, std::string* error) {
  *count = 0;
  for (;;) {
    if (InterruptRequested()) return StreamStatus::kInterrupted;
    // An unopened stream reads as empty.
    if (descriptor_ < 0) return StreamStatus::kEnd;
    const ssize_t got = read(descriptor_, buffer.data(), buffer.size());
    if (got > 0) {
      *count = static_cast<size_t>(got);
      return StreamStatus::kOk;
    }
    if (got == 0) return StreamStatus::kEnd;
    if (errno == EINTR) continue;  // the loop's first test decides
    *error = SystemErrorText(errno);
    return StreamStatus::kFailed;
  }
}

void InputStream::WidenPipe() {
#if defined(F_SETPIPE_SZ)
  // A pipe holds 64 KiB by default, so reading 512 MiB took 8,192 reads;
  // 1 MiB is what an unprivileged process may ask for. The call fails
  // harmlessly on what is no pipe.
  if (descriptor_ >= 0) fcntl(descriptor_, F_SETPIPE_SZ, 1 << 20);
#endif
}

#endif

StreamStatus InputStream::ReadAll(uint64_t limit, ReadBuffer* data, std::string* error) {
  data->Clear();
  WidenPipe();
  // One byte past the limit shows that there is more.
  const uint64_t most = limit + 1;
  for (;;) {
    if (data->spare().empty()) {
      // The first request is 1 MiB, then twice the capacity, never more than most: with a 3 MiB
      // limit the requests are 1 MiB, 2 MiB, then 3 MiB plus one byte.
      const uint64_t room = std::min<uint64_t>(
          most, std::max<uint64_t>(kFirstStreamRoom, uint64_t{2} * data->capacity()));
      if (room > SIZE_MAX || !data->Reserve(static_cast<size_t>(room))) {
        *error = "out of memory";
        return StreamStatus::kFailed;
      }
    }
    const std::span<uint8_t> spare = data->spare();
    // want never lets the total pass most, so at most one byte beyond the limit is read.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(spare.size(), most - data->size()));
    size_t count = 0;
    const StreamStatus status = Read(spare.first(want), &count, error);
    // For ReadAll, the end of the stream is success, so kEnd is not passed on.
    if (status == StreamStatus::kEnd) return StreamStatus::kOk;
    if (status != StreamStatus::kOk) return status;
    data->Append(count);
    // The extra byte shows there was more; what was read stays in the buffer.
    if (data->size() > limit) return StreamStatus::kTooLarge;
  }
}

StreamStatus InputStream::ReadAll(uint64_t limit, std::vector<uint8_t>* data, std::string* error) {
  ReadBuffer buffer;
  const StreamStatus status = ReadAll(limit, &buffer, error);
  // The bytes are copied whatever the status, so after kTooLarge or a failure the vector still
  // holds what arrived.
  data->assign(buffer.bytes().begin(), buffer.bytes().end());
  return status;
}

StreamStatus LineReader::EndLine(std::string* line) const {
  // Only with '\n' is a trailing '\r' dropped; with '\0' it stays as data.
  if (delimiter_ == '\n' && !line->empty() && line->back() == '\r') line->pop_back();
  return StreamStatus::kOk;
}

StreamStatus LineReader::Next(std::string* line, std::string* error) {
  line->clear();
  for (;;) {
    // buffer_[begin_, end_) holds bytes read but not yet returned; a line may span several reads,
    // each appended until the delimiter appears.
    const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto found = std::find(first, last, static_cast<uint8_t>(delimiter_));
    line->append(first, found);
    if (found != last) {
      // Moves past the delimiter so the next call starts after it.
      begin_ = static_cast<size_t>(found - buffer_.begin()) + 1;
      return EndLine(line);
    }
    // Every buffered byte is now in line, so the buffer is emptied before it is refilled.
    begin_ = end_ = 0;
    // After the end, an unfinished last line comes back as kOk and the next call yields kEnd; a
    // stream ending in a delimiter gives no empty extra line.
    if (ended_) return line->empty() ? StreamStatus::kEnd : EndLine(line);
    size_t count = 0;
    // Fills the whole buffer; on kInterrupted or kFailed the partial line already in *line is left
    // there with that status.
    const StreamStatus status = stream_->Read(buffer_, &count, error);
    if (status == StreamStatus::kEnd) {
      ended_ = true;
    } else if (status != StreamStatus::kOk) {
      return status;
    } else {
      end_ = count;
    }
  }
}

}  // namespace vorbask::platform
