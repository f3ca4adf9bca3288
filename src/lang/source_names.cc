// The names file is read as outside input: every line is split into fields
// at single spaces and each field is checked before it is used (a number is
// decimal without leading zeros and fits 32 bits, a digest is 64 lowercase
// hex digits, a name is a name of the rule language); the records of a kind
// come in ascending order, and a name is used once, as in a source. The
// first fault refuses the whole file, so that a file cut short or edited
// by hand never names some records wrongly.
#include "lang/source_names.h"

#include <algorithm>
#include <set>

#include "lang/vocabulary.h"

namespace vorbask::lang {
namespace {

constexpr std::string_view kMagicWord = "vorbask-names";
constexpr std::string_view kLibraryLine = "library";
constexpr std::string_view kSignatureLine = "signature";
constexpr std::string_view kRuleLine = "rule";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kEscapeDigits[] = "0123456789ABCDEF";

void AppendLine(Bytes& out, const std::string& line) {
  out.insert(out.end(), line.begin(), line.end());
  out.push_back('\n');
}

std::string DigestText(const Sha256Digest& digest) {
  std::string text;
  for (const uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xF];
  }
  return text;
}

// Splits at every single space, so doubled, leading or trailing spaces give empty fields, which no
// later check accepts as a word or number; for example "a  b" gives {"a", "", "b"}. At the last
// field `space` is npos, and substr then takes the rest of the line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t space = line.find(' ', start);
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// Decimal digits only, no leading zero except "0" itself, at most 20 digits (the length of
// UINT64_MAX). The overflow test asks whether value * 10 + digit would pass `largest` without
// computing it: with largest 4294967295, "4294967295" passes, since 429496729 is not above
// (4294967295 - 5) / 10 = 429496729, but "4294967296" fails, since 429496729 is above (4294967295
// - 6) / 10 = 429496728.
std::optional<uint64_t> Decimal(std::string_view text, uint64_t largest) {
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (largest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Takes exactly two characters per digest byte, high nibble first, and only lowercase hex: find
// looks in the 16 digits of kHexDigits and gives nullptr for anything else, uppercase included.
std::optional<Sha256Digest> Digest(std::string_view text) {
  Sha256Digest digest{};
  if (text.size() != 2 * digest.size()) return std::nullopt;
  const auto nibble = [](char c) -> int {
    const char* at = std::char_traits<char>::find(kHexDigits, 16, c);
    return at == nullptr ? -1 : static_cast<int>(at - kHexDigits);
  };
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return digest;
}

// Reads the file one line at a time. line_ is the number of the line being read, for messages and
// for choosing the line's kind; used_ holds every name seen so far, across signatures and rules
// alike.
class Decoder {
 public:
  explicit Decoder(std::string* why) : why_(why) {}

  std::optional<SourceNames> Decode(std::string_view text) {
    if (text.size() > kMaxNamesFileSize) {
      return Fault("it is larger than " + std::to_string(kMaxNamesFileSize) + " bytes");
    }
    if (!text.empty() && text.back() != '\n') {
      line_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      return Fault("the line is cut short");
    }
    SourceNames names;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      ++line_;
      if (!Line(Fields(text.substr(start, end - start)), names)) return std::nullopt;
      start = end + 1;
    }
    if (line_ == 0) return Fault("it is empty");
    if (line_ == 1) {
      line_ = 2;
      return Fault("expected 'library SIZE SHA256', found the end of the file");
    }
    return names;
  }

 private:
  bool Line(const std::vector<std::string_view>& fields, SourceNames& names) {
    if (line_ == 1) return Version(fields);
    if (line_ == 2) return Library(fields, names);
    if (fields.size() != 3 || (fields[0] != kSignatureLine && fields[0] != kRuleLine)) {
      return Failed("expected 'signature INDEX NAME' or 'rule INDEX NAME'");
    }
    const bool isRule = fields[0] == kRuleLine;
    if (!isRule && !names.rules.empty()) return Failed("a signature line follows a rule line");
    std::vector<RecordName>& records = isRule ? names.rules : names.signatures;
    const std::optional<uint64_t> index = Decimal(fields[1], UINT32_MAX);
    if (!index) return Failed("the index is not a number from 0 to 4294967295");
    if (!records.empty() && *index <= records.back().index) {
      return Failed("the " + std::string(fields[0]) + " indexes do not ascend");
    }
    if (!IsUsableName(fields[2])) return Failed("'" + Printable(fields[2]) + "' is not a name");
    if (!used_.insert(std::string(fields[2])).second) {
      return Failed("the name '" + std::string(fields[2]) + "' is given twice");
    }
    records.push_back({static_cast<uint32_t>(*index), std::string(fields[2])});
    return true;
  }

  // A version field that is not a number gives nullopt, which never equals kNamesFileVersion, so
  // it is reported as a wrong version.
  bool Version(const std::vector<std::string_view>& fields) {
    if (fields.size() != 2 || fields[0] != kMagicWord) return Failed("not a vorbask names file");
    const std::optional<uint64_t> version = Decimal(fields[1], UINT32_MAX);
    if (version != kNamesFileVersion) {
      return Failed("version " + Printable(fields[1]) + "; this vorbask reads version " +
                    std::to_string(kNamesFileVersion));
    }
    return true;
  }

  bool Library(const std::vector<std::string_view>& fields, SourceNames& names) {
    if (fields.size() != 3 || fields[0] != kLibraryLine) {
      return Failed("expected 'library SIZE SHA256'");
    }
    // The size may be any 64-bit value here; NamesForLibrary compares it with the actual library.
    const std::optional<uint64_t> size = Decimal(fields[1], UINT64_MAX);
    const std::optional<Sha256Digest> digest = Digest(fields[2]);
    if (!size || !digest) return Failed("expected 'library SIZE SHA256'");
    names.librarySize = *size;
    names.libraryDigest = *digest;
    return true;
  }

  // At most 40 characters of a field, with what is not printable ASCII
  // escaped: a message never carries the file's bytes to a terminal.
  static std::string Printable(std::string_view field) {
    std::string text;
    for (const char c : field.substr(0, 40)) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte >= 0x20 && byte < 0x7F) {
        text += c;
      } else {
        text += "\\x";
        text += kEscapeDigits[byte >> 4];
        text += kEscapeDigits[byte & 0xF];
      }
    }
    // For example a 0x1B byte shows as "\x1B"; a field longer than 40 bytes is cut and marked with
    // "...".
    return field.size() > 40 ? text + "..." : text;
  }

