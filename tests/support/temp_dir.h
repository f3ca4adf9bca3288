#ifndef VORBASK_TESTS_SUPPORT_TEMP_DIR_H_
#define VORBASK_TESTS_SUPPORT_TEMP_DIR_H_

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vorbask::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path()/name as a native narrow string (what fopen takes).
  std::string File(const std::string& name) const;
  // Writes bytes to path()/name and returns File(name).
  std::string Write(const std::string& name, std::span<const uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_TEMP_DIR_H_
