// Rule source is text from users. Any text must compile or be refused with
// diagnostics, never crash; a library it compiles to must load in the module,
// and writing that library back as source must rebuild it byte for byte,
// also with the names that the build gave its records: then the source
// rebuilds the names too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/compiler.h"
#include "lang/library_image.h"
#include "lang/source_names.h"
#include "lang/source_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::vector<vorbask::lang::SourceFile> files = {
      {"fuzz.vrs", std::string(reinterpret_cast<const char*>(data), size)}};
  vorbask::lang::CompileOptions options;
  options.now = 0x01DC000000000000ull;
  const vorbask::lang::CompileResult result = vorbask::lang::CompileLibrary(files, options);
  vorbask::lang::FormatDiagnostics(files, result.diagnostics);
  if (!result.library) return 0;

  // Reading the image unpacks the file and runs the module's own parse on it.
  vorbask::LibraryDiagnosis diagnosis;
  const auto image = vorbask::lang::ReadLibraryImage(*result.library, &diagnosis);
  if (!image) std::abort();
  const auto source = vorbask::lang::WriteLibrarySource(*image);
  if (!source) std::abort();
  const vorbask::lang::CompileResult again =
      vorbask::lang::CompileLibrary({{"again.vrs", *source}}, options);
  if (!again.library || *again.library != *result.library) std::abort();

  // The names file of the build reads back, and the source written with its
  // names rebuilds the library and the names.
  std::string why;
  const auto decoded =
      vorbask::lang::DecodeSourceNames(vorbask::lang::EncodeSourceNames(*result.names), &why);
  if (decoded != result.names) std::abort();
  const auto names = vorbask::lang::NamesForLibrary(
      *decoded, *result.library, image->header.signatureCount, image->header.ruleCount, &why);
  if (!names) std::abort();
  const auto named = vorbask::lang::WriteLibrarySource(*image, &*names);
  if (!named) std::abort();
  const vorbask::lang::CompileResult third =
      vorbask::lang::CompileLibrary({{"named.vrs", *named}}, options);
  if (third.library != result.library || third.names != result.names) std::abort();
  return 0;
}