  bool Failed(const std::string& reason) {
    Fault(reason);
    return false;
  }

  // Writes through why_ without a check, so callers must pass a non-null pointer. Only the faults
  // raised before any line is read (file size, empty file) get no "line N: " prefix.
  std::nullopt_t Fault(const std::string& reason) {
    *why_ = line_ == 0 ? reason : "line " + std::to_string(line_) + ": " + reason;
    return std::nullopt;
  }

  std::string* why_;
  size_t line_ = 0;
  std::set<std::string, std::less<>> used_;
};

// Expands the sparse records into `count` names by index, "" where none is given. With count 3, a
// record at index 3 fails with "it names signature 3 of a library with 3".
std::optional<std::vector<std::string>> Dense(const std::vector<RecordName>& records,
                                              uint32_t count, const char* kind, std::string* why) {
  std::vector<std::string> names(count);
  for (const RecordName& record : records) {
    if (record.index >= count) {
      *why = "it names " + std::string(kind) + " " + std::to_string(record.index) +
             " of a library with " + std::to_string(count);
      return std::nullopt;
    }
    names[record.index] = record.name;
  }
  return names;
}

// The inverse of Dense: an empty name means the record has none and is left out, and each record's
// index is its position in `names`, so the result ascends as Decode requires.
std::vector<RecordName> Sparse(const std::vector<std::string>& names) {
  std::vector<RecordName> records;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) records.push_back({static_cast<uint32_t>(i), names[i]});
  }
  return records;
}

}  // namespace

std::string NamesFilePath(const std::string& libraryPath) {
  return libraryPath + std::string(kNamesFileSuffix);
}

// The size and digest pin the file to these exact library bytes, which NamesForLibrary checks
// later.
SourceNames MakeSourceNames(std::span<const uint8_t> library,
                            const std::vector<std::string>& signatureNames,
                            const std::vector<std::string>& ruleNames) {
  return {library.size(), Sha256(library.data(), library.size()), Sparse(signatureNames),
          Sparse(ruleNames)};
}

Bytes EncodeSourceNames(const SourceNames& names) {
  Bytes out;
  AppendLine(out, std::string(kMagicWord) + " " + std::to_string(kNamesFileVersion));
  AppendLine(out, std::string(kLibraryLine) + " " + std::to_string(names.librarySize) + " " +
                      DigestText(names.libraryDigest));
  for (const RecordName& r : names.signatures) {
    AppendLine(out, std::string(kSignatureLine) + " " + std::to_string(r.index) + " " + r.name);
  }
  for (const RecordName& r : names.rules) {
    AppendLine(out, std::string(kRuleLine) + " " + std::to_string(r.index) + " " + r.name);
  }
  return out;
}

// The bytes are viewed as characters in place, without a copy.
std::optional<SourceNames> DecodeSourceNames(std::span<const uint8_t> text, std::string* why) {
  return Decoder(why).Decode({reinterpret_cast<const char*>(text.data()), text.size()});
}

// The size is compared first, so a file written for a library of another size is refused without
// hashing; then signatures and then rules are expanded, and the first failure's reason stays in
// *why.
std::optional<StoredNames> NamesForLibrary(const SourceNames& names,
                                           std::span<const uint8_t> library,
                                           uint32_t signatureCount, uint32_t ruleCount,
                                           std::string* why) {
  if (names.librarySize != library.size() ||
      names.libraryDigest != Sha256(library.data(), library.size())) {
    *why = "it was written for another build of the library";
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> signatures =
      Dense(names.signatures, signatureCount, "signature", why);
  if (!signatures) return std::nullopt;
  std::optional<std::vector<std::string>> rules = Dense(names.rules, ruleCount, "rule", why);
  if (!rules) return std::nullopt;
  return StoredNames{std::move(*signatures), std::move(*rules)};
}

}  // namespace vorbask::lang
