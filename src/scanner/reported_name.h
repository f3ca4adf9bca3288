// A rule's name as a host of the module receives it: the stored ANSI name
// through the UTF-16 exports, then UTF-8; "" for a rule without one.
#ifndef VORBASK_SCANNER_REPORTED_NAME_H_
#define VORBASK_SCANNER_REPORTED_NAME_H_

#include <string>

#include "library/signature_library.h"

namespace vorbask::tool {

std::string ReportedName(const SignatureLibrary& library, const RuleRecord& rule);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_REPORTED_NAME_H_
