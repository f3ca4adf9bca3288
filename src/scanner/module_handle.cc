#include "scanner/module_handle.h"

#include "base/assertion.h"
#include "lang/build_time.h"
#include "platform/files.h"
#include "platform/module_path.h"
#include "scanner/utf.h"

namespace vorbask::tool {
namespace {

static_assert(sizeof(VorbaskWideChar) == sizeof(char16_t), "UTF-16 code units");

// No exception may unwind through the module's frames: a detection that
// cannot be stored is only missing from the list, and the count that the
// export returns tells.
void VORBASK_CALL CollectDetection(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  try {
    auto* detections = reinterpret_cast<std::vector<Detection>*>(user);
    detections->push_back({Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)), level, {}});
  } catch (...) {
  }
}

}  // namespace

std::string DefaultLibraryPath() {
  const std::filesystem::path module =
      platform::ModuleFileOf(reinterpret_cast<const void*>(&VorbaskNewW));
  return platform::PathToUtf8(module.parent_path() / VORBASK_DEFAULT_LIBRARY);
}

std::optional<ModuleHandle> ModuleHandle::Create(const std::optional<std::string>& library) {
  VorbaskHandle* handle = nullptr;
  if (library) {
    const std::u16string path = Utf8ToUtf16(*library);
    handle = VorbaskNewW(reinterpret_cast<const VorbaskWideChar*>(path.c_str()));
  } else {
    handle = VorbaskNewW(nullptr);
  }
  if (handle == nullptr) return std::nullopt;
  return ModuleHandle(handle);
}

ModuleHandle::~ModuleHandle() { VorbaskDelete(handle_); }

bool ModuleHandle::Scan(std::span<const uint8_t> data, std::vector<Detection>* detections) const {
  VORBASK_ASSERT(!data.empty() && data.size() <= kMaxScanLength);
  detections->clear();
  const int32_t count = VorbaskMemoryW(handle_, data.data(), static_cast<int32_t>(data.size()),
                                       CollectDetection, reinterpret_cast<uintptr_t>(detections));
  return count >= 0 && static_cast<size_t>(count) == detections->size();
}

std::string ModuleHandle::LibraryDate() const {
  // VorbaskSystemTime has the layout of eight 16-bit fields: year, month,
  // day of week, day, hour, minute, second, milliseconds.
  uint16_t fields[8] = {};
  if (VorbaskGetLibDate(handle_, reinterpret_cast<VorbaskSystemTime*>(fields)) == 0) return {};
  return lang::FormatLocalTime(
      {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]});
}

}  // namespace vorbask::tool
