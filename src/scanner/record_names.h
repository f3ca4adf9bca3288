// The names of a library's records as its sources gave them, read from the
// names file beside it (lang/source_names.h) for the commands that show
// records: dump, check, explain and scan --show-matches. A library without
// a names file shows its records without names; a names file that does not
// belong to the library's bytes, or that is damaged, is ignored with one
// line on standard error, so that it never puts a wrong name on a record.
#ifndef VORBASK_SCANNER_RECORD_NAMES_H_
#define VORBASK_SCANNER_RECORD_NAMES_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lang/source_names.h"
#include "library/signature_library.h"
#include "library/writer.h"

namespace vorbask::tool {

// What the names file beside the library at libraryPath says of the
// library file `library` (its bytes as read) with these record counts:
// names by stored index. nullopt when there is no names file, and, with a
// line on standard error, when it cannot be read, is damaged or belongs to
// other bytes.
std::optional<lang::StoredNames> ReadNamesBeside(const std::string& libraryPath,
                                                 std::span<const uint8_t> library,
                                                 uint32_t signatureCount, uint32_t ruleCount);

// Names by catalogue index (the loaded tables are sorted by id), "" for a
// record without one. A record takes the name of the stored record it was
// loaded from. Where ids repeat, the loaded order among equal ids is not
// the stored order; such a record is named only when every stored record
// with its id and its content has one name.
class CatalogueNames {
 public:
  CatalogueNames() = default;  // no names
  CatalogueNames(const SignatureLibrary& catalogue, const ContainerSource& stored,
                 const lang::StoredNames& names);

  const std::string& Signature(size_t index) const { return Of(signatures_, index); }
  const std::string& Rule(size_t index) const { return Of(rules_, index); }
  size_t count() const { return count_; }  // records named

 private:
  static const std::string& Of(const std::vector<std::string>& names, size_t index) {
    static const std::string kNone;
    return index < names.size() ? names[index] : kNone;
  }

  std::vector<std::string> signatures_;
  std::vector<std::string> rules_;
  size_t count_ = 0;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_RECORD_NAMES_H_
