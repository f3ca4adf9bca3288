// A library file read for inspection: its container and its records in the
// order they are stored (the loaded catalogue sorts them by id instead).
#ifndef VORBASK_LANG_LIBRARY_IMAGE_H_
#define VORBASK_LANG_LIBRARY_IMAGE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "library/diagnosis.h"
#include "library/format.h"
#include "library/writer.h"

namespace vorbask::lang {

struct ByteSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

struct LibraryImage {
  Bytes file;
  Bytes container;
  LibraryHeader header{};
  ContainerSource records;            // stored order; with build time and reserved1/2
  std::vector<ByteSpan> recordSpans;  // where each record lies in the container
  ByteSpan signatureRecords;          // the run of signature records
  ByteSpan ruleRecords;               // the run of rule records
};

// Reads a library file. It must pass every check of the module's loader
// (envelope, container, CRCs, records); otherwise nullopt, with the loader's
// reason in *why.
std::optional<LibraryImage> ReadLibraryImage(Bytes file, LibraryDiagnosis* why);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_LIBRARY_IMAGE_H_
