// `pack` wraps a decrypted container into a library file, whatever its bytes
// (so that damaged libraries can be made on purpose); `unpack` does the
// reverse after the loader's size and envelope checks.
#include "library/writer.h"
#include "platform/files.h"
#include "tools/vorbask/command.h"

namespace vorbask::tool {
namespace {

struct InOut {
  std::string input;
  std::string output;
};

// INPUT -o OUTPUT, in either order.
bool ParseInOut(const Arguments& args, InOut* io, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 == args.size()) {
        *error = "-o needs a file name";
        return false;
      }
      io->output = args[++i];
    } else if (io->input.empty()) {
      io->input = args[i];
    } else {
      *error = "unexpected argument '" + args[i] + "'";
      return false;
    }
  }
  if (io->input.empty() || io->output.empty()) {
    *error = "usage: INPUT -o OUTPUT";
    return false;
  }
  return true;
}

template <typename Transform>
int Run(const Arguments& args, const char* name, Transform transform) {
  InOut io;
  std::string error;
  if (!ParseInOut(args, &io, &error)) return Fail(std::string(name) + ": " + error);
  const auto input = platform::ReadWholeFile(io.input, &error);
  if (!input) return Fail(io.input + ": " + error);
  const auto output = transform(*input, &error);
  if (!output) return Fail(io.input + ": " + error);
  if (!platform::WriteFileAtomically(io.output, *output, &error)) {
    return Fail(io.output + ": " + error);
  }
  return kExitOk;
}

}  // namespace

int PackCommand(const Arguments& args) {
  return Run(args, "pack", [](const Bytes& container, std::string*) -> std::optional<Bytes> {
    return PackLibrary(container);
  });
}

int UnpackCommand(const Arguments& args) {
  return Run(args, "unpack", [](const Bytes& file, std::string* error) {
    LibraryDiagnosis why;
    auto container = UnpackLibrary(file, &why);
    if (!container) *error = DescribeLibraryDiagnosis(why);
    return container;
  });
}

}  // namespace vorbask::tool
