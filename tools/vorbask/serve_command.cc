// `vorbask serve`: the command line, the listening sockets and the
// process's life: it runs until SIGTERM (or SIGINT), reloads its library on
// SIGHUP, and on SIGTERM stops accepting, lets the requests that are open
// finish (up to the drain timeout), and exits 0.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "platform/processors.h"
#include "scanner/default_library.h"
#include "tools/vorbask/command.h"
#include "tools/vorbask/scan_options.h"
#include "tools/vorbask/serve_server.h"
#include "tools/vorbask/serve_sockets.h"

namespace vorbask::tool {
namespace {

enum OptionId {
  kLibrary,
  kSocket,
  kListen,
  kThreads,
  kQueue,
  kMaxBody,
  kIdleTimeout,
  kReadTimeout,
  kMaxConnections,
  kMaxHeaderSize,
  kDrainTimeout,
  kNoArchives,
};

constexpr ServeLimits kDefaults;
constexpr unsigned kDefaultDrainSeconds = 10;
// The defaults that the help states.
static_assert(kDefaults.scanSlots == 64 && kDefaults.maxBody == uint64_t{1} << 30 &&
              kDefaults.idleTimeout == 30 && kDefaults.readTimeout == 300 &&
              kDefaults.maxConnections == 1000 && kDefaults.maxHeader == 32 << 10 &&
              kDefaultDrainSeconds == 10);

constexpr OptionDefinition kOptions[] = {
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
};

constexpr HelpSection kSections[] = {
    {"Requests",
     "  POST /scan            the body is scanned; the answer is the JSON record of\n"
     "                        vorbask scan --json for it (docs/scan-json.md)\n"
     "  GET /health           {\"status\":\"ok\"} while the server runs\n"
     "  GET /version          the versions, and the library's path, date and counts\n"
     "  GET /metrics          counters in the Prometheus text format\n"
     "  POST /reload          load the library file again (as SIGHUP does)\n"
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
     "opened. serve is built on Linux only: the Windows builds of vorbask have no serve "
     "command."},
};

int RunServeCommand(const Arguments& args);

}  // namespace

const CommandDefinition kServeCommand = {
    "serve",
    "[OPTIONS] --socket PATH | --listen HOST:PORT",
    "scan what programs send over HTTP",
    "Runs a scanning service: keeps a library loaded and scans request bodies sent over "
    "HTTP/1.1 on a Unix socket or a TCP address (both may be given; started by systemd, it "
    "takes the sockets that systemd passes instead). Each request ends in one line on standard "
    "error: its number, status, outcome, size and time, never its content.",
    kOptions,
    kSections,
    RunServeCommand,
};

namespace {

struct ServeOptions {
  std::string library;
  std::string socketPath;
  std::string address;
  unsigned drainSeconds = kDefaultDrainSeconds;
  ServeLimits limits;
};

template <typename Number>
bool ReadNumber(std::string_view text, Number* value) {
  uint64_t read = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (failure != std::errc() || end != text.data() + text.size() || read == 0 ||
      read > std::numeric_limits<Number>::max()) {
    return false;
  }
  *value = static_cast<Number>(read);
  return true;
}

bool ReadOption(const ParsedOption& option, ServeOptions* options) {
  ServeLimits& limits = options->limits;
  const std::string& value = option.value;
  switch (option.id) {
    case kLibrary:
      options->library = value;
      return true;
    case kSocket:
      options->socketPath = value;
      return true;
    case kListen:
      options->address = value;
      return true;
    case kThreads:
      return ReadNumber(value, &limits.threads) && limits.threads <= 1024;
    case kQueue:
      return ReadNumber(value, &limits.scanSlots);
    case kMaxBody:
      if (const auto size = ParseSize(value)) limits.maxBody = *size;
      return ParseSize(value).has_value();
    case kIdleTimeout:
      return ReadNumber(value, &limits.idleTimeout);
    case kReadTimeout:
      return ReadNumber(value, &limits.readTimeout);
    case kMaxConnections:
      return ReadNumber(value, &limits.maxConnections);
    case kMaxHeaderSize:
      if (const auto size = ParseSize(value); size && *size >= 1024 && *size <= (1 << 20)) {
        limits.maxHeader = static_cast<size_t>(*size);
        return true;
      }
      return false;
    case kDrainTimeout:
      return ReadNumber(value, &options->drainSeconds);
    case kNoArchives:
      limits.archives.lookInside = false;
      return true;
  }
  return false;
}

// The signals that the main thread waits for; blocked in every thread.
sigset_t ServeSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

bool OpenListeners(const ServeOptions& options, ScanServer* server, std::string* error) {
  std::vector<int> inherited = InheritedListeners();
  for (const int listener : inherited) {
    if (!server->Serve(listener, error)) return false;
    ServeLog("listening on a socket passed by systemd");
  }
  if (!options.socketPath.empty()) {
    const int listener = ListenOnUnixSocket(options.socketPath, error);
    if (listener < 0 || !server->Serve(listener, error)) return false;
    ServeLog("listening on " + options.socketPath);
  }
  if (!options.address.empty()) {
    std::string shown;
    bool loopback = false;
    const int listener = ListenOnAddress(options.address, &shown, &loopback, error);
    if (listener < 0 || !server->Serve(listener, error)) return false;
    ServeLog("listening on " + shown +
             (loopback ? "" : " (not a loopback address: reachable from other machines)"));
  }
  return true;
}

// Waits for signals until SIGTERM or SIGINT; SIGHUP reloads.
void WaitForTheEnd(const sigset_t& signals, ServedLibrary* library, ServeMetrics* metrics) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    if (signal != SIGHUP) return;
    std::string reason;
    ReloadServedLibrary(library, metrics, &reason);
  }
}

int Serve(const ServeOptions& options) {
  const sigset_t signals = ServeSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ServedLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library,
                        options.limits.scanSlots);
  ServeMetrics metrics;
  std::string error;
  if (!library.Load(&error))
    return Fail("cannot load the library " + library.path() + ": " + error);
  ScanServer server(options.limits, &library, &metrics);
  if (!OpenListeners(options, &server, &error)) return Fail(error);
  ServeLog("serving with " + library.path());
  WaitForTheEnd(signals, &library, &metrics);
  ServeLog("stopping: no new connections; finishing the requests that are open");
  server.StopAccepting();
  if (!server.WaitForOpenRequests(options.drainSeconds)) {
    ServeLog("requests still open after the drain timeout are cut off");
  }
  server.Stop();
  if (!options.socketPath.empty()) unlink(options.socketPath.c_str());
  ServeLog("stopped");
  return kExitOk;
}

int RunServeCommand(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kServeCommand, args, &parsed)) {
    return *status;
  }
  if (!parsed.operands.empty()) return UsageError(kServeCommand, "no operands are taken");
  ServeOptions options;
  options.limits.threads = static_cast<unsigned>(platform::UsableProcessorCount());
  for (const ParsedOption& option : parsed.options) {
    if (!ReadOption(option, &options)) {
      return UsageError(kServeCommand, "bad value for " + OptionName(kOptions[option.id]) + ": '" +
                                           option.value + "'");
    }
  }
  if (options.socketPath.empty() && options.address.empty() &&
      std::getenv("LISTEN_FDS") == nullptr) {
    return UsageError(kServeCommand, "give --socket PATH or --listen HOST:PORT");
  }
  return Serve(options);
}

}  // namespace
}  // namespace vorbask::tool
