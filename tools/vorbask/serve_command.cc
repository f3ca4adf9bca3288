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
#include "tools/vorbask/serve_definition.h"
#include "tools/vorbask/serve_server.h"
#include "tools/vorbask/serve_sockets.h"

namespace vorbask::tool {
namespace {

// Filled from the command line; an empty library, socketPath or address means the option was not
// given.
struct ServeOptions {
  std::string library;
  std::string socketPath;
  std::string address;
  unsigned drainSeconds = kDefaultDrainSeconds;
  std::vector<std::string> allowedRoots;
  ServeLimits limits;
};

template <typename Number>
bool ReadNumber(std::string_view text, Number* value) {
  uint64_t read = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
  // Accepts only a whole decimal number from 1 up to Number's maximum: "0", "12x", "-3" and values
  // too large for Number all fail.
  if (failure != std::errc() || end != text.data() + text.size() || read == 0 ||
      read > std::numeric_limits<Number>::max()) {
    return false;
  }
  *value = static_cast<Number>(read);
  return true;
}

// Stores one option; false means its value is unusable, and RunServeCommand turns that into a
// usage error that names the option.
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
      // Besides being non-zero, the thread count is capped at 1024.
      return ReadNumber(value, &limits.threads) && limits.threads <= 1024;
    case kQueue:
      return ReadNumber(value, &limits.scanSlots);
    case kMaxBody:
      if (const auto size = ParseSize(value)) limits.maxBody = *size;
      // Takes the same size forms as --max-filesize; this second parse only reports whether the
      // text was valid.
      return ParseSize(value).has_value();
    case kIdleTimeout:
      return ReadNumber(value, &limits.idleTimeout);
    case kReadTimeout:
      return ReadNumber(value, &limits.readTimeout);
    case kMaxConnections:
      return ReadNumber(value, &limits.maxConnections);
    case kMaxHeaderSize:
      // The header limit must come to between 1 KiB and 1 MiB: "4K" gives 4096 and passes, while
      // "512" fails.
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
    case kAllowPath:
      // Repeatable: each occurrence adds one root.
      options->allowedRoots.push_back(value);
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
  // Sockets handed over by the service manager are served first, before any socket opened here.
  std::vector<int> inherited = InheritedListeners();
  for (const int listener : inherited) {
    if (!server->Serve(listener, error)) return false;
    ServeLog("listening on a socket passed by systemd");
  }
  if (!options.socketPath.empty()) {
    const int listener = ListenOnUnixSocket(options.socketPath, error);
    // A failed listen returns a negative descriptor with error already filled in, so Serve is
    // never called on it.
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
    // A failed sigwait is simply tried again.
    if (sigwait(&signals, &signal) != 0) continue;
    // Only SIGHUP loops back; SIGTERM or SIGINT ends the wait, and a reload does not stop the
    // serving whatever its outcome.
    if (signal != SIGHUP) return;
    std::string reason;
    ReloadServedLibrary(library, metrics, &reason);
  }
}

int Serve(ServeOptions options) {
  AllowedRoots roots;
  std::string error;
  for (const std::string& root : options.allowedRoots) {
    if (!roots.Add(root, &error)) return Fail("serve: " + error);
  }
  // The limits keep a pointer to roots, a local that lives until Serve returns after the server
  // has stopped.
  options.limits.allowedRoots = &roots;
  const sigset_t signals = ServeSignals();
  // Blocked before any server thread starts, so new threads inherit the mask and the signals are
  // taken only by sigwait here.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // Without --library the module's default library path is used. scanSlots goes along with it.
  ServedLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library,
                        options.limits.scanSlots);
  ServeMetrics metrics;
  if (!library.Load(&error))
    return Fail("cannot load the library " + library.path() + ": " + error);
  ScanServer server(options.limits, &library, &metrics);
  if (!OpenListeners(options, &server, &error)) return Fail(error);
  ServeLog("serving with " + library.path());
  WaitForTheEnd(signals, &library, &metrics);
  ServeLog("stopping: no new connections; finishing the requests that are open");
  // First no new connections, then up to drainSeconds for the open requests, then Stop for
  // whatever is left.
  server.StopAccepting();
  if (!server.WaitForOpenRequests(options.drainSeconds)) {
    ServeLog("requests still open after the drain timeout are cut off");
  }
  server.Stop();
  // Removes the socket file so the path is not left behind.
  if (!options.socketPath.empty()) unlink(options.socketPath.c_str());
  ServeLog("stopped");
  return kExitOk;
}

}  // namespace

int RunServeCommand(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kServeCommand, args, &parsed)) {
    return *status;
  }
  if (!parsed.operands.empty()) return UsageError(kServeCommand, "no operands are taken");
  ServeOptions options;
  // Defaults to the processors this process may use; --threads replaces the value.
  options.limits.threads = static_cast<unsigned>(platform::UsableProcessorCount());
  for (const ParsedOption& option : parsed.options) {
    if (!ReadOption(option, &options)) {
      return UsageError(kServeCommand, "bad value for " + OptionName(kServeOptions[option.id]) +
                                           ": '" + option.value + "'");
    }
  }
  // Without --socket or --listen, the only listeners can be ones inherited from the service
  // manager, which LISTEN_FDS announces.
  if (options.socketPath.empty() && options.address.empty() &&
      std::getenv("LISTEN_FDS") == nullptr) {
    return UsageError(kServeCommand, "give --socket PATH or --listen HOST:PORT");
  }
  return Serve(options);
}

}  // namespace vorbask::tool
