// A names file lies beside a library and may be damaged or made by anyone.
// Any bytes must be read or refused, never crash or read outside them; what
// is read must be exactly what encoding writes; and names matched against a
// library never name a record that it does not have.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "lang/source_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  const std::span<const uint8_t> text(data, size);
  const auto names = vorbask::lang::DecodeSourceNames(text, &why);
  if (!names) {
    if (why.empty()) std::abort();
    return 0;
  }
  const vorbask::Bytes encoded = vorbask::lang::EncodeSourceNames(*names);
  if (!std::equal(encoded.begin(), encoded.end(), text.begin(), text.end())) std::abort();
  // The names file of no library at all: its digest and size are those of
  // the empty file. Its records must fall within the counts given.
  const auto stored = vorbask::lang::NamesForLibrary(*names, {}, 4, 4, &why);
  if (stored && (stored->signatures.size() != 4 || stored->rules.size() != 4)) std::abort();
  return 0;
}
