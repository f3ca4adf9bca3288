// The default library lives in the module's own folder. Copies of the built
// module are loaded at run time from folders of the test's choosing, as a
// host would load it, and each looks beside itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/library_files.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "vorbask.h"

namespace vorbask {
namespace {

using NewA = VorbaskHandle*(VORBASK_CALL*)(const char*);
using NewW = VorbaskHandle*(VORBASK_CALL*)(const VorbaskWideChar*);
using Delete = void(VORBASK_CALL*)(VorbaskHandle*);

struct ModuleCopy {
  explicit ModuleCopy(const testing::TempDir& dir)
      : file(dir.path() / testing::ModuleFileName()),
        copied(std::filesystem::copy_file(
            testing::TestBinaryDirectory() / testing::ModuleFileName(), file)),
        module(file),
        newA(module.Get<NewA>("VorbaskNewA")),
        newW(module.Get<NewW>("VorbaskNewW")),
        deleteHandle(module.Get<Delete>("VorbaskDelete")) {}

  // Whether creation from this path (null: the default) yields a handle.
  bool CreatesA(const char* path) const {
    VorbaskHandle* handle = newA(path);
    deleteHandle(handle);
    return handle != nullptr;
  }
  bool CreatesDefaultW() const {
    VorbaskHandle* handle = newW(nullptr);
    deleteHandle(handle);
    return handle != nullptr;
  }

  std::filesystem::path file;
  bool copied;
  testing::LoadedModule module;
  NewA newA;
  NewW newW;
  Delete deleteHandle;
};

Bytes ValidLibrary() { return PackLibrary(BuildContainer(testing::ExampleContainerSource())); }

TEST(ModuleDirectory, DefaultLibraryIsLookedUpBesideTheModule) {
  testing::TempDir first, second, elsewhere;
  const ModuleCopy a(first), b(second);
  ASSERT_TRUE(a.copied && b.copied);
  ASSERT_TRUE(a.module.loaded() && b.module.loaded());
  ASSERT_TRUE(a.newA && a.newW && a.deleteHandle && b.newA);

  EXPECT_FALSE(a.CreatesA(nullptr));
  EXPECT_FALSE(a.CreatesDefaultW());

  first.Write(VORBASK_DEFAULT_LIBRARY, ValidLibrary());
  EXPECT_TRUE(a.CreatesA(nullptr));
  EXPECT_TRUE(a.CreatesDefaultW());
  EXPECT_FALSE(b.CreatesA(nullptr)) << "the second copy looks beside itself, not the first";

  // An explicit path works whatever lies beside the module.
  const std::string other = elsewhere.Write("other.vlb", ValidLibrary());
  EXPECT_TRUE(b.CreatesA(other.c_str()));
  EXPECT_FALSE(b.CreatesA(""));
}

// A module whose full file name does not fit the 260 characters kept for it
// has no default library. Cut short, the name would end inside a folder's
// name and lead to a library in a folder above the module's: one that may
// belong to someone else.
TEST(ModuleDirectory, NoDefaultLibraryWhenTheModulesNameIsTooLong) {
  testing::TempDir base;
  const size_t used = base.path().string().size();
  ASSERT_LT(used, 150u);
  // base/above/inner/module: the first 260 characters end inside `inner`.
  const std::filesystem::path above = base.path() / std::string(200 - used, 'a');
  const std::filesystem::path inner = above / std::string(100, 'b');
  std::filesystem::create_directories(inner);
  const Bytes library = ValidLibrary();
  const auto write = [&](const std::filesystem::path& file) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(library.data()),
               static_cast<std::streamsize>(library.size()));
  };
  write(above / VORBASK_DEFAULT_LIBRARY);
  write(inner / VORBASK_DEFAULT_LIBRARY);
  const std::filesystem::path file = inner / testing::ModuleFileName();
  ASSERT_TRUE(
      std::filesystem::copy_file(testing::TestBinaryDirectory() / testing::ModuleFileName(), file));
  const testing::LoadedModule module(file);
  if (!module.loaded()) GTEST_SKIP() << "this platform cannot load a module from so deep a path";
  const auto newA = module.Get<NewA>("VorbaskNewA");
  const auto deleteHandle = module.Get<Delete>("VorbaskDelete");
  VorbaskHandle* const handle = newA(nullptr);
  deleteHandle(handle);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace vorbask
