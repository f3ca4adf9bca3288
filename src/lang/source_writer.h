// Writes a library back as rule source: `vorbask dump --source`.
#ifndef VORBASK_LANG_SOURCE_WRITER_H_
#define VORBASK_LANG_SOURCE_WRITER_H_

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lang/decompiler.h"
#include "lang/library_image.h"
#include "lang/source_names.h"
#include "lang/vocabulary.h"

namespace vorbask::lang {

// Names under which a library's records are declared and referred to in
// source. With the names its sources gave them (the names file), exactly
// those; without, signatures have none and a rule is named by its stored
// name when that reads as a name of the language and no other rule stores
// it. References use a name only when one record of its kind alone has the
// id.
class RecordNaming {
 public:
  RecordNaming(const ContainerSource& records, const StoredNames* names);
  // The declared name of signature or rule record i, in stored order, or "".
  const std::string& SignatureName(size_t i) const { return signatures_[i]; }
  const std::string& RuleName(size_t i) const { return rules_[i]; }
  // Names for the decompiler.
  ReferenceNames References() const;

 private:
  std::vector<std::string> signatures_;
  std::vector<std::string> rules_;
  std::map<uint32_t, std::string> signatureById_;
  std::map<uint32_t, std::string> ruleById_;
};

// The attributes for these flag bits, each after a space: the words of the
// known bits, then "flags 0x.." for the others.
std::string FlagAttributes(uint32_t flags, std::span<const FlagWord> known);

// A signature record as a statement, without its closing ';'; repeatsId
// when an earlier record has its id (it then says duplicate-id).
std::string SignatureDeclaration(const SignatureSource& s, bool repeatsId,
                                 const std::string& name = "");

// A rule's id, name and stored name as a rule statement states them: "1
// name", "1 name \"Stored name\"", "1 \"Stored name\"" or "1".
std::string RuleIdentity(const RuleSource& r, const std::string& name);

// Source text that `vorbask build` turns back into this very file. The text
// is compiled here once to prove it; a library whose records overlap one
// another or the header (which only a container statement can state) is
// written with the container byte for byte. nullopt only if even that
// would not give the file back. With names (the names file), the source
// declares and refers to the records by them, so that its build writes the
// same names file too; when they would not build back, they are left out.
std::optional<std::string> WriteLibrarySource(const LibraryImage& image,
                                              const StoredNames* names = nullptr);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SOURCE_WRITER_H_
