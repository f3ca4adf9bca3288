/*
 * Thin wrappers over the platform file calls that prefix every failure message with the user's
 * path, giving "PATH: REASON". An OutputFile resolves its target once, up front. CheckNotInput and
 * CheckNotSameAs compare file identities taken from that resolution, and Write replaces that same
 * target. Resolve must therefore come before the other OutputFile calls.
 */
#include "tools/vorbask/command_files.h"

#include "platform/files.h"
#include "platform/input_file.h"

namespace vorbask::tool {

bool ReadInput(const std::string& path, InputFile* input, std::string* error) {
  // The path is stored before reading, so it is set even when the read fails.
  input->path = path;
  if (platform::ReadRegularFile(platform::PathFromUtf8(path), &input->identity, &input->bytes,
                                error)) {
    return true;
  }
  *error = path + ": " + *error;
  return false;
}

bool CheckInput(const std::string& path, std::string* error) {
  platform::FileIdentity ignored;
  if (platform::CheckRegularFile(platform::PathFromUtf8(path), &ignored, error)) return true;
  *error = path + ": " + *error;
  return false;
}

bool OutputFile::Resolve(const std::string& path, std::string* error) {
  path_ = path;
  if (platform::ResolveOutput(platform::PathFromUtf8(path), &target_, error)) return true;
  *error = path + ": " + *error;
  return false;
}

bool OutputFile::CheckNotInput(const InputFile& input, std::string* error) const {
  // Comparison is by file identity, not by path, so another name or a link to the input is caught.
  // A target that does not exist yet cannot be an input.
  if (!target_.exists || target_.identity != input.identity) return true;
  *error = path_ + ": is also an input (" + input.path + "); refusing to overwrite it";
  return false;
}

bool OutputFile::CheckNotSameAs(const OutputFile& other, std::string* error) const {
  // Two outputs clash only when both exist and share one identity; outputs that do not exist yet
  // always pass.
  if (!target_.exists || !other.target_.exists || target_.identity != other.target_.identity) {
    return true;
  }
  *error = path_ + ": is the same file as " + other.path_ + "; refusing to write both into it";
  return false;
}

bool OutputFile::Write(std::span<const uint8_t> data, std::string* error) const {
  if (platform::ReplaceFileContent(target_, data, error)) return true;
  *error = path_ + ": cannot write: " + *error;
  return false;
}

}  // namespace vorbask::tool
