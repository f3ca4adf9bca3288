// Records added to a catalogue, lookups by id over the sorted tables, and
// release of a catalogue.
#include "library/signature_library.h"

namespace vorbask {
namespace {

// Binary search over a table sorted by id (unsigned). When several entries
// share the id, whichever the search meets first is returned.
template <typename Record>
int32_t FindById(const std::vector<Record>& table, uint32_t id) {
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(table.size()) - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const uint32_t found = table[static_cast<size_t>(mid)].id;
    if (found < id) {
      lo = mid + 1;
    } else if (found > id) {
      hi = mid - 1;
    } else {
      return static_cast<int32_t>(mid);
    }
  }
  return -1;
}

}  // namespace

void SignatureLibrary::AddSignature(const SignatureRecordView& stored) {
  SignatureRecord record{
      .id = stored.id,
      .flags = stored.flags,
      .patternLength = static_cast<uint32_t>(stored.pattern.size()),
      .auxLength = static_cast<uint32_t>(stored.aux.size()),
      .strings = strings.Place({{stored.pattern, kCopyPadding}, {stored.aux, kCopyPadding}})};
  if (stored.reserved1 != 0 || stored.reserved2 != 0) {
    reservedWords.push_back({stored.reserved1, stored.reserved2});
    record.reservedWords = static_cast<uint32_t>(reservedWords.size());
  }
  signatures.push_back(record);
}

void SignatureLibrary::AddRule(const RuleRecordView& stored) {
  rules.push_back({.id = stored.id,
                   .flags = stored.flags,
                   .nameLength = static_cast<uint32_t>(stored.name.size()),
                   .codeLength = static_cast<uint32_t>(stored.code.size()),
                   .strings = strings.Place({{stored.name, kCopyPadding}, {stored.code, 0}})});
}

int32_t SignatureLibraryFindSignature(const SignatureLibrary* library, uint32_t id) noexcept {
  return library == nullptr ? -1 : FindById(library->signatures, id);
}

int32_t SignatureLibraryFindRule(const SignatureLibrary* library, uint32_t id) noexcept {
  return library == nullptr ? -1 : FindById(library->rules, id);
}

void SignatureLibraryFree(SignatureLibraryPtr library) noexcept { library.reset(); }

}  // namespace vorbask
