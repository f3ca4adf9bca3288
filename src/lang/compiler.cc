// The build runs in phases, each over every file, so that one run reports all
// it can: parse each file; collect the names and the settings; generate each
// rule's code; then, when nothing failed, the warnings, the container and
// the file. The library the build writes is finally read back with the
// module's own parser, so that a source cannot make a file the module would
// reject.
#include "lang/compiler.h"

#include <algorithm>
#include <array>

#include "lang/assemble.h"
#include "lang/build_time.h"
#include "lang/bytecode.h"
#include "lang/codegen.h"
#include "lang/lexer.h"
#include "lang/lint.h"
#include "lang/parser.h"
#include "lang/source_text.h"
#include "lang/vocabulary.h"
#include "library/signature_library.h"

namespace vorbask::lang {
namespace {

// Leaves room for the envelope, so that container and envelope together stay within INT32_MAX
// bytes.
constexpr uint64_t kLargestContainer = INT32_MAX - kEnvelopeSize;

// Holds the state that the phases share: the diagnostics, the single parsed unit, the symbols, the
// settings table and the compiled rules. Run is meant to be called once per Build.
class Build {
 public:
  Build(const std::vector<SourceFile>& files, const CompileOptions& options)
      : files_(files), options_(options) {}

  // The order is needed. Names must be collected before GenerateRules resolves them, the settings
  // must be known before Lint and MakeLibrary, and the library is made only when no error came
  // before.
  CompileResult Run() {
    for (uint32_t i = 0; i < files_.size(); ++i) {
      // A file that is not acceptable text gets one error and is skipped, while the remaining
      // files are still parsed, so that one run reports as much as it can.
      if (const std::optional<std::string> why = WhyNotText(files_[i].text)) {
        diagnostics_.FileError(i, *why);
        continue;
      }
      TokenStream tokens(files_[i], i, diagnostics_);
      // Every file parses into the same unit_, so records keep file order first and then source
      // order.
      ParseFile(tokens, unit_, diagnostics_);
    }
    CollectNames();
    CheckDuplicateIds(unit_, files_, diagnostics_);
    CollectSettings();
    GenerateRules();
    // Warnings come also when there are errors, as far as they can be sure.
    const bool complete = !diagnostics_.HasErrors();
    Lint(unit_, rules_, {complete, Get(SettingKind::kContainer) == nullptr}, diagnostics_);
    CompileResult result;
    if (complete) result.library = MakeLibrary();
    result.diagnostics = diagnostics_.Sorted();
    // Promotion happens after sorting. A promoted warning then counts as an error in the check
    // below and drops the library that was already built.
    if (options_.warningsAsErrors) {
      for (Diagnostic& d : result.diagnostics) d.severity = Severity::kError;
    }
    const bool failed =
        std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                    [](const Diagnostic& d) { return d.severity == Severity::kError; });
    if (failed) result.library.reset();
    if (result.library) result.names = Names(*result.library);
    return result;
  }

 private:
  template <typename Decl>
  void AddName(const Decl& decl, bool isRule) {
    if (decl.name.empty()) return;
    const auto [it, inserted] =
        symbols_.names.emplace(decl.name, Symbol{isRule, decl.id, decl.nameAt});
    if (!inserted) {
      diagnostics_.Error(decl.nameAt, "'" + decl.name + "' is already the name of the " +
                                          (it->second.isRule ? "rule" : "signature") + " at " +
                                          DescribeLocation(files_, it->second.at));
    }
  }

  // The source names of the records, in stored order.
  SourceNames Names(const Bytes& library) const {
    std::vector<std::string> signatures, rules;
    for (const SignatureDecl& s : unit_.signatures) signatures.push_back(s.name);
    for (const RuleDecl& r : unit_.rules) rules.push_back(r.name);
    return MakeSourceNames(library, signatures, rules);
  }

  void CollectNames() {
    for (const SignatureDecl& s : unit_.signatures) AddName(s, false);
    for (const RuleDecl& r : unit_.rules) AddName(r, true);
    // Copied so that code generation can skip repeat errors for names whose declarations already
    // failed.
    symbols_.broken = unit_.brokenNames;
  }

