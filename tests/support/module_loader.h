// Loads a copy of the built module at run time, the way a host does, so that
// tests can see what the module does in a folder of their choosing (its
// default library lives beside it).
#ifndef VORBASK_TESTS_SUPPORT_MODULE_LOADER_H_
#define VORBASK_TESTS_SUPPORT_MODULE_LOADER_H_

#include <filesystem>

namespace vorbask::testing {

// The folder of the running test executable (where the build puts the module).
std::filesystem::path TestBinaryDirectory();

// The file name of the module on this platform.
const char* ModuleFileName();

class LoadedModule {
 public:
  explicit LoadedModule(const std::filesystem::path& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The export with this name, or null.
  void* Symbol(const char* name) const;
  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_MODULE_LOADER_H_
