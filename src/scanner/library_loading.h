// Loading a library file with the module's own loader (the internal layers,
// not the exports), for the commands that need its records or its reason
// for refusing a file: check, explain, and scan when the module refuses.
#ifndef VORBASK_SCANNER_LIBRARY_LOADING_H_
#define VORBASK_SCANNER_LIBRARY_LOADING_H_

#include <string>

#include "library/signature_library.h"
#include "scanner/record_names.h"

namespace vorbask::tool {

// The library at path (UTF-8), opened as the module opens it (through the
// ANSI form of the path). Null with one line in *reason: why the file
// cannot be read ("is a directory"), or the check of the loader that failed,
// with a hint to compile it when the file looks like rule source.
SignatureLibraryPtr LoadLibraryOrSayWhy(const std::string& path, std::string* reason);

struct NamedLibrary {
  SignatureLibraryPtr library;
  CatalogueNames names;  // from the names file beside it (record_names.h)
};

// The same, with the names of the records that the library's names file
// gives, read for the very bytes that were loaded.
NamedLibrary LoadNamedLibrary(const std::string& path, std::string* reason);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_LIBRARY_LOADING_H_
