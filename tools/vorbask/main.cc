// vorbask: the command-line tool around the module.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/vorbask/command.h"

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
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: vorbask COMMAND [ARGS...]\n\ncommands:\n", out);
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
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitFailure : kExitOk;
  }
  const Arguments args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  }
  return Fail(std::string("unknown command '") + argv[1] + "' (try --help)");
}
