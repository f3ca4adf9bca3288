// `vorbask pack` wraps a decrypted container into a library file (one that
// the module would reject only with --force, so that damaged libraries can be
// made on purpose); `vorbask unpack` does the reverse after the loader's size
// and envelope checks.
#include <cstdio>

#include "lang/library_image.h"
#include "library/diagnosis.h"
#include "library/writer.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/command_files.h"

namespace vorbask::tool {
namespace {

enum OptionId { kOutput, kForce };

constexpr OptionDefinition kPackOptions[] = {
    {kOutput, "output", 'o', "LIBRARY", "the library file to write (required)"},
    {kForce, "force", 0, nullptr,
     "write the library even when the module would reject it (a warning says why)"},
};
constexpr OptionDefinition kUnpackOptions[] = {
    {kOutput, "output", 'o', "CONTAINER", "the container file to write (required)"},
};

constexpr HelpSection kPackSections[] = {
    {"Exit status",
     "0 written, 2 nothing written (the input cannot be read, the module would reject the "
     "library and --force is not given, the output cannot be written, or bad usage)."},
};
constexpr HelpSection kUnpackSections[] = {
    {"Exit status",
     "0 written, 2 nothing written (the input cannot be read or is not a library, the output "
     "cannot be written, or bad usage)."},
};

// What pack and unpack do to the input's bytes: the output, or nullopt with
// the reason in *error. force is pack's --force.
using Transform = std::optional<Bytes> (*)(const Bytes& input, bool force, std::string* error);

int Run(const CommandDefinition& command, const Arguments& args, Transform transform) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(command, args, &parsed)) return *status;
  std::string output;
  bool force = false;
  for (const ParsedOption& option : parsed.options) {
    if (option.id == kOutput) output = option.value;
    if (option.id == kForce) force = true;
  }
  if (parsed.operands.size() != 1) return UsageError(command, "name one input file");
  if (output.empty()) return UsageError(command, "name the file to write with -o");
  std::string error;
  OutputFile file;
  InputFile input;
  if (!file.Resolve(output, &error) || !ReadInput(parsed.operands[0], &input, &error) ||
      !file.CheckNotInput(input, &error)) {
    return Fail(error);
  }
  const std::optional<Bytes> result = transform(input.bytes, force, &error);
  if (!result) return Fail(input.path + ": " + error);
  if (!file.Write(*result, &error)) return Fail(error);
  return kExitOk;
}

// The library is checked as the module would load it, so that pack does not
// quietly write what the module rejects.
std::optional<Bytes> Pack(const Bytes& container, bool force, std::string* error) {
  Bytes library = PackLibrary(container);
  LibraryDiagnosis why;
  if (lang::ReadLibraryImage(library, &why)) return library;
  const std::string reason =
      "the module would reject this library: " + DescribeLibraryDiagnosis(why);
  if (!force) {
    *error = reason + " (--force writes it all the same)";
    return std::nullopt;
  }
  std::fprintf(stderr, "vorbask: warning: %s\n", reason.c_str());
  return library;
}

std::optional<Bytes> Unpack(const Bytes& file, bool, std::string* error) {
  LibraryDiagnosis why;
  std::optional<Bytes> container = UnpackLibrary(file, &why);
  if (!container) *error = DescribeLibraryDiagnosis(why);
  return container;
}

int RunPack(const Arguments& args) { return Run(kPackCommand, args, Pack); }
int RunUnpack(const Arguments& args) { return Run(kUnpackCommand, args, Unpack); }

}  // namespace

const CommandDefinition kPackCommand = {
    "pack",
    "[--force] CONTAINER -o LIBRARY",
    "wrap a decrypted container into a library",
    "Encrypts a container (the decrypted body of a library, as 'vorbask unpack' writes it) and "
    "wraps it into a library file. The library is checked as the module loads it; one that "
    "the module would reject is written only with --force, so that damaged libraries can be "
    "made on purpose. A container has no names, so no names file is written; one already "
    "beside LIBRARY is left as it is, and since it was written for other bytes, the commands "
    "that read names ignore it from then on (with a note).",
    kPackOptions,
    kPackSections,
    RunPack,
};

const CommandDefinition kUnpackCommand = {
    "unpack",
    "LIBRARY -o CONTAINER",
    "decrypt a library into its container",
    "Checks a library's size and envelope as the module does, decrypts its body and writes the "
    "container: the header and the records, as 'vorbask pack' takes them back. The names file "
    "beside the library, if any, is neither read nor carried over: a container has no room for "
    "names.",
    kUnpackOptions,
    kUnpackSections,
    RunUnpack,
};

}  // namespace vorbask::tool
