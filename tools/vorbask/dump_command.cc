// `vorbask dump`: the header and every record in stored
// order, as text, as one JSON document, or as a rule source that builds back
// into the identical file.
#include <cstdio>

#include "lang/build_time.h"
#include "lang/byte_text.h"
#include "lang/decompiler.h"
#include "lang/library_image.h"
#include "lang/numbers.h"
#include "lang/source_writer.h"
#include "scanner/json_writer.h"
#include "scanner/record_names.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/command_files.h"
#include "tools/vorbask/standard_output.h"

namespace vorbask::tool {
namespace {

// Text is the default; --json and --source each select one of the others.
enum class DumpFormat { kText, kJson, kSource };

// When FormatUtcTime cannot render the time, the raw FILETIME value is shown in hex instead.
std::string BuildTimeText(uint64_t fileTime) {
  const std::optional<std::string> text = lang::FormatUtcTime(fileTime);
  return text ? *text : "FILETIME " + lang::FormatHex(fileTime) + " (beyond the year 9999)";
}

// Prints a half-open byte range. The end is summed in 64 bits so that it cannot wrap: offset
// 4294967200 with size 200 shows an end of 4294967400, not 104.
std::string SectionText(uint32_t offset, uint32_t size) {
  return "[" + std::to_string(offset) + ", " + std::to_string(uint64_t{offset} + size) + ")";
}

// Header lines come first, then a blank line, then every signature and then every rule in stored
// order. The reserved header fields are printed only when they are non-zero.
std::string TextDump(const lang::LibraryImage& image, const lang::StoredNames* names) {
  const LibraryHeader& h = image.header;
  std::string out = "build time   " + BuildTimeText(h.buildTime()) + "\n";
  out += "signatures   " + std::to_string(h.signatureCount) + " in " +
         SectionText(h.signatureOffset, h.signatureSize) + "\n";
  out += "rules        " + std::to_string(h.ruleCount) + " in " +
         SectionText(h.ruleOffset, h.ruleSize) + "\n";
  out += "total size   " + std::to_string(h.totalSize) + " of a " +
         std::to_string(image.container.size()) + "-byte container\n";
  if (h.reserved1 != 0) out += "reserved1    " + lang::FormatHex(h.reserved1) + "\n";
  if (h.reserved2 != 0) out += "reserved2    " + lang::FormatHex(h.reserved2) + "\n";
  out += "\n";
  // The records read like source statements, rules with their stored names
  // (and the names the sources gave, from the names file).
  const lang::RecordNaming naming(image.records, names);
  const lang::ReferenceNames references = naming.References();
  for (size_t i = 0; i < image.records.signatures.size(); ++i) {
    out += lang::SignatureDeclaration(image.records.signatures[i], false,
                                      names != nullptr ? naming.SignatureName(i) : "") +
           "\n";
  }
  for (size_t i = 0; i < image.records.rules.size(); ++i) {
    const RuleSource& r = image.records.rules[i];
    // With a names file, RuleIdentity combines the stored record with the source name. Without
    // one, the rule shows its id followed by its stored name, quoted.
    const std::string identity = names != nullptr
                                     ? lang::RuleIdentity(r, naming.RuleName(i))
                                     : std::to_string(r.id) + " " + lang::FormatQuoted(r.name);
    out += "rule " + identity + lang::FlagAttributes(r.flags, lang::kRuleFlagWords) + " " +
           lang::DecompileRuleBody(r.code, references, 2) + "\n";
  }
  return out;
}

// Emits the raw flag value and, beside it, the word for each known bit that is set. Bits with no
// known word appear only in the number: flags 5 with a word known only for bit 1 gives a flagWords
// array holding that one word.
void JsonFlags(JsonWriter& json, uint32_t flags, std::span<const lang::FlagWord> known) {
  json.Key("flags");
  json.Number(flags);
  json.Key("flagWords");
  json.BeginArray();
  for (const lang::FlagWord& f : known) {
    if ((flags & f.bit) != 0) json.String(f.word);
  }
  json.EndArray();
}

// buildTime is null when it cannot be rendered, while buildTimeFiletime always carries the raw
// value. The table below fixes the order of the remaining keys.
void JsonHeader(JsonWriter& json, const lang::LibraryImage& image) {
  const LibraryHeader& h = image.header;
  const std::optional<std::string> built = lang::FormatUtcTime(h.buildTime());
  json.Key("buildTime");
  built ? json.String(*built) : json.Null();
  json.Key("buildTimeFiletime");
  json.Number(h.buildTime());
  json.Key("containerSize");
  json.Number(image.container.size());
  const std::pair<const char*, uint32_t> fields[] = {
      {"totalSize", h.totalSize},         {"signatureOffset", h.signatureOffset},
      {"signatureSize", h.signatureSize}, {"signatureCount", h.signatureCount},
      {"ruleOffset", h.ruleOffset},       {"ruleSize", h.ruleSize},
      {"ruleCount", h.ruleCount},         {"reserved1", h.reserved1},
      {"reserved2", h.reserved2},
  };
  for (const auto& [key, value] : fields) {
    json.Key(key);
    json.Number(value);
  }
  // reserved3 is written as a string of hex digits rather than a number.
  json.Key("reserved3");
  json.String(lang::FormatHexDigits(h.reserved3));
}

// "sourceName": the name the sources gave the record, when the names file
// gives one.
void JsonSourceName(JsonWriter& json, const std::string& name) {
  // An empty name means the names file gives this record none, so the key is left out entirely.
  if (name.empty()) return;
  json.Key("sourceName");
  json.String(name);
}

// Builds one JSON object holding the header, then signatures, then rules, in stored order. Each
// record keeps both decoded and hex forms of its bytes, so nothing is lost when decoding fails.
std::string JsonDump(const lang::LibraryImage& image, const lang::StoredNames* names) {
  const lang::RecordNaming naming(image.records, names);
  const lang::ReferenceNames references = naming.References();
  JsonWriter json;
  json.BeginObject();
  json.Key("header");
  json.BeginObject();
  JsonHeader(json, image);
  json.EndObject();
  json.Key("signatures");
  json.BeginArray();
  for (size_t i = 0; i < image.records.signatures.size(); ++i) {
    const SignatureSource& s = image.records.signatures[i];
    json.BeginObject();
    json.Key("id");
    json.Number(s.id);
    if (names != nullptr) JsonSourceName(json, naming.SignatureName(i));
    JsonFlags(json, s.flags, lang::kSignatureFlagWords);
    json.Key("reserved1");
    json.Number(s.reserved1);
    json.Key("reserved2");
    json.Number(s.reserved2);
    json.Key("pattern");
    json.String(lang::FormatByteString(s.pattern));
    json.Key("patternHex");
    json.String(lang::FormatHexDigits(s.pattern));
    json.Key("auxHex");
    json.String(lang::FormatHexDigits(s.aux));
    json.EndObject();
  }
  json.EndArray();
  json.Key("rules");
  json.BeginArray();
  for (size_t i = 0; i < image.records.rules.size(); ++i) {
    const RuleSource& r = image.records.rules[i];
    json.BeginObject();
    json.Key("id");
    json.Number(r.id);
    if (names != nullptr) JsonSourceName(json, naming.RuleName(i));
    JsonFlags(json, r.flags, lang::kRuleFlagWords);
    json.Key("name");
    json.BytesAsText(r.name);
    json.Key("nameHex");
    json.String(lang::FormatHexDigits(r.name));
    const std::optional<std::string> expression = lang::DecompileExpression(r.code, references);
    json.Key("expression");
    expression ? json.String(*expression) : json.Null();
    json.Key("codeHex");
    json.String(lang::FormatHexDigits(r.code));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Finish();
}

enum OptionId { kJson, kSource, kOutput };

constexpr OptionDefinition kOptions[] = {
    {kJson, "json", 0, nullptr, "print one JSON document instead of text"},
    {kSource, "source", 0, nullptr,
     "print rule source that 'vorbask build' turns back into the identical library file"},
    {kOutput, "output", 'o', "FILE", "write to FILE instead of standard output"},
};

constexpr HelpSection kSections[] = {
    {"Exit status", "0 printed, 2 the library cannot be read or the module would reject it."},
};

// Order matters here: the output is resolved before the input is read. It is checked against the
// input only after reading, because that check needs the input's file identity. The library is
// parsed before anything is printed, so a library the module would reject yields exit status 2 and
// no output.
int Run(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kDumpCommand, args, &parsed)) {
    return *status;
  }
  if (parsed.operands.size() != 1) return UsageError(kDumpCommand, "name one library");
  DumpFormat format = DumpFormat::kText;
  std::optional<std::string> output;
  // A repeated -o keeps the last value. Repeating the same format option is allowed, but asking
  // for both formats is a usage error.
  for (const ParsedOption& option : parsed.options) {
    if (option.id == kOutput) {
      output = option.value;
      continue;
    }
    // Only three options exist, so any option other than --output is --json or --source.
    const DumpFormat asked = option.id == kJson ? DumpFormat::kJson : DumpFormat::kSource;
    if (format != DumpFormat::kText && format != asked) {
      return UsageError(kDumpCommand, "--json and --source cannot be combined");
    }
    format = asked;
  }
  std::string error;
  OutputFile file;
  if (output && !file.Resolve(*output, &error)) return Fail(error);
  InputFile input;
  if (!ReadInput(parsed.operands[0], &input, &error)) return Fail(error);
  if (output && !file.CheckNotInput(input, &error)) return Fail(error);
  const std::string& path = input.path;
  LibraryDiagnosis why;
  const std::optional<lang::LibraryImage> image =
      lang::ReadLibraryImage(std::move(input.bytes), &why);
  if (!image) return Fail(path + ": " + DescribeLibraryDiagnosis(why));
  // The header's counts and the file are passed so that a names file written for other bytes is
  // not used. In that case stored is nullopt and records appear without source names.
  const std::optional<lang::StoredNames> stored =
      ReadNamesBeside(path, image->file, image->header.signatureCount, image->header.ruleCount);
  const lang::StoredNames* names = stored ? &*stored : nullptr;
  std::string out;
  if (format == DumpFormat::kText) {
    out = TextDump(*image, names);
  } else if (format == DumpFormat::kJson) {
    out = JsonDump(*image, names);
  } else {
    const std::optional<std::string> source = lang::WriteLibrarySource(*image, names);
    // Unlike the text and JSON forms, the source form can fail, which makes it exit status 2.
    if (!source) return Fail(path + ": this library cannot be written as source");
    out = *source;
  }
  // Without -o the text goes to standard output; otherwise it replaces the resolved file.
  if (!output) {
    WriteStandardOutput(out);
  } else if (!file.Write(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()),
                         &error)) {
    return Fail(error);
  }
  return kExitOk;
}

}  // namespace

const CommandDefinition kDumpCommand = {
    "dump",
    "[--json | --source] [-o FILE] LIBRARY",
    "print a library as text, as JSON, or as rule source",
    "Prints the header and every record of a library in stored order: as text (the records "
    "read like source statements), as one JSON document, or as rule source that builds back "
    "into the identical file. When the names file that 'vorbask build' writes beside the "
    "library (LIBRARY.names) is there and belongs to it, the records carry the names their "
    "sources gave them (in JSON as \"sourceName\"), and the source rebuilds that file too. A "
    "library that the module would reject is not printed: 'vorbask check' says why.",
    kOptions,
    kSections,
    Run,
};

}  // namespace vorbask::tool
