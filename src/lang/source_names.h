// The names that rule source gives a library's signatures and rules. The
// library file has no room for them (a signature has only an id, a rule a
// stored name that may differ from the name the source refers to it by), so
// `vorbask build` writes them into a small file beside the library, LIBRARY
// plus ".names", which `dump`, `check`, `explain` and `scan --show-matches`
// read when it is there. The module never reads it.
//
// The file is text (docs/library-format.md, "The names file"): a version
// line, the size and SHA-256 digest of the library it describes, then one
// line per named record. A file written for other library bytes, or one
// that is damaged in any way, is refused whole; the caller ignores it.
#ifndef VORBASK_LANG_SOURCE_NAMES_H_
#define VORBASK_LANG_SOURCE_NAMES_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/format.h"
#include "library/sha256.h"

namespace vorbask::lang {

inline constexpr std::string_view kNamesFileSuffix = ".names";
inline constexpr uint32_t kNamesFileVersion = 1;
// A larger names file is refused unread: the names of the largest libraries
// take a fraction of this.
inline constexpr size_t kMaxNamesFileSize = 64 * 1024 * 1024;

// The name of one record, by its position among the records of its section
// in stored order (not its id: ids may repeat).
struct RecordName {
  uint32_t index = 0;
  std::string name;

  bool operator==(const RecordName&) const = default;
};

struct SourceNames {
  uint64_t librarySize = 0;            // the library file's size
  Sha256Digest libraryDigest{};        // and the SHA-256 digest of its bytes
  std::vector<RecordName> signatures;  // ascending index, each index once
  std::vector<RecordName> rules;       // ascending index, each index once

  bool operator==(const SourceNames&) const = default;
};

// The names file of the library at libraryPath.
std::string NamesFilePath(const std::string& libraryPath);

// The names of records in stored order ("" for a record without one) for
// the library file `library`.
SourceNames MakeSourceNames(std::span<const uint8_t> library,
                            const std::vector<std::string>& signatureNames,
                            const std::vector<std::string>& ruleNames);

// The file's text, and the names read back from it. Decoding accepts exactly
// what encoding writes: nullopt, with the first fault (and its line) in
// *why, for anything else.
Bytes EncodeSourceNames(const SourceNames& names);
std::optional<SourceNames> DecodeSourceNames(std::span<const uint8_t> text, std::string* why);

// Names by stored index, as many as the library has records of each kind.
struct StoredNames {
  std::vector<std::string> signatures;
  std::vector<std::string> rules;
};

// The names for the library file `library` with these record counts;
// nullopt with the reason in *why when the names were written for other
// bytes or name records that the library does not have.
std::optional<StoredNames> NamesForLibrary(const SourceNames& names,
                                           std::span<const uint8_t> library,
                                           uint32_t signatureCount, uint32_t ruleCount,
                                           std::string* why);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SOURCE_NAMES_H_