  void CollectSettings() {
    for (const Setting& s : unit_.settings) {
      // One slot per SettingKind. The first statement of a kind fills it; a later one is reported
      // and is not size-checked.
      const Setting*& slot = settings_[static_cast<size_t>(s.kind)];
      if (slot != nullptr) {
        diagnostics_.Error(s.at, std::string(SettingWordOf(s.kind)) + " is already set at " +
                                     DescribeLocation(files_, slot->at));
        continue;
      }
      slot = &s;
      CheckSettingSize(s);
    }
    // Runs only after every setting is in the table, so a container statement excludes statements
    // written before it as well as after.
    const Setting* container = Get(SettingKind::kContainer);
    if (container != nullptr) ContainerExcludes(*container);
    if (Get(SettingKind::kLayout) == nullptr) {
      for (const Fill& fill : unit_.fills) {
        diagnostics_.Error(fill.at, "fill needs a layout statement");
      }
    }
  }

  // Only two setting kinds have byte limits. bytes() names an inclusive range: offset 40 with size
  // 8 reads "header bytes 40 to 47".
  void CheckSettingSize(const Setting& s) {
    const auto limit = [&](size_t size, const std::string& what) {
      if (s.bytes.size() > size) {
        diagnostics_.Error(s.at, std::string(SettingWordOf(s.kind)) + " holds at most " +
                                     std::to_string(size) + " bytes (" + what + "), not " +
                                     std::to_string(s.bytes.size()));
      }
    };
    const auto bytes = [](const char* where, size_t offset, size_t size) {
      return std::string(where) + " bytes " + std::to_string(offset) + " to " +
             std::to_string(offset + size - 1);
    };
    if (s.kind == SettingKind::kHeaderReserved3) {
      limit(kHeaderReserved3Size, bytes("header", kHeaderReserved3Offset, kHeaderReserved3Size));
    }
    if (s.kind == SettingKind::kEnvelope) {
      // The free envelope bytes start right after kEnvelopeSignature.
      limit(kEnvelopeFreeSize, bytes("file", kEnvelopeSignature.size(), kEnvelopeFreeSize));
    }
  }

  // A container statement gives every byte of the container; nothing else may
  // then describe a part of it.
  void ContainerExcludes(const Setting& container) {
    // The envelope is exempt because MakeLibrary wraps it around the finished container instead of
    // putting it inside. Each other setting, signature, rule and fill gets its own error.
    const auto conflict = [&](Location at) {
      diagnostics_.Error(at, "the container statement at " +
                                 DescribeLocation(files_, container.at) +
                                 " already gives every byte of the container");
    };
    for (const Setting& s : unit_.settings) {
      if (s.kind != SettingKind::kContainer && s.kind != SettingKind::kEnvelope) conflict(s.at);
    }
    for (const SignatureDecl& s : unit_.signatures) conflict(s.at);
    for (const RuleDecl& r : unit_.rules) conflict(r.at);
    for (const Fill& f : unit_.fills) conflict(f.at);
  }

  const Setting* Get(SettingKind kind) const { return settings_[static_cast<size_t>(kind)]; }

  // Pushes exactly one CompiledRule per RuleDecl, in the same order, which Plan relies on when it
  // pairs rules_[i] with unit_.rules[i].
  void GenerateRules() {
    rules_.reserve(unit_.rules.size());
    for (const RuleDecl& decl : unit_.rules) {
      CompiledRule rule;
      if (decl.code) {
        rule.code = *decl.code;
        // Code given as raw bytes is kept byte for byte. Its references all carry the body's
        // location, since the bytes hold no per-node positions.
        ForEachReference(rule.code, [&](int32_t opcode, uint32_t id) {
          rule.references.push_back({opcode, id, decl.bodyAt});
        });
      } else {
        rule.complete =
            GenerateCode(*decl.expression, symbols_, rule.code, rule.references, diagnostics_);
        // A declared tail goes after the generated code, where DecodeNode would later see trailing
        // bytes.
        rule.code.insert(rule.code.end(), decl.tail.begin(), decl.tail.end());
      }
      rules_.push_back(std::move(rule));
    }
  }

