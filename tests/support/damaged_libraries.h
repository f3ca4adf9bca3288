// Library files damaged in one way each, with the loader check that must
// reject them (or kOk for changes the loader must accept). Shared by the
// loader's tests and the tests of `vorbask check`.
#ifndef VORBASK_TESTS_SUPPORT_DAMAGED_LIBRARIES_H_
#define VORBASK_TESTS_SUPPORT_DAMAGED_LIBRARIES_H_

#include <string>
#include <vector>

#include "library/diagnosis.h"
#include "library/writer.h"

namespace vorbask::testing {

struct DamagedLibrary {
  std::string name;
  Bytes file;
  LibraryCheck expected;
};

// The example library, each entry altered in its container (CRCs refreshed
// where the case needs them to pass) or in its file.
std::vector<DamagedLibrary> DamagedLibraries();

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_DAMAGED_LIBRARIES_H_
