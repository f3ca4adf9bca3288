#include "platform/module_path.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorbask::platform {

#if defined(_WIN32)

namespace {

HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &module);
  return module;
}

// The target of an import stub "jmp [slot]" (FF 25 and a 32-bit operand: on
// x86-64 the slot's distance from the next instruction, on x86 its address),
// or the address itself when it holds no such stub.
const void* FollowImportStub(const void* address) {
  const auto* code = static_cast<const uint8_t*>(address);
  if (code[0] != 0xFF || code[1] != 0x25) return address;
  int32_t operand = 0;
  std::memcpy(&operand, code + 2, sizeof operand);
#if defined(_WIN64)
  const uint8_t* slot = code + 6 + operand;
#else
  const auto* slot = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(operand));
#endif
  const void* target = nullptr;
  std::memcpy(&target, slot, sizeof target);
  return target;
}

}  // namespace

std::filesystem::path ModuleFileOf(const void* function) {
  HMODULE module = ModuleAt(function);
  if (module != nullptr && module == GetModuleHandleW(nullptr)) {
    module = ModuleAt(FollowImportStub(function));
  }
  if (module == nullptr) return {};
  wchar_t name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(module, name, static_cast<DWORD>(std::size(name)));
  if (length == 0 || length == std::size(name)) return {};
  return std::filesystem::path(std::wstring(name, length));
}

#else

std::filesystem::path ModuleFileOf(const void* function) {
  Dl_info info{};
  if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ignored;
  const std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ignored);
  return path.empty() ? std::filesystem::path(info.dli_fname) : path;
}

#endif

}  // namespace vorbask::platform
