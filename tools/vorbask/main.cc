// vorbask: the command-line tool around the module.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/command_line.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/help_text.h"
#include "tools/vorbask/standard_output.h"
#include "vorbask.h"

int main(int argc, char** argv) {
  using namespace vorbask::tool;
  // UTF-8 on every platform (on Windows argv is in the ANSI code page).
  const Arguments all = vorbask::platform::Utf8Arguments(argc, argv);
  if (argc < 2) {
    std::fputs(ToolHelp().c_str(), stderr);
    return kExitFailure;
  }
  if (all[1] == "--help" || all[1] == "-h") {
    WriteStandardOutput(ToolHelp());
    return FinishStandardOutput(kExitOk);
  }
  if (all[1] == "--version") {
    WriteStandardOutput(std::string("vorbask ") + VORBASK_VERSION_STRING + "\n");
    return FinishStandardOutput(kExitOk);
  }
  const CommandDefinition* command = FindCommand(all[1]);
  if (command == nullptr) return Fail("unknown command '" + all[1] + "' (try 'vorbask --help')");
  try {
    return FinishStandardOutput(command->run(Arguments(all.begin() + 2, all.end())));
  } catch (const std::exception& e) {
    // The commands report what they can foresee; this is for what they
    // cannot (memory running out), so that it ends in a message, not a crash.
    return Fail(std::string("cannot go on: ") + e.what());
  }
}
