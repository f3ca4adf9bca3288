// Reading a stream whole: the path of standard input and of named pipes,
// whose size is not known before the end.
#include "platform/input_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vorbask::platform {
namespace {

using vorbask::testing::TempDir;

// Bytes that differ from their neighbours, so that a piece read into the
// wrong place or lost while the buffer grows shows.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  return bytes;
}

TEST(InputStreamReadAll, ReadsEverythingUpToTheLimit) {
  constexpr size_t kMiB = 1 << 20;
  const struct {
    const char* name;
    size_t size;
    uint64_t limit;
    StreamStatus status;
  } cases[] = {
      {"empty stream", 0, 100, StreamStatus::kOk},
      {"short stream", 10, 100, StreamStatus::kOk},
      // The buffer grows several times, past the size of a huge page.
      {"several times the first room", 5 * kMiB + 123, 16 * kMiB, StreamStatus::kOk},
      {"exactly the limit", 3 * kMiB, 3 * kMiB, StreamStatus::kOk},
      {"one byte over the limit", 3 * kMiB + 1, 3 * kMiB, StreamStatus::kTooLarge},
  };
  const TempDir dir;
  ReadBuffer buffer;  // reused, as by the tool
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> content = Pattern(c.size);
    InputStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(dir.Write("stream", content), &error)) << error;
    EXPECT_EQ(stream.ReadAll(c.limit, &buffer, &error), c.status) << error;
    if (c.status == StreamStatus::kOk) {
      EXPECT_TRUE(
          std::equal(content.begin(), content.end(), buffer.bytes().begin(), buffer.bytes().end()));
    }
  }
}

}  // namespace
}  // namespace vorbask::platform
