// One handle of the vorbask module, driven through its exported interface
// the way any host drives it. The UTF-16 exports are used on every platform:
// they take the library path and give the rule names in a form that does not
// depend on the system's code page.
#ifndef VORBASK_SCANNER_MODULE_HANDLE_H_
#define VORBASK_SCANNER_MODULE_HANDLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scanner/scan_result.h"
#include "vorbask.h"

namespace vorbask::tool {

// The largest block the memory export takes (its length is a signed 32-bit
// count).
inline constexpr uint64_t kMaxScanLength = 0x7FFFFFFF;

// Where the module looks for its default library: VORBASK_DEFAULT_LIBRARY in
// the directory of the module file that this program has loaded.
std::string DefaultLibraryPath();

// The help of the -l option of the commands that scan.
inline constexpr const char* kLibraryOptionHelp =
    "the signature library file (default: " VORBASK_DEFAULT_LIBRARY " beside the vorbask module)";

class ModuleHandle {
 public:
  // A handle on the library at the UTF-8 path, or on the module's default
  // library; nullopt when the module cannot create it.
  static std::optional<ModuleHandle> Create(const std::optional<std::string>& library);

  ModuleHandle(ModuleHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ModuleHandle& operator=(ModuleHandle&&) = delete;
  ModuleHandle(const ModuleHandle&) = delete;
  ~ModuleHandle();

  // Scans 1 to kMaxScanLength bytes where they lie and stores the detections
  // in the order the module reports them. False when some detection could
  // not be stored (out of memory).
  bool Scan(std::span<const uint8_t> data, std::vector<Detection>* detections) const;

  // The library's build time in local time, "YYYY-MM-DD HH:MM:SS".
  std::string LibraryDate() const;

 private:
  explicit ModuleHandle(VorbaskHandle* handle) : handle_(handle) {}
  VorbaskHandle* handle_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_MODULE_HANDLE_H_
