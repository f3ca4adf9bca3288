/*
 * Opens and maps a large regular file, then starts a PageWarmer over its bytes so its pages get
 * touched before the scan needs them. Start checks the path before opening it, then checks the
 * opened file's kind and size, and maps it with page tables filled on first touch. StopHelpers
 * resets the warmer and gives the helpers back to the spare cores. TakeFile and the destructor
 * both go through StopHelpers, so the helpers stop before the file is handed over.
 */
#include "tools/vorbask/early_mapping.h"

#include <cassert>
#include <string>
#include <system_error>
#include <utility>

namespace vorbask::tool {

std::unique_ptr<EarlyMapping> EarlyMapping::Start(const std::filesystem::path& path, uint64_t above,
                                                  uint64_t most, int helpers) {
  if (sizeof(void*) < 8 || helpers < 1) return nullptr;
  // Looked at before it is opened: opening a device or a pipe can have
  // effects of its own.
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) return nullptr;
  auto file = std::make_unique<platform::MappedFile>();
  std::string error;
  if (!file->Open(path, &error) || file->kind() != platform::FileKind::kRegular ||
      file->size() <= above || file->size() > most) {
    return nullptr;
  }
  if (!file->Map(&error, platform::MappedFile::PageTables::kOnFirstTouch)) return nullptr;
  return std::make_unique<EarlyMapping>(std::move(file), helpers);
}

EarlyMapping::EarlyMapping(std::unique_ptr<platform::MappedFile> file, int helpers)
    : file_(std::move(file)), helpers_(helpers) {
  assert(file_ != nullptr && !file_->bytes().empty() && helpers >= 0);
  warmer_.emplace(file_->bytes(), helpers_, file_.get());
}

bool EarlyMapping::IsOf(const platform::MappedFile& opened) const {
  return file_ != nullptr && opened.kind() == platform::FileKind::kRegular &&
         opened.identity() == file_->identity() && opened.size() == file_->size();
}

void EarlyMapping::StopHelpers() {
  if (!warmer_) return;
  warmer_.reset();  // stops and joins
  // This runs once per mapping, because warmer_ is empty after the first call. The destructor that
  // follows TakeFile therefore returns at the check above and does not give the processors back
  // twice.
  if (returnTo_ != nullptr) returnTo_->Give(helpers_);
}

std::unique_ptr<platform::MappedFile> EarlyMapping::TakeFile() {
  StopHelpers();
  return std::move(file_);
}

}  // namespace vorbask::tool
