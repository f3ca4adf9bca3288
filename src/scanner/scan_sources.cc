/*
 * Walks each path the user named and hands every file, stream or result to the sink, in order,
 * through Emit. Emit checks for an interrupt before each item, and every method passes a false
 * answer back up, which stops the walk. A directory is walked without recursion, as a stack of
 * Directory records. VisitEntry sorts out each entry, and Enter pushes each subdirectory after
 * checking its identity. visited_ lives as long as the walker, across WalkPath and WalkList calls.
 * rootVolume_ is reset each time a named directory is entered.
 */
#include "scanner/scan_sources.h"

#include <algorithm>

#include "platform/file_type.h"
#include "platform/files.h"
#include "platform/input_stream.h"
#include "platform/interrupt.h"
#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "scanner/glob.h"

namespace vorbask::tool {

namespace fs = std::filesystem;

// One open level of the walk: the identity that loop checks compare, the entries listed once on
// entry, and next, the index of the entry to visit. The level is popped when next reaches the size
// of entries.
struct SourceWalker::Directory {
  platform::FileIdentity identity;
  std::vector<fs::directory_entry> entries;  // sorted by name
  size_t next = 0;
};

namespace {

// The entries of a directory sorted by name, or the reason it cannot be read.
bool ListDirectory(const fs::path& directory, std::vector<fs::directory_entry>* entries,
                   std::string* error) {
  std::error_code failure;
  fs::directory_iterator it(directory, failure);
  // The error_code overloads stop at the first failure, so a listing that fails partway is
  // reported as a whole failure, and no partial list is walked.
  for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
    entries->push_back(*it);
  }
  if (failure) {
    *error = "cannot read the directory: " + failure.message();
    return false;
  }
  // Native names compare by code unit, so the order is case-sensitive: "B" sorts before "a".
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return true;
}

// path ("dir/name", with the system's separators) split for matching: the
// whole with '/' as separator, and the last name.
struct MatchForms {
  std::string generic;
  std::string name;
};

// With "dir/sub/", the trailing '/' is trimmed, so generic is "dir/sub" and name is "sub". A lone
// "/" is kept and gives an empty name. A path with no '/' gives a name equal to the whole path,
// because npos + 1 wraps to 0.
MatchForms FormsOf(const std::string& path) {
  const std::u8string generic = platform::PathFromUtf8(path).generic_u8string();
  MatchForms forms{std::string(generic.begin(), generic.end()), {}};
  while (forms.generic.size() > 1 && forms.generic.back() == '/') forms.generic.pop_back();
  forms.name = forms.generic.substr(forms.generic.find_last_of('/') + 1);
  return forms;
}

}  // namespace

bool SourceWalker::Excluded(const std::string& path, bool directory) const {
  const std::vector<std::string>& patterns =
      directory ? settings_.excludeDirectories : settings_.exclude;
  if (patterns.empty()) return false;
  const MatchForms forms = FormsOf(path);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    // A pattern containing '/' is tested against the whole path, and any other pattern against the
    // last name alone.
    const bool whole = pattern.find('/') != std::string::npos;
    return GlobMatch(pattern, whole ? forms.generic : forms.name, platform::kFileNamesIgnoreCase);
  });
}

bool SourceWalker::Emit(SourceItem item) {
  // An interrupt stops the walk at the next item, exactly as a sink that returns false would.
  if (platform::InterruptRequested()) return false;
  return sink_(std::move(item));
}

bool SourceWalker::EmitResult(FileResult result) {
  SourceItem item;
  item.kind = SourceItem::Kind::kResult;
  // The path is copied before result is moved into the item.
  item.path = result.path;
  item.result = std::move(result);
  return Emit(std::move(item));
}

bool SourceWalker::EmitFile(std::string path, fs::path file) {
  SourceItem item;
  item.kind = SourceItem::Kind::kFile;
  item.path = std::move(path);
  item.file = std::move(file);
  return Emit(std::move(item));
}

bool SourceWalker::WalkPath(const std::string& path) {
  if (path == "-") return ReadStream(path, nullptr);
  const fs::path file = platform::PathFromUtf8(path);
  std::error_code failure;
  const fs::file_status status = fs::status(file, failure);  // follows links
  if (failure) return EmitResult(Failed(path, failure.message()));
  // An excluded path is dropped without a result, but an interrupt must still stop the walk.
  if (Excluded(path, fs::is_directory(status))) return !platform::InterruptRequested();
  if (fs::is_directory(status)) return WalkDirectory(path, file);
  if (fs::is_regular_file(status)) return EmitFile(path, file);
  // A pipe named by the user is read as a stream (process substitution
  // gives one); a device would be read without end, or wait on a terminal.
  if (fs::is_fifo(status)) return ReadStream(path, &file);
  // Any other kind, such as a device or a socket, is reported as an error.
  return EmitResult(Failed(path, platform::NotRegularReason(platform::FileTypeOf(status.type()))));
}

