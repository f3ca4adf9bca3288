// The source states the records in stored order, every field that differs
// from what a build writes by default (reserved fields, unknown flag bits,
// envelope bytes), and, when the container is not laid out the way the
// writer lays it out, a layout statement with fill statements for every
// nonzero byte outside the header and the records.
#include "lang/source_writer.h"

#include <algorithm>
#include <map>
#include <set>

#include "lang/assemble.h"
#include "lang/build_time.h"
#include "lang/byte_text.h"
#include "lang/compiler.h"
#include "lang/numbers.h"
#include "lang/vocabulary.h"
#include "library/format.h"

namespace vorbask::lang {
namespace {

// Zero bytes shorter than this between two nonzero runs stay inside one fill.
constexpr size_t kFillGap = 8;

// Keeps the prefix up to the last nonzero byte; an empty or all-zero span gives an empty one,
// which callers read as nothing to state.
std::span<const uint8_t> TrimTrailingZeros(std::span<const uint8_t> bytes) {
  size_t size = bytes.size();
  while (size > 0 && bytes[size - 1] == 0) --size;
  return bytes.first(size);
}

// A readable UTC time when FormatUtcTime gives one, otherwise the raw file time in hex, so that
// the exact value still builds back.
std::string BuildTimeStatement(uint64_t fileTime) {
  const std::optional<std::string> text = FormatUtcTime(fileTime);
  if (text) return "build-time \"" + *text + "\";\n";
  return "build-time filetime " + FormatHex(fileTime) + ";\n";
}

// build-time is always stated; each reserved field only when nonzero, since zero is what a build
// writes by default.
std::string HeaderStatements(const LibraryImage& image) {
  std::string out = BuildTimeStatement(image.header.buildTime());
  if (image.header.reserved1 != 0) {
    out += "header-reserved1 " + FormatHex(image.header.reserved1) + ";\n";
  }
  if (image.header.reserved2 != 0) {
    out += "header-reserved2 " + FormatHex(image.header.reserved2) + ";\n";
  }
  // Only the part of reserved3 up to its last nonzero byte is written; the bytes after it are zero
  // by default.
  const auto reserved3 = TrimTrailingZeros(image.header.reserved3);
  if (!reserved3.empty()) out += "header-reserved3 " + FormatHexBlock(reserved3) + ";\n";
  return out;
}

std::string EnvelopeStatement(const LibraryImage& image) {
  // The envelope's free bytes are the kEnvelopeFreeSize bytes of image.file right after the
  // signature, so the file must hold at least that many bytes.
  const auto free = TrimTrailingZeros(
      std::span<const uint8_t>(image.file).subspan(kEnvelopeSignature.size(), kEnvelopeFreeSize));
  return free.empty() ? "" : "envelope " + FormatByteString(free) + ";\n";
}

std::string RuleStatement(const RuleSource& r, const std::string& name, bool repeatsId,
                          const ReferenceNames& references) {
  std::string out = "rule " + RuleIdentity(r, name);
  if (repeatsId) out += " " + std::string(kDuplicateIdWord);
  out += FlagAttributes(r.flags, kRuleFlagWords);
  return out + " " + DecompileRuleBody(r.code, references, 2) + ";\n";
}

// The container as the writer would lay out these records.
bool IsCanonical(const LibraryImage& image) {
  // Rebuilds the container from the records and reserved3 alone, letting the assembler choose the
  // layout, and compares it byte for byte; any other section placement or any stray byte makes the
  // caller add a layout statement.
  ContainerPlan plan;
  plan.records = image.records;
  std::copy(std::begin(image.header.reserved3), std::end(image.header.reserved3),
            plan.reserved3.begin());
  // Messages are discarded: records the assembler cannot lay out simply count as not canonical.
  Diagnostics ignored;
  const std::optional<Bytes> container = AssembleContainer(plan, ignored);
  return container && *container == image.container;
}

// Runs of nonzero bytes outside the header and the records.
std::string FillStatements(const LibraryImage& image) {
  const Bytes& c = image.container;
  // Marks the header and every record span as covered; overlapping spans just mark the same bytes
  // again. The container must be at least kHeaderSize long.
  std::vector<bool> covered(c.size(), false);
  std::fill(covered.begin(), covered.begin() + kHeaderSize, true);
  for (const ByteSpan& span : image.recordSpans) {
    std::fill(covered.begin() + static_cast<ptrdiff_t>(span.begin),
              covered.begin() + static_cast<ptrdiff_t>(span.end), true);
  }
  std::string out;
  size_t i = 0;
  while (i < c.size()) {
    if (covered[i] || c[i] == 0) {
      ++i;
      continue;
    }
    const size_t begin = i;
    size_t end = i;
    // Extend over free bytes while nonzero bytes keep coming within the gap.
    for (size_t j = i; j < c.size() && !covered[j] && j - end < kFillGap; ++j) {
      if (c[j] != 0) end = j + 1;
    }
    out += "fill " + std::to_string(begin) + " " +
           FormatByteString(std::span<const uint8_t>(c).subspan(begin, end - begin)) + ";\n";
    // Resumes at end, which is a zero or covered byte or the container's end.
    i = end;
  }
  return out;
}

std::string LayoutStatements(const LibraryImage& image) {
  const LibraryHeader& h = image.header;
  // States the container size, the header's total size and both section placements exactly as
  // stored; with the fills these let the compiler rebuild a layout it would not choose.
  return "layout container-size " + std::to_string(image.container.size()) + " total-size " +
         std::to_string(h.totalSize) + " signature-section " + std::to_string(h.signatureOffset) +
         " " + std::to_string(h.signatureSize) + " rule-section " + std::to_string(h.ruleOffset) +
         " " + std::to_string(h.ruleSize) + ";\n" + FillStatements(image);
}

std::string RecordStatements(const LibraryImage& image, const StoredNames* names) {
  // With names null, rules take their stored names where usable and signatures stay unnamed.
  const RecordNaming naming(image.records, names);
  const ReferenceNames references = naming.References();
  std::string out;
  // Records after the first with an id say so, as the compiler asks.
  std::set<uint32_t> signatureIds, ruleIds;
  if (!image.records.signatures.empty()) out += "\n";
  for (size_t i = 0; i < image.records.signatures.size(); ++i) {
    const SignatureSource& s = image.records.signatures[i];
    // insert().second is false when an earlier record had this id, so the first record of each id
    // is plain and later ones say duplicate-id: ids 5, 7, 5 mark only the third.
    out +=
        SignatureDeclaration(s, !signatureIds.insert(s.id).second, naming.SignatureName(i)) + ";\n";
  }
  if (!image.records.rules.empty()) out += "\n";
  for (size_t i = 0; i < image.records.rules.size(); ++i) {
    const RuleSource& r = image.records.rules[i];
    out += RuleStatement(r, naming.RuleName(i), !ruleIds.insert(r.id).second, references);
  }
  return out;
}

std::string StructuredSource(const LibraryImage& image, const StoredNames* names) {
  // Order: header, envelope, layout when needed, then records.
  std::string out = HeaderStatements(image) + EnvelopeStatement(image);
  if (!IsCanonical(image)) out += LayoutStatements(image);
  return out + RecordStatements(image, names);
}

// The container byte for byte, with the records in comments for the reader.
std::string RawSource(const LibraryImage& image) {
  // Never uses the names file. Every statement ends in a newline, so each line is found; non-empty
  // lines become comments and blank ones stay blank.
  std::string records = RecordStatements(image, nullptr);
  std::string commented;
  size_t start = 0;
  while (start < records.size()) {
    const size_t end = records.find('\n', start);
    const std::string line = records.substr(start, end - start);
    commented += line.empty() ? "\n" : "# " + line + "\n";
    start = end + 1;
  }
  // The envelope lies outside the container, so it is stated on its own before the container
  // bytes.
  return "# The records of this library overlap each other or the header, which only the\n"
         "# container statement states exactly. Its records, for reading:\n" +
         commented + "\n" + EnvelopeStatement(image) + "container " +
         FormatHexBlock(image.container) + ";\n";
}

// The source builds the very file and, with names, writes the very names.
bool BuildsBack(const std::string& source, const LibraryImage& image, const StoredNames* names) {
  // Compiles the source as a single input named "dump"; the file must match byte for byte before
  // any names are compared.
  const CompileResult result = CompileLibrary({{"dump", source}}, {});
  if (!result.library || *result.library != image.file) return false;
  if (names == nullptr) return true;
  return result.names == MakeSourceNames(image.file, names->signatures, names->rules);
}

// A rule's stored name as its name, when it reads as one and no other rule
// stores it.
std::vector<std::string> NamesFromStoredNames(const std::vector<RuleSource>& rules) {
  // Counts each stored name, so a name stored by two rules names neither: stored "a", "b", "a"
  // give "", "b", "".
  std::map<std::string, int> storedNames;
  for (const RuleSource& r : rules) ++storedNames[std::string(r.name.begin(), r.name.end())];
  std::vector<std::string> names(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    const std::string name(rules[i].name.begin(), rules[i].name.end());
    if (IsUsableName(name) && storedNames[name] == 1) names[i] = name;
  }
  return names;
}

// The declared names of the records whose id no other record of the table
// has.
template <typename Record>
std::map<uint32_t, std::string> NamesById(const std::vector<Record>& table,
                                          const std::vector<std::string>& declared) {
  std::map<uint32_t, int> ids;
  for (const Record& record : table) ++ids[record.id];
  std::map<uint32_t, std::string> named;
  for (size_t i = 0; i < table.size(); ++i) {
    // A record's name enters the map only when no other record of the table shares its id, so a
    // reference never picks one of several.
    if (!declared[i].empty() && ids[table[i].id] == 1) named[table[i].id] = declared[i];
  }
  return named;
}

}  // namespace

std::string FlagAttributes(uint32_t flags, std::span<const FlagWord> known) {
  std::string out;
  for (const FlagWord& f : known) {
    if ((flags & f.bit) != 0) out += " " + std::string(f.word);
    // Each known bit is cleared once looked at, so what remains are the unknown bits: flags 0x5
    // with a word only for 0x1 give that word, then flags with 0x4.
    flags &= ~f.bit;
  }
  if (flags != 0) out += " flags " + FormatHex(flags);
  return out;
}

std::string SignatureDeclaration(const SignatureSource& s, bool repeatsId,
                                 const std::string& name) {
  std::string out = "signature " + std::to_string(s.id);
  if (!name.empty()) out += " " + name;
  if (repeatsId) out += " " + std::string(kDuplicateIdWord);
  out += FlagAttributes(s.flags, kSignatureFlagWords);
  // The optional attributes appear only when nonempty or nonzero, always in this order.
  if (!s.aux.empty()) out += " aux " + FormatByteString(s.aux, 2);
  if (s.reserved1 != 0) out += " reserved1 " + FormatHex(s.reserved1);
  if (s.reserved2 != 0) out += " reserved2 " + FormatHex(s.reserved2);
  return out + " = " + FormatByteString(s.pattern, 2);
}

std::string RuleIdentity(const RuleSource& r, const std::string& name) {
  std::string out = std::to_string(r.id);
  if (!name.empty()) out += " " + name;
  const bool storedAsNamed =
      r.name.size() == name.size() && std::equal(r.name.begin(), r.name.end(), name.begin());
  // The stored name is quoted only when it differs byte for byte from the declared name; both
  // empty gives just the id.
  if (!storedAsNamed) out += " " + FormatQuoted(r.name);
  return out;
}

RecordNaming::RecordNaming(const ContainerSource& records, const StoredNames* names)
    : signatures_(records.signatures.size()),
      rules_(names != nullptr ? std::vector<std::string>(records.rules.size())
                              : NamesFromStoredNames(records.rules)) {
  // Copies as many names as both lists have: records past the names file's end stay unnamed, and
  // surplus names are ignored.
  if (names != nullptr) {
    std::copy_n(names->signatures.begin(), std::min(names->signatures.size(), signatures_.size()),
                signatures_.begin());
    std::copy_n(names->rules.begin(), std::min(names->rules.size(), rules_.size()), rules_.begin());
  }
  signatureById_ = NamesById(records.signatures, signatures_);
  ruleById_ = NamesById(records.rules, rules_);
}

ReferenceNames RecordNaming::References() const {
  // The lookups hold the maps by reference, so the ReferenceNames must not outlive this
  // RecordNaming; an id not in a map gives "".
  const auto lookup = [](const std::map<uint32_t, std::string>& named) {
    return [&named](uint32_t id) {
      const auto it = named.find(id);
      return it == named.end() ? std::string() : it->second;
    };
  };
  return {lookup(signatureById_), lookup(ruleById_)};
}

// Tries the source with names, then the structured source without, then the raw container, each
// compiled to prove it; the first that builds back is returned.
std::optional<std::string> WriteLibrarySource(const LibraryImage& image, const StoredNames* names) {
  std::string source;
  if (names != nullptr) {
    source = StructuredSource(image, names);
    if (BuildsBack(source, image, names)) return source;
  }
  source = StructuredSource(image, nullptr);
  if (BuildsBack(source, image, nullptr)) return source;
  source = RawSource(image);
  if (BuildsBack(source, image, nullptr)) return source;
  return std::nullopt;
}

}  // namespace vorbask::lang
