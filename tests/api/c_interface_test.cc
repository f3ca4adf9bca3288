/*
 * Drives the C-compiled checks from gtest, each given paths in a fresh temporary folder. A nonzero
 * result is the line of the failing check in c_interface.c.
 */
#include <gtest/gtest.h>

#include "support/library_files.h"
#include "support/temp_dir.h"

extern "C" int CInterfaceNullArguments(const char* missingPath);
extern "C" int CInterfaceLoadAndDelete(const char* path, unsigned short* year);

namespace vorbask {
namespace {

TEST(CInterface, NullArguments) {
  testing::TempDir dir;
  EXPECT_EQ(CInterfaceNullArguments(dir.File("missing.vlb").c_str()), 0);
}

TEST(CInterface, LoadQueryAndDelete) {
  testing::TempDir dir;
  const std::string path =
      dir.Write("lib.vlb", PackLibrary(BuildContainer(testing::ExampleContainerSource())));
  unsigned short year = 0;
  EXPECT_EQ(CInterfaceLoadAndDelete(path.c_str(), &year), 0);
  // The year is the first unsigned short of the VorbaskSystemTime that the C check had filled.
  EXPECT_GE(year, 2020);
}

}  // namespace
}  // namespace vorbask
