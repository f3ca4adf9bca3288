// The files that a command reads and writes where its user says, with the
// checks that every command makes: an input must be a regular file (a
// directory, a device or a FIFO is refused in one line, never waited on);
// the output must not be one of the inputs, however either is named
// (another path, a symbolic link, a hard link); and it is replaced safely
// (platform/output_file.h: only a regular file, through links, atomically,
// with its permissions kept). Every failure comes as one line "PATH: REASON".
#ifndef VORBASK_TOOLS_COMMAND_FILES_H_
#define VORBASK_TOOLS_COMMAND_FILES_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/output_file.h"

namespace vorbask::tool {

struct InputFile {
  std::string path;  // as the user named it, UTF-8
  platform::FileIdentity identity;
  std::vector<uint8_t> bytes;
};

// Reads a regular file whole. False with "PATH: REASON" in *error.
bool ReadInput(const std::string& path, InputFile* input, std::string* error);

// Checks that path leads to a regular file that can be opened for reading.
// False with "PATH: REASON" in *error.
bool CheckInput(const std::string& path, std::string* error);

class OutputFile {
 public:
  // Finds where a write to path goes, before the command does its work, so
  // that an output that cannot be written is refused first.
  bool Resolve(const std::string& path, std::string* error);
  // False when the output is the file that input was read from.
  bool CheckNotInput(const InputFile& input, std::string* error) const;
  // False when both outputs lead to one existing file.
  bool CheckNotSameAs(const OutputFile& other, std::string* error) const;
  bool Write(std::span<const uint8_t> data, std::string* error) const;

 private:
  std::string path_;
  platform::OutputTarget target_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_COMMAND_FILES_H_
