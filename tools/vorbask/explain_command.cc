// `vorbask explain`: for one file, why each reportable rule has its value.
// It runs the module's own engine (the internal one, not the exports): the
// same library loader, the same scan pass, whose search also records where
// each signature occurs, the same detections, and then, over the state that
// pass left, a trace of every rule's expression with the evaluator's value
// for each node.
#include <cstdio>
#include <optional>

#include "lang/build_time.h"
#include "library/signature_library.h"
#include "platform/file_type.h"
#include "platform/files.h"
#include "platform/input_stream.h"
#include "platform/mapped_file.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "rules/detections.h"
#include "rules/scan_engine.h"
#include "scanner/archive_member.h"
#include "scanner/default_library.h"
#include "scanner/engine_handle.h"
#include "scanner/library_loading.h"
#include "scanner/occurrences.h"
#include "scanner/scan_output.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/explain_render.h"
#include "tools/vorbask/option_parser.h"

namespace vorbask::tool {
namespace {

// The most bytes explained: the input is held whole (a pipe is read whole).
constexpr uint64_t kMaxExplainedLength = kMaxMemberLength;

// Run takes the value of every parsed option as the library path, so with a repeated -l the last
// one wins.
enum OptionId { kLibrary };

constexpr OptionDefinition kOptions[] = {
    {kLibrary, "library", 'l', "LIBRARY", kLibraryOptionHelp},
};

constexpr HelpSection kSections[] = {
    {"Exit status", "0 nothing detected, 1 something detected, 2 an error."},
};

// The bytes of the file (mapped, or read for standard input and pipes).
class Input {
 public:
  // Picks the source in order. "-" reads standard input. A path with no file of its own that
  // ArchiveFileOf maps to an archive loads a member. Anything else is opened: a FIFO is read whole
  // as a stream, and only a regular file within kMaxExplainedLength is mapped.
  bool Load(const std::string& path, std::string* error) {
    if (path == "-") return ReadStream(nullptr, error);
    const std::filesystem::path file = platform::PathFromUtf8(path);
    std::error_code ignored;
    // Only a name that does not exist is tried as an archive member, so an existing file is never
    // taken for one.
    if (!std::filesystem::exists(file, ignored)) {
      if (const std::optional<std::string> archive = ArchiveFileOf(path)) {
        return LoadMember(*archive, path, error);
      }
    }
    if (!mapped_.Open(file, error)) return false;
    if (mapped_.kind() == platform::FileKind::kDirectory) {
      *error = "is a directory";
      return false;
    }
    if (mapped_.kind() != platform::FileKind::kRegular) {
      // A pipe is read as a stream; a device would be read without end.
      std::error_code failure;
      // The status is read again by path because the open file's kind does not tell a FIFO from a
      // device. If the status call fails, it gives a type that is not a FIFO, which ends in the
      // not-regular reason.
      const std::filesystem::file_status status = std::filesystem::status(file, failure);
      if (std::filesystem::is_fifo(status)) return ReadStream(&file, error);
      *error = platform::NotRegularReason(platform::FileTypeOf(status.type()));
      return false;
    }
    if (mapped_.size() > kMaxExplainedLength) {
      *error = "larger than " + std::to_string(kMaxExplainedLength) + " bytes";
      return false;
    }
    // An empty file stays unmapped with empty bytes_, and Intact then holds without a check.
    // Explain handles empty data itself.
    if (mapped_.size() == 0) return true;
    if (!mapped_.Map(error)) return false;
    bytes_ = mapped_.bytes();
    return true;
  }
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Whether the bytes stayed the file's while they were read (a mapped file
  // can become shorter meanwhile). False with why in *reason.
  bool Intact(std::string* reason) const {
    // Streams, members and empty files have nothing mapped that could shrink, so only a mapping is
    // checked.
    return mapped_.bytes().empty() || mapped_.MappedBytesIntact(reason);
  }

 private:
  bool LoadMember(const std::string& archive, const std::string& path, std::string* error) {
    // The archive is held by a second Input that lives only until this returns, so ReadMember has
    // to leave the member's bytes in this object's data_.
    Input whole;
    if (!whole.Load(archive, error)) return false;
    if (!ReadMember(whole.bytes(), archive, path, {}, &data_, error)) return false;
    bytes_ = data_;
    return true;
  }

  bool ReadStream(const std::filesystem::path* file, std::string* error) {
    platform::InputStream stream;
    if (file == nullptr) {
      stream.OpenStandardInput();
    } else if (!stream.Open(*file, error)) {
      return false;
    }
    // ReadAll stops at kMaxExplainedLength. kTooLarge gets its own message; other failures keep
    // whatever ReadAll wrote to *error.
    const platform::StreamStatus status = stream.ReadAll(kMaxExplainedLength, &data_, error);
    if (status == platform::StreamStatus::kTooLarge) {
      *error = "larger than " + std::to_string(kMaxExplainedLength) + " bytes";
    }
    // bytes_ is set even on failure, but the false return keeps the caller from using it.
    bytes_ = data_;
    return status == platform::StreamStatus::kOk;
  }