  // ChooseBuildTime decides among the build-time setting, SOURCE_DATE_EPOCH and now. A failure
  // becomes a global error, and MakeLibrary then stops.
  std::optional<uint64_t> BuildTime() {
    const Setting* setting = Get(SettingKind::kBuildTime);
    std::string error;
    const std::optional<uint64_t> time = ChooseBuildTime(
        setting != nullptr ? std::optional<uint64_t>(setting->number) : std::nullopt,
        options_.sourceDateEpoch, options_.now, &error);
    if (!time) diagnostics_.GlobalError(error);
    return time;
  }

  // Fields without a setting keep the ContainerPlan defaults; the two reserved numbers are
  // narrowed to 32 bits.
  ContainerPlan Plan(uint64_t buildTime) const {
    ContainerPlan plan;
    plan.records.buildTime = buildTime;
    if (const Setting* s = Get(SettingKind::kHeaderReserved1)) {
      plan.records.reserved1 = static_cast<uint32_t>(s->number);
    }
    if (const Setting* s = Get(SettingKind::kHeaderReserved2)) {
      plan.records.reserved2 = static_cast<uint32_t>(s->number);
    }
    if (const Setting* s = Get(SettingKind::kHeaderReserved3)) {
      // Copies from the start of reserved3. CheckSettingSize has already reported any longer value
      // as an error, and MakeLibrary only runs when there are none.
      std::copy(s->bytes.begin(), s->bytes.end(), plan.reserved3.begin());
    }
    if (const Setting* s = Get(SettingKind::kLayout)) {
      plan.layout = s->layout;
      plan.layoutAt = s->at;
    }
    plan.fills = unit_.fills;
    plan.records.signatures.reserve(unit_.signatures.size());
    plan.records.rules.reserve(unit_.rules.size());
    for (const SignatureDecl& d : unit_.signatures) {
      plan.records.signatures.push_back(
          {d.id, d.flags, d.reserved1, d.reserved2, d.pattern, d.aux});
    }
    for (size_t i = 0; i < unit_.rules.size(); ++i) {
      const RuleDecl& d = unit_.rules[i];
      // A stored name, when given, replaces the bytes of the source name in the record.
      Bytes name = d.storedName ? *d.storedName : Bytes(d.name.begin(), d.name.end());
      plan.records.rules.push_back({d.id, d.flags, std::move(name), rules_[i].code});
    }
    return plan;
  }

  // Record bytes in all, checked before anything is laid out: the container
  // must stay below 2 GiB with its envelope.
  bool FitsFileSize(const ContainerPlan& plan) {
    uint64_t total = kHeaderSize;
    for (const SignatureSource& s : plan.records.signatures) {
      total += kSignatureRecordFixedSize + s.pattern.size() + s.aux.size();
    }
    for (const RuleSource& r : plan.records.rules) {
      total += kRuleRecordFixedSize + r.name.size() + r.code.size();
    }
    if (plan.layout) total = std::max<uint64_t>(total, plan.layout->containerSize);
    if (total <= kLargestContainer) return true;
    diagnostics_.GlobalError("the library would be " + std::to_string(total + kEnvelopeSize) +
                             " bytes long; library files stay below 2 GiB");
    return false;
  }

