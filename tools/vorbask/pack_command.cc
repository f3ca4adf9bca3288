// `vorbask pack` wraps a decrypted container into a library file, whatever its bytes
// (so that damaged libraries can be made on purpose); `vorbask unpack` does the
// reverse after the loader's size and envelope checks.
#include "library/writer.h"
#include "platform/files.h"
#include "tools/vorbask/command.h"

namespace vorbask::tool {
namespace {

enum OptionId { kOutput };

constexpr OptionDefinition kPackOptions[] = {
    {kOutput, "output", 'o', "LIBRARY", "the library file to write (required)"},
};
constexpr OptionDefinition kUnpackOptions[] = {
    {kOutput, "output", 'o', "CONTAINER", "the container file to write (required)"},
};

constexpr HelpSection kSections[] = {
    {"Exit status", "0 written, 2 nothing written (the input cannot be read, or bad usage)."},
};

template <typename Transform>
int Run(const CommandDefinition& command, const Arguments& args, Transform transform) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(command, args, &parsed)) return *status;
  if (parsed.operands.size() != 1) return UsageError(command, "name one input file");
  if (parsed.options.empty()) return UsageError(command, "name the file to write with -o");
  const std::string& input = parsed.operands[0];
  const std::string& output = parsed.options[0].value;
  std::string error;
  const auto bytes = platform::ReadWholeFile(input, &error);
  if (!bytes) return Fail(input + ": " + error);
  const auto result = transform(*bytes, &error);
  if (!result) return Fail(input + ": " + error);
  if (!platform::WriteFileAtomically(output, *result, &error)) return Fail(output + ": " + error);
  return kExitOk;
}

int RunPack(const Arguments& args) {
  return Run(kPackCommand, args, [](const Bytes& container, std::string*) -> std::optional<Bytes> {
    return PackLibrary(container);
  });
}

int RunUnpack(const Arguments& args) {
  return Run(kUnpackCommand, args, [](const Bytes& file, std::string* error) {
    LibraryDiagnosis why;
    auto container = UnpackLibrary(file, &why);
    if (!container) *error = DescribeLibraryDiagnosis(why);
    return container;
  });
}

}  // namespace

const CommandDefinition kPackCommand = {
    "pack",
    "CONTAINER -o LIBRARY",
    "wrap a decrypted container into a library",
    "Encrypts a container (the decrypted body of a library, as 'vorbask unpack' writes it) and "
    "wraps it into a library file, whatever its bytes, so that damaged libraries can be made "
    "on purpose.",
    kPackOptions,
    kSections,
    RunPack,
};

const CommandDefinition kUnpackCommand = {
    "unpack",
    "LIBRARY -o CONTAINER",
    "decrypt a library into its container",
    "Checks a library's size and envelope as the module does, decrypts its body and writes the "
    "container: the header and the records, as 'vorbask pack' takes them back.",
    kUnpackOptions,
    kSections,
    RunUnpack,
};

}  // namespace vorbask::tool
