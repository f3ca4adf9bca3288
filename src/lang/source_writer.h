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
#include "lang/vocabulary.h"

namespace vorbask::lang {

// Names under which a library's rules can be referred to in source: a rule's
// stored name when it reads as a name of the language and no other rule
// stores the same name. References use a name only when one rule alone has
// the id.
class RuleNaming {
 public:
  explicit RuleNaming(const std::vector<RuleSource>& rules);
  // The reference name of rule record i, or "".
  const std::string& DeclaredName(size_t i) const { return declared_[i]; }
  // Names for the decompiler.
  ReferenceNames References() const;

 private:
  std::vector<std::string> declared_;
  std::map<uint32_t, std::string> byId_;
};

// The attributes for these flag bits, each after a space: the words of the
// known bits, then "flags 0x.." for the others.
std::string FlagAttributes(uint32_t flags, std::span<const FlagWord> known);

// A signature record as a statement, without its closing ';'; repeatsId
// when an earlier record has its id (it then says duplicate-id).
std::string SignatureDeclaration(const SignatureSource& s, bool repeatsId);

// Source text that `vorbask build` turns back into this very file. The text
// is compiled here once to prove it; a library whose records overlap one
// another or the header (which only a container statement can state) is
// written with the container byte for byte. nullopt only if even that
// would not give the file back.
std::optional<std::string> WriteLibrarySource(const LibraryImage& image);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SOURCE_WRITER_H_
