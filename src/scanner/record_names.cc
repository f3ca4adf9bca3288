// The names file is looked for only beside the library, read whole within
// its bound, decoded, and matched to the library's bytes (lang/
// source_names.h). Loaded records are then matched to stored ones through
// their ids: a map from id to the stored records that carry it, and, for
// the few ids that several records share with different names, a
// comparison of the records' contents.
#include "scanner/record_names.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/input_stream.h"

namespace vorbask::tool {
namespace {

enum class NamesFileRead { kAbsent, kRead, kFailed };

// Reads the names file at path whole, up to the size a names file may
// have; kFailed with the reason in *why.
NamesFileRead ReadNamesFile(const std::string& path, Bytes* bytes, std::string* why) {
  const std::filesystem::path file = platform::PathFromUtf8(path);
  std::error_code failure;
  if (!std::filesystem::exists(file, failure)) return NamesFileRead::kAbsent;
  platform::FileIdentity ignored;
  platform::InputStream stream;
  if (!platform::CheckRegularFile(file, &ignored, why) || !stream.Open(file, why)) {
    return NamesFileRead::kFailed;
  }
  const platform::StreamStatus status = stream.ReadAll(lang::kMaxNamesFileSize, bytes, why);
  if (status == platform::StreamStatus::kOk) return NamesFileRead::kRead;
  if (status == platform::StreamStatus::kTooLarge) {
    *why = "it is larger than " + std::to_string(lang::kMaxNamesFileSize) + " bytes";
  }
  return NamesFileRead::kFailed;
}

void Ignored(const std::string& path, const char* kind, const std::string& why) {
  std::fprintf(stderr, "vorbask: %s: %s: %s; ignored\n", kind, path.c_str(), why.c_str());
}

Bytes Copy(const uint8_t* bytes, uint32_t length) {
  return length == 0 ? Bytes() : Bytes(bytes, bytes + length);
}

SignatureSource Stored(const SignatureLibrary& library, const SignatureRecord& r) {
  const ReservedWords reserved = library.Reserved(r);
  return {r.id,
          r.flags,
          reserved.reserved1,
          reserved.reserved2,
          Copy(library.Pattern(r), r.patternLength),
          Copy(library.Aux(r), r.auxLength)};
}

RuleSource Stored(const SignatureLibrary& library, const RuleRecord& r) {
  return {r.id, r.flags, Copy(library.Name(r), r.nameLength), Copy(library.Code(r), r.codeLength)};
}

// The one name that all the candidates accepted have, else "".
template <typename Accept>
std::string OneName(const std::vector<size_t>& candidates, const std::vector<std::string>& names,
                    Accept accept) {
  std::optional<std::string> name;
  for (const size_t i : candidates) {
    if (!accept(i)) continue;
    if (name && *name != names[i]) return "";
    name = names[i];
  }
  return name.value_or("");
}

template <typename Record, typename Source>
std::vector<std::string> ByCatalogue(const SignatureLibrary& library,
                                     const std::vector<Record>& catalogue,
                                     const std::vector<Source>& stored,
                                     const std::vector<std::string>& names) {
  std::map<uint32_t, std::vector<size_t>> byId;
  for (size_t i = 0; i < stored.size() && i < names.size(); ++i) byId[stored[i].id].push_back(i);
  std::vector<std::string> result(catalogue.size());
  for (size_t c = 0; c < catalogue.size(); ++c) {
    const auto found = byId.find(catalogue[c].id);
    if (found == byId.end()) continue;
    result[c] = OneName(found->second, names, [](size_t) { return true; });
    if (result[c].empty() && found->second.size() > 1) {
      const Source record = Stored(library, catalogue[c]);
      result[c] = OneName(found->second, names, [&](size_t i) { return stored[i] == record; });
    }
  }
  return result;
}

}  // namespace

std::optional<lang::StoredNames> ReadNamesBeside(const std::string& libraryPath,
                                                 std::span<const uint8_t> library,
                                                 uint32_t signatureCount, uint32_t ruleCount) {
  const std::string path = lang::NamesFilePath(libraryPath);
  std::string why;
  Bytes text;
  const NamesFileRead read = ReadNamesFile(path, &text, &why);
  if (read == NamesFileRead::kAbsent) return std::nullopt;
  if (read == NamesFileRead::kFailed) {
    Ignored(path, "warning", "cannot be read: " + why);
    return std::nullopt;
  }
  const std::optional<lang::SourceNames> names = lang::DecodeSourceNames(text, &why);
  if (!names) {
    Ignored(path, "warning", "damaged: " + why);
    return std::nullopt;
  }
  std::optional<lang::StoredNames> stored =
      lang::NamesForLibrary(*names, library, signatureCount, ruleCount, &why);
  if (!stored) Ignored(path, "note", why);
  return stored;
}

CatalogueNames::CatalogueNames(const SignatureLibrary& catalogue, const ContainerSource& stored,
                               const lang::StoredNames& names)
    : signatures_(
          ByCatalogue(catalogue, catalogue.signatures, stored.signatures, names.signatures)),
      rules_(ByCatalogue(catalogue, catalogue.rules, stored.rules, names.rules)) {
  for (const std::vector<std::string>* table : {&signatures_, &rules_}) {
    count_ += static_cast<size_t>(std::count_if(table->begin(), table->end(),
                                                [](const std::string& n) { return !n.empty(); }));
  }
}

}  // namespace vorbask::tool