bool SourceWalker::WalkList(const std::string& list, platform::InputStream* stream,
                            char delimiter) {
  std::string error;
  platform::LineReader lines(stream, delimiter);
  std::string line;
  for (;;) {
    switch (lines.Next(&line, &error)) {
      case platform::StreamStatus::kOk:
        // A WalkPath that returns false ends the whole list.
        if (!line.empty() && !WalkPath(line)) return false;
        break;
      case platform::StreamStatus::kFailed:
        // A list that fails to read gives one error result named after the list. The return value
        // is the sink's answer.
        return EmitResult(Failed(list, "cannot read the list of files: " + error));
      case platform::StreamStatus::kInterrupted:
        return false;
      default:
        // Any other status ends the list normally.
        return true;
    }
  }
}

bool SourceWalker::ReadStream(std::string path, const fs::path* file) {
  // The stream is shared so the item can carry it to the thread that scans it. A pipe that cannot
  // be opened becomes an error result.
  auto stream = std::make_shared<platform::InputStream>();
  std::string error;
  if (file == nullptr) {
    stream->OpenStandardInput();
  } else if (!stream->Open(*file, &error)) {
    return EmitResult(Failed(std::move(path), error));
  }
  SourceItem item;
  item.kind = SourceItem::Kind::kStream;
  item.path = std::move(path);
  item.stream = std::move(stream);
  return Emit(std::move(item));
}

bool SourceWalker::WalkDirectory(std::string path, const fs::path& directory) {
  std::vector<Directory> stack;
  // Enter with an empty stack records the root volume. If it pushes nothing (skipped, excluded or
  // failed), the loop below does not run.
  if (!Enter(std::move(path), directory, &stack)) return false;
  while (!stack.empty()) {
    Directory& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The entry is moved out and the cursor advanced before VisitEntry, because Enter may push
    // onto the stack and leave top dangling.
    const fs::directory_entry entry = std::move(top.entries[top.next++]);
    if (!VisitEntry(entry, &stack)) return false;
  }
  return true;
}

bool SourceWalker::VisitEntry(const fs::directory_entry& entry, std::vector<Directory>* stack) {
  std::string path = platform::PathToUtf8(entry.path());
  std::error_code failure;
  // symlink_status does not follow links, so a link is seen as a link here.
  fs::file_status status = entry.symlink_status(failure);
  if (failure) return EmitResult(Failed(std::move(path), failure.message()));
  if (fs::is_symlink(status)) {
    if (!settings_.followSymlinks) {
      // A link that is not followed is matched as a file, since its target's kind is unknown.
      if (Excluded(path, false)) return true;
      return EmitResult(Skipped(std::move(path), "symbolic link not followed"));
    }
    // When links are followed, the target's status is used. A dangling link fails here.
    status = entry.status(failure);
    if (failure) return EmitResult(Failed(std::move(path), failure.message()));
  }
  if (Excluded(path, fs::is_directory(status))) return true;
  if (fs::is_directory(status)) return Enter(std::move(path), entry.path(), stack);
  if (fs::is_regular_file(status)) return EmitFile(std::move(path), entry.path());
  // Inside a directory, pipes and devices are skipped. A named pipe or device is instead read as a
  // stream or reported as an error.
  return EmitResult(Skipped(std::move(path), "not a regular file"));
}

bool SourceWalker::Enter(std::string path, const fs::path& directory,
                         std::vector<Directory>* stack) {
  Directory entered;
  std::string error;
  if (!platform::IdentifyFile(directory, &entered.identity, &error)) {
    return EmitResult(Failed(std::move(path), error));
  }
  if (stack->empty()) {
    rootVolume_ = entered.identity.volume;
  } else if (settings_.oneFileSystem && entered.identity.volume != rootVolume_) {
    return !platform::InterruptRequested();
  }
  // An ancestor on the stack means a link loop, while visited_ catches a directory reached through
  // another path. Both checks come before listing, so neither directory is read again.
  const bool onStack = std::any_of(stack->begin(), stack->end(), [&](const Directory& d) {
    return d.identity == entered.identity;
  });
  if (onStack)
    return EmitResult(
        Skipped(std::move(path), "link loop: leads back to a directory being scanned"));
  if (visited_.count(entered.identity) != 0) {
    return EmitResult(Skipped(std::move(path), "directory already scanned through another path"));
  }
  if (!ListDirectory(directory, &entered.entries, &error)) {
    return EmitResult(Failed(std::move(path), error));
  }
  // A directory is marked visited only after it lists, so one that failed to list is not recorded.
  visited_.insert(entered.identity);
  stack->push_back(std::move(entered));
  // The return is false on an interrupt even though the level was pushed.
  return !platform::InterruptRequested();
}

}  // namespace vorbask::tool
