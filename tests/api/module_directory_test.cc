// The default library lives in the module's own folder. Copies of the built
// module are loaded at run time from folders of the test's choosing, as a
// host would load it, and each looks beside itself.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vorbask
