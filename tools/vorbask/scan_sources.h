// Turns what the user named (paths, "-", lists of paths) into the files to
// scan, in a fixed order: the paths in the order given, each directory's
// entries sorted by name and walked depth-first.
//
// Directories: symbolic links met inside them are followed only when asked;
// a link named by the user is always followed. Every directory entered is
// remembered by its identity (device and file number), so a directory reached
// a second time, through a link loop or another link, is reported as skipped
// instead of being walked again: the walk always ends.
//
// What cannot be scanned is reported at once as a result (skipped or error),
// never dropped. Standard input and pipes named by the user are read here,
// on the calling thread, into memory; a device named by the user is an
// error (it would be read without end, or wait on a terminal).
#ifndef VORBASK_TOOLS_SCAN_SOURCES_H_
#define VORBASK_TOOLS_SCAN_SOURCES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "tools/vorbask/scan_result.h"

namespace vorbask::tool {

struct SourceItem {
  enum class Kind {
    kFile,    // a regular file to read or map and scan: `file`
    kData,    // bytes already read: `data`
    kResult,  // nothing to scan: `result` says why
  };
  Kind kind = Kind::kResult;
  std::string path;  // as shown to the user
  std::filesystem::path file;
  std::vector<uint8_t> data;
  FileResult result;
};

class SourceWalker {
 public:
  // sink receives every item in order; it returns false to stop the walk.
  SourceWalker(bool followSymlinks, std::function<bool(SourceItem)> sink)
      : followSymlinks_(followSymlinks), sink_(std::move(sink)) {}

  // One path as the user gave it ("-" is standard input). False when the
  // walk was stopped (by the sink or by Ctrl-C).
  bool WalkPath(const std::string& path);
  // Every path listed in the file (or standard input for "-"), one per
  // delimiter; empty entries are ignored.
  bool WalkList(const std::string& list, char delimiter);

 private:
  struct Directory;

  bool Emit(SourceItem item);
  bool EmitResult(FileResult result);
  bool EmitFile(std::string path, std::filesystem::path file);
  bool ReadStream(std::string path, const std::filesystem::path* file);
  bool WalkDirectory(std::string path, const std::filesystem::path& directory);
  bool VisitEntry(const std::filesystem::directory_entry& entry, std::vector<Directory>* stack);
  bool Enter(std::string path, const std::filesystem::path& directory,
             std::vector<Directory>* stack);

  const bool followSymlinks_;
  const std::function<bool(SourceItem)> sink_;
  std::set<platform::FileIdentity> visited_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SCAN_SOURCES_H_