  // Takes one of two routes. A container statement supplies the bytes as they stand, with no build
  // time, plan or size phase. Otherwise the container is assembled from the plan. Both routes pass
  // through Loads before the envelope is added.
  std::optional<Bytes> MakeLibrary() {
    const Setting* raw = Get(SettingKind::kContainer);
    std::optional<Bytes> container;
    Location checkAt{};
    if (raw != nullptr) {
      container = raw->bytes;
      checkAt = raw->at;
    } else {
      const std::optional<uint64_t> buildTime = BuildTime();
      if (!buildTime) return std::nullopt;
      const ContainerPlan plan = Plan(*buildTime);
      if (!FitsFileSize(plan)) return std::nullopt;
      container = AssembleContainer(plan, diagnostics_);
      if (plan.layout) checkAt = plan.layoutAt;
    }
    // The error points at the container or layout statement when one exists, and is global
    // otherwise.
    if (!container || !Loads(*container, raw != nullptr || Get(SettingKind::kLayout), checkAt)) {
      return std::nullopt;
    }
    const Setting* envelope = Get(SettingKind::kEnvelope);
    // Without an envelope setting, an empty span is passed.
    return WrapContainer(*container, envelope != nullptr ? std::span<const uint8_t>(envelope->bytes)
                                                         : std::span<const uint8_t>());
  }

  // The module's parser must accept the container.
  bool Loads(const Bytes& container, bool located, Location at) {
    std::string message;
    LibraryDiagnosis why;
    if (container.size() > kLargestContainer) {
      message = "the container is " + std::to_string(container.size()) +
                " bytes long; library files stay below 2 GiB";
    } else if (SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()),
                                     &why) == nullptr) {
      message = "the module would reject this library: " + DescribeLibraryDiagnosis(why);
    } else {
      return true;
    }
    if (located) {
      diagnostics_.Error(at, message);
    } else {
      diagnostics_.GlobalError(message);
    }
    return false;
  }

  const std::vector<SourceFile>& files_;
  const CompileOptions& options_;
  Diagnostics diagnostics_;
  SourceUnit unit_;
  Symbols symbols_;
  // Pointers into unit_.settings, indexed by SettingKind, and null for a kind never set.
  const Setting* settings_[static_cast<size_t>(SettingKind::kContainer) + 1] = {};
  // Parallel to unit_.rules, index for index.
  std::vector<CompiledRule> rules_;
};

}  // namespace

CompileResult CompileLibrary(const std::vector<SourceFile>& files, const CompileOptions& options) {
  return Build(files, options).Run();
}

// A diagnostic whose kind is kNone is always printed. Of each warning kind, the first
// kShownPerKind are printed, and a count line per kind follows in kind order. With 13 diagnostics
// of one kind, 10 are printed, then "3 more warnings not shown". The count line takes its wording
// from the severity of the last diagnostic of that kind.
std::string FormatDiagnostics(const std::vector<SourceFile>& files,
                              const std::vector<Diagnostic>& diagnostics) {
  struct KindCount {
    size_t count = 0;
    Severity severity = Severity::kWarning;
  };
  std::array<KindCount, kWarningKindCount> kinds{};
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    if (d.kind != WarningKind::kNone) {
      KindCount& kind = kinds[static_cast<size_t>(d.kind)];
      kind.severity = d.severity;
      if (++kind.count > kShownPerKind) continue;
    }
    out += FormatDiagnostic(files, d);
  }
  for (size_t k = 0; k < kinds.size(); ++k) {
    if (kinds[k].count <= kShownPerKind) continue;
    const bool error = kinds[k].severity == Severity::kError;
    out += std::string("vorbask: ") + (error ? "error" : "warning") + ": " +
           std::to_string(kinds[k].count - kShownPerKind) + " more " +
           (error ? "errors" : "warnings") +
           " not shown: " + WarningKindSummary(static_cast<WarningKind>(k)) + "\n";
  }
  return out;
}

std::string FormatSummary(const std::vector<Diagnostic>& diagnostics) {
  // Both counts appear even when zero, as in "0 errors, 1 warning"; only n == 1 drops the plural
  // s.
  if (diagnostics.empty()) return "";
  const auto errors = static_cast<size_t>(
      std::count_if(diagnostics.begin(), diagnostics.end(),
                    [](const Diagnostic& d) { return d.severity == Severity::kError; }));
  const size_t warnings = diagnostics.size() - errors;
  const auto count = [](size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  return count(errors, "error") + ", " + count(warnings, "warning") + "\n";
}

}  // namespace vorbask::lang
