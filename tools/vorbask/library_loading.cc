#include "tools/vorbask/library_loading.h"

#include <algorithm>
#include <regex>

#include "api/text.h"
#include "library/diagnosis.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/input_stream.h"
#include "tools/vorbask/utf.h"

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

}  // namespace

SignatureLibraryPtr LoadLibraryOrSayWhy(const std::string& path, std::string* reason) {
  platform::FileIdentity ignored;
  if (!platform::CheckRegularFile(platform::PathFromUtf8(path), &ignored, reason)) return nullptr;
  const std::string ansiPath = WideToAnsi(Utf8ToUtf16(path).c_str());
  LibraryDiagnosis why;
  SignatureLibraryPtr library = SignatureLibraryLoad(ansiPath.c_str(), &why);
  if (library != nullptr) return library;
  *reason = DescribeLibraryDiagnosis(why);
  if ((why.check == LibraryCheck::kFileSize || why.check == LibraryCheck::kEnvelope) &&
      LooksLikeRuleSource(path)) {
    *reason +=
        "; it looks like rule source: compile it with 'vorbask build " + path + " -o LIBRARY'";
  }
  return nullptr;
}

}  // namespace vorbask::tool
