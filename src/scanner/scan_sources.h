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
// Excluded files and directories (--exclude, --exclude-dir) and, with
// --one-file-system, directories on another file system are left out
// without a word: the user asked for it. Everything else that cannot be
// scanned is reported at once as a result (skipped or error), never dropped. Standard input and
// pipes named by the user are opened here and read by the thread that scans them; a device named
// by the user is an error (it would be read without end, or wait on a terminal).
#ifndef VORBASK_SCANNER_SCAN_SOURCES_H_
#define VORBASK_SCANNER_SCAN_SOURCES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/input_stream.h"
#include "platform/read_buffer.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

struct SourceItem {
  enum class Kind {
    kFile,    // a regular file to read or map and scan: `file`
    kData,    // bytes already read: `data`
    kStream,  // standard input or a pipe, opened, to be read as it is scanned: `stream`
    kResult,  // nothing to scan: `result` says why
  };
  Kind kind = Kind::kResult;
  std::string path;  // as shown to the user
  std::filesystem::path file;
  platform::ReadBuffer data;
  std::shared_ptr<platform::InputStream> stream;
  FileResult result;
};

// What the walk takes and leaves.
struct WalkSettings {
  bool followSymlinks = false;
  std::vector<std::string> exclude;             // patterns of files (glob.h)
  std::vector<std::string> excludeDirectories;  // patterns of directories
  bool oneFileSystem = false;                   // stay on the file system of each named directory
};

class SourceWalker {
 public:
  // sink receives every item in order; it returns false to stop the walk.
  SourceWalker(WalkSettings settings, std::function<bool(SourceItem)> sink)
      : settings_(std::move(settings)), sink_(std::move(sink)) {}

  // One path as the user gave it ("-" is standard input). False when the
  // walk was stopped (by the sink or by Ctrl-C).
  bool WalkPath(const std::string& path);
  // Every path listed in a list of files (already opened, so that a list
  // that cannot be read is refused before the scan starts), one per
  // delimiter; empty entries are ignored. list names it in messages.
  bool WalkList(const std::string& list, platform::InputStream* stream, char delimiter);

 private:
  struct Directory;

  // Whether the user excluded path (as shown), a directory or not.
  bool Excluded(const std::string& path, bool directory) const;
  bool Emit(SourceItem item);
  bool EmitResult(FileResult result);
  bool EmitFile(std::string path, std::filesystem::path file);
  bool ReadStream(std::string path, const std::filesystem::path* file);
  bool WalkDirectory(std::string path, const std::filesystem::path& directory);
  bool VisitEntry(const std::filesystem::directory_entry& entry, std::vector<Directory>* stack);
  bool Enter(std::string path, const std::filesystem::path& directory,
             std::vector<Directory>* stack);

  const WalkSettings settings_;
  const std::function<bool(SourceItem)> sink_;
  std::set<platform::FileIdentity> visited_;
  uint64_t rootVolume_ = 0;  // of the directory named by the user, being walked
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_SCAN_SOURCES_H_
