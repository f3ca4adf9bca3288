// vorbask: the command-line tool around the module.
#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "tools/vorbask/command.h"
#include "vorbask.h"

namespace vorbask::tool {
namespace {

struct Command {
  const char* name;
  int (*run)(const Arguments&);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"build", BuildCommand,
     "build SOURCE... -o LIBRARY [--werror]\n"
     "                               compile rule sources into a library"},
    {"dump", DumpCommand,
     "dump LIBRARY [--json | --source]\n"
     "                               print a library: as text, as JSON, or as rule source"},
    {"check", CheckCommand,
     "check LIBRARY                say whether the module loads a library, and if not why"},
    {"pack", PackCommand, "pack CONTAINER -o LIBRARY    wrap a decrypted container into a library"},
    {"unpack", UnpackCommand, "unpack LIBRARY -o CONTAINER  decrypt a library into its container"},
    {"scan", ScanCommand,
     "scan [-l LIBRARY] PATH...     scan files and directories (see scan --help)"},
    {"explain", ExplainCommand,
     "explain [-l LIBRARY] FILE    show why each rule has its value for FILE"},
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: vorbask COMMAND [ARGS...]\n       vorbask --version\n\ncommands:\n", out);
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.summary);
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "vorbask: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace vorbask::tool

int main(int argc, char** argv) {
  using namespace vorbask::tool;
  // UTF-8 on every platform (on Windows argv is in the ANSI code page).
  const Arguments all = vorbask::platform::Utf8Arguments(argc, argv);
  if (argc < 2 || all[1] == "--help" || all[1] == "-h") {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitFailure : kExitOk;
  }
  if (all[1] == "--version") {
    std::printf("vorbask %s\n", VORBASK_VERSION_STRING);
    return kExitOk;
  }
  const Arguments args(all.begin() + 2, all.end());
  for (const Command& c : kCommands) {
    if (all[1] == c.name) return c.run(args);
  }
  return Fail("unknown command '" + all[1] + "' (try --help)");
}
