// `vorbask serve`'s HTTP side, on libmicrohttpd: one daemon per listening
// socket, each with a pool of threads that poll their connections (epoll)
// and call us only when bytes arrive, so a slow client holds no thread.
//
// A request is routed on its headers (serve_request.h); a scan takes a
// scan slot and an engine there (503 with Retry-After when none is free),
// and its body is fed to the scan piece by piece as the connection hands it
// over, on the thread that polls it (serve_body_scan.h). The answer is sent
// once the body is whole. Bodies larger than the maximum are refused (413),
// as soon as their declared length is seen or, without one, once they pass
// it; a body that has not arrived whole within the read timeout is
// answered 408 (checked as its pieces arrive); these two refusals, coming
// in the middle of a body, end the connection. A connection silent for the
// idle timeout is closed. Every
// request ends in one log line (its number, route, status, outcome, body
// size and time; never content) and in the metrics.
#ifndef VORBASK_TOOLS_SERVE_SERVER_H_
#define VORBASK_TOOLS_SERVE_SERVER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/archive_scan.h"
#include "tools/vorbask/serve_library.h"
#include "tools/vorbask/serve_metrics.h"
#include "tools/vorbask/serve_paths.h"

struct MHD_Daemon;

namespace vorbask::tool {

struct ServeLimits {
  unsigned threads = 4;   // polling and scanning threads per listening socket
  size_t scanSlots = 64;  // scans open at once, over every socket
  uint64_t maxBody = uint64_t{1} << 30;
  unsigned idleTimeout = 30;       // seconds without a byte before a connection is closed
  unsigned readTimeout = 300;      // seconds for a request's body to arrive whole
  unsigned maxConnections = 1000;  // per listening socket
  size_t maxHeader = 32 << 10;     // a connection's buffer: the request line and headers
  ArchiveSettings archives;        // the most a request may ask for, and the default
  const AllowedRoots* allowedRoots = nullptr;  // POST /scan/paths; none: refused
};

// Writes one line to standard error, whole, whatever thread calls.
void ServeLog(const std::string& line);

// Loads the library again: counted, logged; false when it was refused.
bool ReloadServedLibrary(ServedLibrary* library, ServeMetrics* metrics, std::string* reason);

class ScanServer {
 public:
  ScanServer(const ServeLimits& limits, ServedLibrary* library, ServeMetrics* metrics)
      : limits_(limits), library_(library), metrics_(metrics) {}
  ~ScanServer() { Stop(); }
  ScanServer(const ScanServer&) = delete;
  ScanServer& operator=(const ScanServer&) = delete;

  // Serves on a listening socket (bound and listening), which the server
  // owns from then on; false with the reason.
  bool Serve(int listener, std::string* error);

  // Stops accepting connections; those open go on.
  void StopAccepting();
  // Waits until no request is open or seconds have passed; true when none is.
  bool WaitForOpenRequests(unsigned seconds) const;
  // Closes every connection and stops the threads.
  void Stop();

  // For the request handlers (serve_server.cc).
  struct Exchange;
  const ServeLimits& limits() const { return limits_; }
  ServedLibrary& library() { return *library_; }
  ServeMetrics& metrics() { return *metrics_; }
  uint64_t NextRequestNumber() { return ++requests_; }
  void RequestOpened() { ++openRequests_; }
  void RequestClosed() { --openRequests_; }

 private:
  const ServeLimits limits_;
  ServedLibrary* const library_;
  ServeMetrics* const metrics_;
  std::vector<MHD_Daemon*> daemons_;
  std::vector<int> listeners_;
  std::atomic<uint64_t> requests_{0};
  std::atomic<int64_t> openRequests_{0};
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_SERVER_H_
