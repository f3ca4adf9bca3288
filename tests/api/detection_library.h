// The library that the scanning tests and the example host's test scan with:
//   signatures 17 "alpha", 42 "bravo", 60 "levels", 70 "Wide" (also UTF-16)
//   rules (ids ascending, stored in another order):
//     20 X   signature 17 and not signature 42
//     30 Y   signature 17 or signature 42
//     80 wide               signature 70
//    101..109 fire on "levels" with values around the reporting thresholds:
//     101 "exactly 0.501" (level 2), 102 "exactly 0.999" (level 1),
//     103 "three and a half" (level 1), 104 "just below" (0.5009, none),
//     105 "point three" (none), 106 "hidden" (1, not reportable),
//     107 no name (level 1), 108 "not a number" (none),
//     109 "refers hidden" (rule 106 as a flag, level 1)
#ifndef VORBASK_TESTS_API_DETECTION_LIBRARY_H_
#define VORBASK_TESTS_API_DETECTION_LIBRARY_H_

#include "library/writer.h"

namespace vorbask::testing {

ContainerSource DetectionLibrarySource();

// The library file's bytes.
Bytes DetectionLibraryFile();

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_API_DETECTION_LIBRARY_H_
