// Scans a stream that is pulled in pieces (a host's reader: a socket, a
// pipe, a Python file object) and gives the record that `vorbask scan -`
// gives for the same bytes.
//
// The stream is read into the thread's buffer. One that ends within what
// may be held is scanned as a block, archives looked inside, exactly as
// standard input is. Beyond that the bytes held are fed to the engine and
// the rest follows piece by piece, so that memory stays bounded by the
// buffer whatever the stream's length:
// - what may be held is the thread's usual buffer (kReadAtMost): a stream
//   of any length costs no more;
// - except that, looking inside archives, a stream whose first bytes start
//   an archive or compressed data is held whole up to kMaxReadWhole, since
//   an archive's members can only be found in the whole (a zip's directory
//   lies at its end). A longer one, or one that memory cannot hold, is
//   searched whole all the same, and its record says that archives were
//   not looked inside; so does that of a stream fed in pieces whose end
//   holds a zip's end record (archive::ArchiveSigns).
#ifndef VORBASK_SCANNER_STREAM_SCAN_H_
#define VORBASK_SCANNER_STREAM_SCAN_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "scanner/file_scanner.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

// Reads at most room.size() bytes of the stream into room: the count read,
// 0 at its end, negative when it cannot be read (a count beyond room's size
// is taken as such a failure).
using StreamReader = std::function<int64_t(std::span<uint8_t> room)>;

// The result of scanning the stream that read gives, shown as name.
FileResult ScanStream(const std::string& name, const StreamReader& read, ScanContext* context);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_STREAM_SCAN_H_