  platform::MappedFile mapped_;
  std::vector<uint8_t> data_;
  std::span<const uint8_t> bytes_;
};

// Returns "unknown" when the library's build time cannot be turned into local calendar time.
std::string BuildDate(const SignatureLibrary& library) {
  platform::CalendarTime t{};
  if (!platform::FileTimeToLocalCalendar(library.header.buildTime(), &t)) return "unknown";
  return lang::FormatLocalTime(t);
}

// The library is loaded before the input, so a bad library fails before anything is read. Then
// come the header lines and the shared ids. Only nonempty data gets the pass, the extra
// evaluation, the integrity check and the sections.
int Explain(const std::string& libraryPath, const std::string& path) {
  std::string error;
  const NamedLibrary named = LoadNamedLibrary(libraryPath, &error);
  const SignatureLibraryPtr& library = named.library;
  if (library == nullptr) return Fail("cannot load the library " + libraryPath + ": " + error);
  Input input;
  if (!input.Load(path, &error)) return Fail(path + ": " + error);
  const std::span<const uint8_t> data = input.bytes();
  std::printf("file:     %s (%zu bytes)\n", EscapeControl(path).c_str(), data.size());
  std::printf("library:  %s (%zu signatures, %zu rules, built %s)\n",
              EscapeControl(libraryPath).c_str(), library->signatures.size(), library->rules.size(),
              BuildDate(*library).c_str());
  const std::string shared = RenderSharedIds(*library, named.names);
  if (!shared.empty()) std::printf("\n%s", shared.c_str());
  // Returns kExitOk with no detections section, because the engine is never run on empty data.
  if (data.empty()) {
    std::printf("\nThe file is empty: the module does not scan empty files.\n");
    return kExitOk;
  }
  const ScanEnginePtr engine = ScanEngineCreate(library.get());
  if (engine == nullptr) return Fail("out of memory");
  // One pass both scans and records where each signature occurs; found is indexed like
  // library->signatures.
  const std::vector<SignatureOccurrences> found = RunPassRecordingOccurrences(engine.get(), data);
  // levels is indexed by rule and starts at 0. It is read from the pass's detections before the
  // extra evaluation below, so only the pass decides what is detected.
  std::vector<int32_t> levels(library->rules.size());
  ScanEngineForEachDetection(*engine, [&](const RuleDetection& detection) {
    levels[static_cast<size_t>(detection.index)] = detection.level;
  });
  // The pass skips the rules that nothing in the data can change; the
  // explanation shows every reportable rule's value.
  ScanEngineEvaluateEveryReportableRule(engine.get());
  // Checked after the engine has finished reading the data and before any section about it is
  // printed. A mapping that shrank meanwhile fails the command, and the trace is not printed.
  if (!input.Intact(&error)) return Fail(path + ": " + error);

  std::printf("\n%s", RenderOccurrences(*library, named.names, found).c_str());

  // The state holds the memo left by the pass and by the extra evaluation; RenderRule traces over
  // it.
  EvaluationState state = ScanEngineEvaluationState(engine.get());
  std::string detections;
  std::string referenced;
  size_t reportable = 0;
  for (size_t i = 0; i < library->rules.size(); ++i) {
    const RuleRecord& rule = library->rules[i];
    const auto index = static_cast<int32_t>(i);
    // A rule that is not reportable is listed only when evaluation reached it, and it is rendered
    // with level 0.
    if ((rule.flags & RULE_FLAG_REPORTABLE) == 0) {
      if (state.ruleEvaluated[i] == kRuleEvaluated)
        referenced += RenderRule(&state, named.names, index, 0);
      continue;
    }
    // The heading is printed before the first reportable rule only, so a library with none prints
    // no heading.
    if (reportable++ == 0) std::printf("\nreportable rules:\n");
    std::fputs(RenderRule(&state, named.names, index, levels[i]).c_str(), stdout);
    // Only rules with a nonzero level go into the summary. A rule with no stored name is listed
    // with an empty one.
    if (const int32_t level = levels[i]; level != 0) {
      const char* name = reinterpret_cast<const char*>(library->Name(rule));
      detections += "  " + EscapeControl(name != nullptr ? name : "") + " (level " +
                    std::to_string(level) + ")\n";
    }
  }
  if (!referenced.empty()) {
    std::printf("\nother rules evaluated through references (not reportable):\n%s",
                referenced.c_str());
  }
  std::printf("\ndetections:%s\n%s", detections.empty() ? " none" : "", detections.c_str());
  // Returns 1 when some reportable rule has a nonzero level; errors leave earlier through Fail.
  return detections.empty() ? kExitOk : 1;
}

int Run(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kExplainCommand, args, &parsed)) {
    return *status;
  }
  std::optional<std::string> library;
  for (const ParsedOption& option : parsed.options) library = option.value;
  // The operand count is checked after parsing, so help requests and option errors are answered
  // first.
  if (parsed.operands.size() != 1) return UsageError(kExplainCommand, "name one file");
  const platform::Utf8ConsoleScope console;
  return Explain(library ? *library : DefaultLibraryPath(), parsed.operands[0]);
}

}  // namespace

const CommandDefinition kExplainCommand = {
    "explain",
    "[-l LIBRARY] FILE",
    "show why each rule has its value for a file",
    "Scans one file (\"-\": standard input), or one member of an archive named as `vorbask "
    "scan` prints it (ARCHIVE//MEMBER, read within scan's default limits), with the module's "
    "engine and shows why each "
    "reportable rule has its value: every signature found, with the offset of each occurrence "
    "(and whether it was found in its UTF-16 form), and every reportable rule's expression as a "
    "tree with the value of each node. Rules that reach the detection threshold (0.501) are "
    "marked with their level (1 from 0.999 on, 2 below). The values are those the module "
    "computes. Signatures and rules show the names their sources gave them when the names file "
    "that 'vorbask build' writes beside the library (LIBRARY.names) is there.",
    kOptions,
    kSections,
    Run,
};

}  // namespace vorbask::tool
