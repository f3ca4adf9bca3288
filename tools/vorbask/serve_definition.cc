// The definition of `vorbask serve`: its options and help, in every build,
// so that the help and the manual page are the same everywhere. The command
// runs where it is built (serve_command.cc: Linux, with libmicrohttpd);
// elsewhere it only says that it is not there (serve_absent.cc).
#include "tools/vorbask/serve_definition.h"

#include "scanner/default_library.h"
#include "tools/vorbask/serve_server.h"

namespace vorbask::tool {
namespace {

// The limits that a default-constructed ServeLimits holds. The static_assert below ties each of
// them to the number that the help text states, so a default changed without its help stops the
// build. For example, maxBody is 1 << 30 bytes, written 1G in the help, and maxHeader is 32 << 10
// = 32768 bytes, written 32K. The drain timeout is checked too, though it is kept beside
// ServeLimits and not in it.
constexpr ServeLimits kDefaults;
// The defaults that the help states.
static_assert(kDefaults.scanSlots == 64 && kDefaults.maxBody == uint64_t{1} << 30 &&
              kDefaults.idleTimeout == 30 && kDefaults.readTimeout == 300 &&
              kDefaults.maxConnections == 1000 && kDefaults.maxHeader == 32 << 10 &&
              kDefaultDrainSeconds == 10);

}  // namespace

// One entry per ServeOptionId, in the enum's order, since callers index the array by the id. The
// array's size is kServeOptionCount, so an entry left out would still compile, with zeroed entries
// at the end; order and count are kept by hand. Each entry gives the id, the long name, a short
// letter (0 for none; only --library has one, 'l'), the argument's name (null for --no-archives,
// which takes none) and the help. The trailing true is given on --allow-path alone.
const OptionDefinition kServeOptions[kServeOptionCount] = {
    {kLibrary, "library", 'l', "LIBRARY", kLibraryOptionHelp},
    {kSocket, "socket", 0, "PATH",
     "listen on a Unix socket at PATH (made with the process's umask; a socket left there by "
     "a server that ended is replaced, any other file is refused); removed on exit"},
    {kListen, "listen", 0, "HOST:PORT",
     "listen on a TCP address ([::1]:PORT for IPv6; port 0 picks a free one, which the log "
     "names). Give a loopback address unless the service must be reached from other machines: "
     "there is no authentication; another address is logged as such"},
    {kThreads, "threads", 0, "N",
     "threads per listening socket, which receive requests and scan their bodies as they "
     "arrive (default: the number of usable processors)"},
    {kQueue, "queue", 0, "N",
     "scans open at once, bodies being received included (default 64); one more is answered "
     "503 with Retry-After: 1"},
    {kMaxBody, "max-body", 0, "SIZE",
     "the largest body scanned, in bytes or with K, M, G (default 1G); a larger one is "
     "answered 413"},
    {kIdleTimeout, "idle-timeout", 0, "SECONDS",
     "close a connection that sends nothing for SECONDS (default 30)"},
    {kReadTimeout, "read-timeout", 0, "SECONDS",
     "answer 408 to a request whose body has not arrived whole within SECONDS of its headers "
     "(default 300)"},
    {kMaxConnections, "max-connections", 0, "N",
     "connections open at once per listening socket (default 1000); more wait to be accepted"},
    {kMaxHeaderSize, "max-header-size", 0, "SIZE",
     "the memory of a connection for its request line and headers (default 32K); a larger "
     "request is refused"},
    {kDrainTimeout, "drain-timeout", 0, "SECONDS",
     "on SIGTERM, how long the requests that are open may take to finish (default 10)"},
    {kNoArchives, "no-archives", 0, nullptr,
     "scan bodies only as they are, without looking inside archives"},
    {kAllowPath, "allow-path", 0, "ROOT",
     "let POST /scan/paths scan files under the directory ROOT (an absolute path); may be given "
     "more than once. Without it, no path is scanned. A path is refused unless it is written "
     "under a ROOT without . or .. parts and opens there without leaving it (a symbolic link "
     "that leads outside is refused)",
     true},
};

namespace {

// The sections that follow the options in the help. The Requests table is laid out by hand, with
// leading spaces and explicit newlines, so that its columns line up; Reloading and Exit status are
// single paragraphs. What they say about routes, query keys, status codes and exit codes is plain
// text that no code here checks, so it must change along with serve_request.cc and
// serve_server.cc.
constexpr HelpSection kSections[] = {
    {"Requests",
     "  POST /scan            the body is scanned; the answer is the JSON record of\n"
     "                        vorbask scan --json for it (docs/scan-json.md)\n"
     "  GET /health           {\"status\":\"ok\"} while the server runs\n"
     "  GET /version          the versions, and the library's path, date and counts\n"
     "  GET /metrics          counters in the Prometheus text format\n"
     "  POST /reload          load the library file again (as SIGHUP does)\n"
     "  POST /scan/paths      the body lists files of the server's (one path a line,\n"
     "                        under --allow-path); the answer is their records, a\n"
     "                        line each\n"
     "\n"
     "The query of POST /scan may set name (the record's path, \"-\" by default), "
     "show_matches=1 (the signatures found, as --show-matches), archives=0, and lower the "
     "archive limits of vorbask scan: max_archive_depth, max_archive_members, max_member_size, "
     "max_archive_size, max_archive_ratio (numbers). The body is searched as it arrives; to "
     "look inside it as an archive it is also held in memory up to the member size limit "
     "(100 MiB by default), never written to disk. docs/serve.md says more."},
    {"Reloading",
     "SIGHUP or POST /reload load the library file again beside the one in use; scans running "
     "finish on the old one. A library that does not load is refused, logged and counted, and "
     "the old one goes on serving."},
    {"Exit status",
     "0 after SIGTERM or SIGINT; 2 when the library cannot be loaded or a socket cannot be "
     "opened. The service is built on Linux only: in the Windows (and 32-bit Linux) builds of "
     "vorbask, serve is absent and only says so."},
};

}  // namespace

// The command as the tool lists it: name, usage line, one-line summary, description, options and
// sections, then the function to run. RunServeCommand is declared once and defined by whichever
// run file the build includes, so this table, and the help drawn from it, is the same in builds
// that can serve and in those that cannot.
const CommandDefinition kServeCommand = {
    "serve",
    "[OPTIONS] --socket PATH | --listen HOST:PORT",
    "scan what programs send over HTTP",
    "Runs a scanning service: keeps a library loaded and scans request bodies sent over "
    "HTTP/1.1 on a Unix socket or a TCP address (both may be given; started by systemd, it "
    "takes the sockets that systemd passes instead). Each request ends in one line on standard "
    "error: its number, status, outcome, size and time, never its content.",
    kServeOptions,
    kSections,
    RunServeCommand,
};

}  // namespace vorbask::tool
