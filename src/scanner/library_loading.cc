#include "scanner/library_loading.h"

#include <algorithm>
#include <regex>

#include "api/text.h"
#include "lang/library_image.h"
#include "library/diagnosis.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/input_stream.h"
#include "scanner/utf.h"

namespace vorbask::tool {
namespace {

// How much of a file is looked at to tell rule source.
constexpr size_t kSourceSniffBytes = 64 * 1024;

// Text without NUL bytes in which a statement starts with "signature" or
// "rule": what rule source looks like, and a library never does (its
// envelope starts with bytes that are not text).
bool LooksLikeRuleSource(const std::string& path) {
  platform::InputStream stream;
  std::string error;
  if (!stream.Open(platform::PathFromUtf8(path), &error)) return false;
  std::vector<uint8_t> head(kSourceSniffBytes);
  size_t got = 0;
  if (stream.Read(head, &got, &error) != platform::StreamStatus::kOk) return false;
  head.resize(got);
  if (std::find(head.begin(), head.end(), 0) != head.end()) return false;
  static const std::regex kStatement(R"((^|[;\s])(signature|rule)\s+[0-9])");
  return std::regex_search(std::string(head.begin(), head.end()), kStatement);
}

// The path in the module's ANSI form: the code page's on Windows; elsewhere
// ANSI text is the file system's own bytes, which a trip through UTF-16
// would spoil where they are not valid UTF-8.
std::string AnsiPath(const std::string& path) {
#if defined(_WIN32)
  return WideToAnsi(Utf8ToUtf16(path).c_str());
#else
  return path;
#endif
}

// The module's load in its two steps; with `file`, a copy of the file's bytes
// as read goes there when a names file lies beside it.
SignatureLibraryPtr Load(const std::string& path, std::string* reason, Bytes* file) {
  platform::FileIdentity ignored;
  if (!platform::CheckRegularFile(platform::PathFromUtf8(path), &ignored, reason)) return nullptr;
  const std::string ansiPath = AnsiPath(path);
  LibraryDiagnosis why;
  const LibraryFileImage image = SignatureLibraryReadFile(ansiPath.c_str(), &why);
  SignatureLibraryPtr library;
  if (image.bytes != nullptr) {
    std::error_code ignoredError;
    if (file != nullptr &&
        std::filesystem::exists(platform::PathFromUtf8(lang::NamesFilePath(path)), ignoredError)) {
      file->assign(image.bytes.get(), image.bytes.get() + image.size);
    }
    library = SignatureLibraryUnpackInPlace(image.bytes.get(), image.size, &why);
  }
  if (library != nullptr) return library;
  *reason = DescribeLibraryDiagnosis(why);
  if ((why.check == LibraryCheck::kFileSize || why.check == LibraryCheck::kEnvelope) &&
      LooksLikeRuleSource(path)) {
    *reason +=
        "; it looks like rule source: compile it with 'vorbask build " + path + " -o LIBRARY'";
  }
  return nullptr;
}

}  // namespace

SignatureLibraryPtr LoadLibraryOrSayWhy(const std::string& path, std::string* reason) {
  return Load(path, reason, nullptr);
}

NamedLibrary LoadNamedLibrary(const std::string& path, std::string* reason) {
  NamedLibrary named;
  Bytes file;
  named.library = Load(path, reason, &file);
  if (named.library == nullptr || file.empty()) return named;
  LibraryDiagnosis ignored;
  const std::optional<lang::LibraryImage> image = lang::ReadLibraryImage(std::move(file), &ignored);
  if (!image) return named;
  const std::optional<lang::StoredNames> names =
      ReadNamesBeside(path, image->file, image->header.signatureCount, image->header.ruleCount);
  if (names) named.names = CatalogueNames(*named.library, image->records, *names);
  return named;
}

}  // namespace vorbask::tool
