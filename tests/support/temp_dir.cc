/*
 * Creates a uniquely named scratch folder under the system temporary folder, writes files into it,
 * and removes it with its contents on destruction.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>

namespace vorbask::testing {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  std::random_device random;
  // create_directory returns false when the name already exists, so the loop retries with a new
  // random number and counter until it makes a new folder.
  for (;;) {
    path_ = base / ("vorbask-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return (path_ / name).string(); }

std::string TempDir::Write(const std::string& name, std::span<const uint8_t> bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return File(name);
}

}  // namespace vorbask::testing
