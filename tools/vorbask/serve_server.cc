/*
 * Runs the HTTP side of the service on libmicrohttpd, one daemon per listening socket. The library
 * calls Handle several times per request. The first call carries only the headers: OpenExchange
 * routes the request, takes a scan slot and may answer at once. Then TakePiece gets each piece of
 * the body and feeds it to the scan or the path list, or drops it. A last call with no data
 * answers through Respond or a deferred answer. Completed then counts and logs the request and
 * deletes its Exchange, whose destructor gives back any engine still held.
 */
#include "tools/vorbask/serve_server.h"

#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "scanner/file_scanner.h"
#include "scanner/json_text.h"
#include "scanner/match_finder.h"
#include "scanner/scan_output.h"
#include "tools/vorbask/serve_body_scan.h"
#include "tools/vorbask/serve_request.h"
#include "vorbask.h"
#include "vorbask_scanner.h"

namespace vorbask::tool {

using Clock = std::chrono::steady_clock;

// One request, from its headers to the end of its connection's use of it.
struct ScanServer::Exchange {
  ScanServer* server = nullptr;
  uint64_t number = 0;
  Route route = Route::kNotFound;
  // Set when the Exchange is made on the headers; both the read timeout and the logged time count
  // from here.
  Clock::time_point start = Clock::now();
  std::optional<BodyScan> scan;
  // POST /scan/paths: its engine, options and the list as it arrives.
  std::optional<EngineHandle> pathsEngine;
  ScanRequestOptions pathsOptions;
  std::string pathList;
  // Every byte of the body seen, including bytes read and dropped, as the log reports it.
  uint64_t received = 0;
  bool showMatches = false;
  // Handle clears this once the first call returns, so only an answer given while routing can be
  // deferred by Answer.
  bool onHeaders = true;  // the first call, before any of the body
  bool answered = false;
  // An answer given on the headers of a small body, sent once the body has
  // been read and dropped (see Answer).
  struct Pending {
    std::string body;
    const char* type;
    const char* extraHeader;
    const char* extraValue;
  };
  std::optional<Pending> pending;
  // 0 until answered; a request that is never answered is logged with status 0.
  unsigned status = 0;
  Outcome outcome = Outcome::kAborted;

  ~Exchange() {
    ReleaseScan();
    // A paths scan keeps its engine until here, however it ended. A body scan has normally given
    // its slot back already through ReleaseScan, and is given back here only when the connection
    // dropped first.
    if (pathsEngine) {
      server->library().GiveBack(std::move(*pathsEngine));
      server->metrics().ScanEnded();
    }
  }

  void ReleaseScan() {
    // Can be called more than once: FinishScan, RefuseMidBody and the destructor may each call it,
    // and only the first returns the slot and lowers the open-scans gauge that OpenSlot raised.
    if (!scan) return;
    server->library().GiveBack(std::move(scan->engine()));
    scan.reset();
    server->metrics().ScanEnded();
  }
};

namespace {

using Exchange = ScanServer::Exchange;

constexpr char kJson[] = "application/json";
// The longest list of paths that POST /scan/paths takes.
constexpr size_t kMostPathListBytes = size_t{1} << 20;
// The largest body read and dropped to answer a request refused on its
// headers.
constexpr uint64_t kDrainAtMost = 64 << 10;

#define VORBASK_SERVE_TEXT(x) #x
// Two levels, so that each version macro is expanded to its number before # turns it into text.
// The three pieces join into one MAJOR.MINOR.PATCH literal at compile time.
#define VORBASK_SERVE_NUMBER(x) VORBASK_SERVE_TEXT(x)
constexpr char kScannerVersion[] =
    VORBASK_SERVE_NUMBER(VORBASK_SCANNER_VERSION_MAJOR) "." VORBASK_SERVE_NUMBER(
        VORBASK_SCANNER_VERSION_MINOR) "." VORBASK_SERVE_NUMBER(VORBASK_SCANNER_VERSION_PATCH);

std::string VersionJson(const ServedLibrary& served) {
  // Expects a loaded library: Current is null before the first Load, and the fields below are read
  // through it.
  const ScanLibraryPtr library = served.Current();
  return std::string("{\"program\":\"vorbask\",\"version\":\"") + VORBASK_VERSION_STRING +
         "\",\"module\":\"" + VORBASK_VERSION_STRING + "\",\"scanner\":\"" + kScannerVersion +
         "\",\"library\":{\"path\":" + JsonString(served.path()) +
         ",\"date\":" + JsonString(library->date) +
         ",\"signatures\":" + std::to_string(library->named.library->signatures.size()) +
         ",\"rules\":" + std::to_string(library->named.library->rules.size()) + "}}\n";
}

std::string ErrorJson(const std::string& message) {
  return "{\"error\":" + JsonString(message) + "}\n";
}

// The declared length of the body; nullopt without one (chunked).
std::optional<uint64_t> DeclaredLength(MHD_Connection* connection) {
  const char* text =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (text == nullptr) return std::nullopt;
  // Read with strtoull in base 10; text that is not a number reads as 0.
  return std::strtoull(text, nullptr, 10);
}

// Whether a body of at most kDrainAtMost bytes follows the headers. A
// request refused on its headers has such a body read and dropped before
// the answer: a client that sends its body before reading would otherwise
// find the connection closed under it and never see why.
bool SmallBodyFollows(MHD_Connection* connection) {
  const std::optional<uint64_t> length = DeclaredLength(connection);
  // Example: a Content-Length of 1000 is drained and answered afterwards. A length of 0 has
  // nothing to drain. A length of 100000, or a chunked body with no length, is answered at once,
  // and for a Refuse the connection is closed.
  return length && *length > 0 && *length <= kDrainAtMost;
}

// Queues the answer; the exchange is then answered, whatever MHD says.
MHD_Result Answer(MHD_Connection* connection, Exchange* exchange, unsigned status, Outcome outcome,
                  const std::string& body, const char* type, const char* extraHeader = nullptr,
                  const char* extraValue = nullptr) {
  // Recorded before anything can fail, so Completed logs and counts this answer even when queueing
  // it does not succeed.
  exchange->answered = true;
  exchange->status = status;
  exchange->outcome = outcome;
  if (exchange->onHeaders && SmallBodyFollows(connection)) {
    exchange->pending = Exchange::Pending{body, type, extraHeader, extraValue};
    // MHD_YES lets the library go on reading: TakePiece drops the pieces, and the final call of
    // Handle queues the saved answer.
    return MHD_YES;
  }
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (extraHeader != nullptr) MHD_add_response_header(response, extraHeader, extraValue);
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // The queued connection holds its own reference to the response, so this drops only ours.
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Refuse(MHD_Connection* connection, Exchange* exchange, unsigned status, Outcome outcome,
                  const std::string& message) {
  // Tells the client that the connection ends with this answer. The 405 and 503 answers, made with
  // Answer directly, do not add this header.
  return Answer(connection, exchange, status, outcome, ErrorJson(message), kJson,
                MHD_HTTP_HEADER_CONNECTION, "close");
}

// Refuses a request whose body is being received. libmicrohttpd queues
// answers only before the body or after all of it, so this one is written
// to the socket directly (nothing else of this request has been sent, and
// it is small enough for the socket's buffer), and the connection closed.
MHD_Result RefuseMidBody(MHD_Connection* connection, Exchange* exchange, unsigned status,
                         const char* reasonPhrase, Outcome outcome, const std::string& message) {
  // The slot goes back at once, before the connection is torn down.
  exchange->ReleaseScan();
  exchange->answered = true;
  exchange->status = status;
  exchange->outcome = outcome;
  const std::string body = ErrorJson(message);
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase +
                             "\r\nConnection: close\r\nContent-Type: " + kJson +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                             body;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr)
    send(info->connect_fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // MHD_NO makes the library close the connection. The library logs this as an internal error,
  // which Logger leaves out.
  return MHD_NO;
}

MHD_Result CollectArgument(void* context, MHD_ValueKind, const char* key, const char* value) {
  // A key without a value, as in ?show_matches, is kept with "", which ReadScanQuery refuses for
  // every key.
  static_cast<QueryArguments*>(context)->emplace_back(key, value == nullptr ? "" : value);
  return MHD_YES;
}

// A scan's headers: its options, its size, a slot and its engine. Null
// after answering the request.
std::optional<EngineHandle> OpenSlot(MHD_Connection* connection, Exchange* exchange,
                                     ScanRequestOptions* options, MHD_Result* answered) {
  ScanServer& server = *exchange->server;
  const ServeLimits& limits = server.limits();
  QueryArguments query;
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &query);
  // The query starts from the server's archive settings and can only lower them; name and
  // show_matches start from the defaults in ScanRequestOptions.
  options->archives = limits.archives;
  std::string error;
  // show_matches is always offered here. The checks run in order: query, then declared size, then
  // slot, so a refused request never takes a slot.
  if (!ReadScanQuery(query, true, options, &error)) {
    *answered = Refuse(connection, exchange, MHD_HTTP_BAD_REQUEST, Outcome::kBadRequest, error);
    return std::nullopt;
  }
  const std::optional<uint64_t> length = DeclaredLength(connection);
  // Only a declared length is checked here; a chunked body is measured in TakePiece as it arrives.
  if (length && *length > limits.maxBody) {
    *answered = Refuse(connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, Outcome::kTooLarge,
                       "the body is larger than " + std::to_string(limits.maxBody) + " bytes");
    return std::nullopt;
  }
  bool busy = false;
  std::optional<EngineHandle> engine = server.library().TakeEngine(&busy);
  if (!engine) {
    *answered = busy ? Answer(connection, exchange, MHD_HTTP_SERVICE_UNAVAILABLE, Outcome::kBusy,
                              ErrorJson("every scan slot is taken; try again"), kJson,
                              MHD_HTTP_HEADER_RETRY_AFTER, "1")
                     : Refuse(connection, exchange, MHD_HTTP_INTERNAL_SERVER_ERROR,
                              Outcome::kFailed, "out of memory");
    return std::nullopt;
  }
  // Raised only once an engine is held; ReleaseScan or the Exchange's destructor lowers it.
  server.metrics().ScanStarted();
  return engine;
}

MHD_Result OpenPathsScan(MHD_Connection* connection, Exchange* exchange) {
  const AllowedRoots* roots = exchange->server->limits().allowedRoots;
  if (roots == nullptr || roots->empty()) {
    // A 403, counted with the bad requests.
    return Refuse(connection, exchange, MHD_HTTP_FORBIDDEN, Outcome::kBadRequest,
                  "this server scans no paths (it was started without --allow-path)");
  }
  MHD_Result answered = MHD_YES;
  // Left empty when the request is refused, so TakePiece collects no list.
  exchange->pathsEngine = OpenSlot(connection, exchange, &exchange->pathsOptions, &answered);
  return answered;
}

MHD_Result OpenScan(MHD_Connection* connection, Exchange* exchange) {
  ScanRequestOptions options;
  MHD_Result answered = MHD_YES;
  std::optional<EngineHandle> engine = OpenSlot(connection, exchange, &options, &answered);
  if (!engine) return answered;
  exchange->showMatches = options.showMatches;
  // The scan owns the engine from here. The third argument is the member size limit after any
  // lowering by the query.
  exchange->scan.emplace(std::move(*engine), options, options.archives.limits.maxMemberBytes);
  return MHD_YES;
}

// The first call: routes the request; early refusals are answered at once.
MHD_Result OpenExchange(ScanServer* server, MHD_Connection* connection, const char* url,
                        const char* method, void** state) {
  // If allocation fails, MHD_NO is returned with no state, so the request is neither numbered nor
  // counted as open, and Completed does nothing for it.
  auto* exchange = new (std::nothrow) Exchange;
  if (exchange == nullptr) return MHD_NO;
  exchange->server = server;
  exchange->number = server->NextRequestNumber();
  // RequestOpened is matched by RequestClosed in Completed. *state is set next, before any answer,
  // so Completed finds this exchange however routing ends.
  server->RequestOpened();
  *state = exchange;
  exchange->route = RouteOf(method, url);
  switch (exchange->route) {
    case Route::kNotFound:
      return Refuse(connection, exchange, MHD_HTTP_NOT_FOUND, Outcome::kBadRequest, "no such path");
    case Route::kNotAllowed:
      return Answer(connection, exchange, MHD_HTTP_METHOD_NOT_ALLOWED, Outcome::kBadRequest,
                    ErrorJson("method not allowed"), kJson, MHD_HTTP_HEADER_ALLOW,
                    AllowedMethod(url));
    case Route::kScan:
      return OpenScan(connection, exchange);
    case Route::kScanPaths:
      return OpenPathsScan(connection, exchange);
    // Health, version, metrics and reload answer on the final call, after any body sent with them
    // has been read and dropped.
    default:
      return MHD_YES;
  }
}

// A piece of the body: fed to the scan, or refused.
MHD_Result TakePiece(MHD_Connection* connection, Exchange* exchange, const char* data,
                     size_t size) {
  const ServeLimits& limits = exchange->server->limits();
  // Counted before any check, so the log shows the bytes that arrived, even of a refused body.
  exchange->received += size;
  if (exchange->pending) return MHD_YES;  // dropped, to answer once it is all read
  // The request was answered on its headers without deferring, so its body is large or undeclared;
  // MHD_NO ends the connection instead of reading it.
  if (exchange->answered) return MHD_NO;  // refused on its headers: not read further
  // Checked on the running total, which also catches a chunked body. With the default maxBody of 1
  // << 30 = 1073741824 bytes, the piece that takes the total past it is answered 413 while the
  // body is still arriving.
  if (exchange->received > limits.maxBody) {
    return RefuseMidBody(connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, "Content Too Large",
                         Outcome::kTooLarge,
                         "the body is larger than " + std::to_string(limits.maxBody) + " bytes");
  }
  // Measured from the headers and checked only when a piece arrives; a client that sends nothing
  // is left to the daemon's idle timeout.
  if (Clock::now() - exchange->start > std::chrono::seconds(limits.readTimeout)) {
    return RefuseMidBody(
        connection, exchange, MHD_HTTP_REQUEST_TIMEOUT, "Request Timeout", Outcome::kTimeout,
        "the body did not arrive within " + std::to_string(limits.readTimeout) + " seconds");
  }
  if (exchange->scan) exchange->scan->Feed({reinterpret_cast<const uint8_t*>(data), size});
  if (exchange->pathsEngine) {
    // Checked before appending, so the list never exceeds 1 << 20 = 1048576 bytes.
    if (exchange->pathList.size() + size > kMostPathListBytes) {
      return RefuseMidBody(
          connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, "Content Too Large", Outcome::kTooLarge,
          "a list of paths of more than " + std::to_string(kMostPathListBytes) + " bytes");
    }
    exchange->pathList.append(data, size);
  }
  // A body sent to any other route is read and dropped.
  return MHD_YES;
}

Outcome ScanOutcome(const FileResult& result) {
  switch (OverallStatus(result)) {
    case FileStatus::kClean:
      return Outcome::kClean;
    case FileStatus::kDetected:
      return Outcome::kDetected;
    case FileStatus::kSkipped:
      return Outcome::kSkipped;
    case FileStatus::kError:
      return Outcome::kError;
  }
  // Reached only for a value outside the four statuses.
  return Outcome::kError;
}

MHD_Result FinishScan(MHD_Connection* connection, Exchange* exchange) {
  ScanServer& server = *exchange->server;
  LineSettings lines;
  lines.showMatches = exchange->showMatches;
  // Finish needs the engine, so it comes before ReleaseScan; the slot is then free before the JSON
  // is written.
  const FileResult result = exchange->scan->Finish();
  exchange->ReleaseScan();
  ScanTotals totals;
  totals.Count(result);
  // The bytes counted are those of the body received, not a figure from the scan.
  server.metrics().CountScan(exchange->received, totals.detections);
  return Answer(connection, exchange, MHD_HTTP_OK, ScanOutcome(result), JsonLine(result, lines),
                kJson);
}

// Each line of the list is a path; the answer is their records, a line each.
MHD_Result FinishPathsScan(MHD_Connection* connection, Exchange* exchange) {
  ScanServer& server = *exchange->server;
  const ScanRequestOptions& options = exchange->pathsOptions;
  std::optional<MatchFinder> matches;
  // A match finder is made only when asked for, on the library of the engine this request holds.
  if (options.showMatches) matches.emplace(&exchange->pathsEngine->library());
  ScanContext context{*exchange->pathsEngine, {},     matches ? &*matches : nullptr, kNoSizeLimit,
                      options.archives,       nullptr};
  LineSettings lines;
  lines.showMatches = options.showMatches;
  std::string records;
  Outcome outcome = Outcome::kClean;
  size_t start = 0;
  while (start < exchange->pathList.size()) {
    size_t end = exchange->pathList.find('\n', start);
    // A last line without '\n' is taken too. Empty lines, including the one after a final newline,
    // are skipped.
    if (end == std::string::npos) end = exchange->pathList.size();
    const std::string path = exchange->pathList.substr(start, end - start);
    start = end + 1;
    if (path.empty()) continue;
    // Paths are scanned one after another on this request's thread, holding one slot throughout.
    // allowedRoots is not null here, because OpenPathsScan would have refused the request
    // otherwise.
    const FileResult result = server.limits().allowedRoots->Scan(path, &context);
    ScanTotals totals;
    totals.Count(result);
    server.metrics().CountScan(totals.bytesScanned, totals.detections);
    // Any detection decides, as for a file and its members.
    const Outcome own = ScanOutcome(result);
    // Once a path is detected, the outcome stays detected; otherwise the later value in the enum's
    // order wins. Example: clean then error gives error; a detection after that gives detected; a
    // skipped after that changes nothing. An empty list answers clean with an empty body.
    if (outcome != Outcome::kDetected) {
      outcome = own == Outcome::kDetected ? own : std::max(outcome, own);
    }
    records += JsonLine(result, lines);
  }
  return Answer(connection, exchange, MHD_HTTP_OK, outcome, records, "application/x-ndjson");
}

MHD_Result Reload(MHD_Connection* connection, Exchange* exchange) {
  ScanServer& server = *exchange->server;
  std::string reason;
  // On failure the old library keeps serving, and the 500 says why.
  if (!ReloadServedLibrary(&server.library(), &server.metrics(), &reason)) {
    return Answer(connection, exchange, MHD_HTTP_INTERNAL_SERVER_ERROR, Outcome::kFailed,
                  ErrorJson("the library was not reloaded: " + reason), kJson);
  }
  return Answer(connection, exchange, MHD_HTTP_OK, Outcome::kOk, VersionJson(server.library()),
                kJson);
}

// The last call: the body is whole.
MHD_Result Respond(MHD_Connection* connection, Exchange* exchange) {
  ScanServer& server = *exchange->server;
  switch (exchange->route) {
    case Route::kScan:
      return FinishScan(connection, exchange);
    case Route::kScanPaths:
      return FinishPathsScan(connection, exchange);
    case Route::kHealth:
      return Answer(connection, exchange, MHD_HTTP_OK, Outcome::kOk, "{\"status\":\"ok\"}\n",
                    kJson);
    case Route::kVersion:
      return Answer(connection, exchange, MHD_HTTP_OK, Outcome::kOk, VersionJson(server.library()),
                    kJson);
    case Route::kMetrics:
      return Answer(connection, exchange, MHD_HTTP_OK, Outcome::kOk, server.metrics().Text(),
                    "text/plain; version=0.0.4; charset=utf-8");
    case Route::kReload:
      return Reload(connection, exchange);
    default:
      return Refuse(connection, exchange, MHD_HTTP_NOT_FOUND, Outcome::kBadRequest, "no such path");
  }
}

MHD_Result Handle(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* data, size_t* size, void** state) {
  auto* server = static_cast<ScanServer*>(context);
  if (*state == nullptr) {
    const MHD_Result opened = OpenExchange(server, connection, url, method, state);
    // Cleared after routing, so answers given on later calls are queued at once instead of
    // deferred.
    if (*state != nullptr) static_cast<Exchange*>(*state)->onHeaders = false;
    return opened;
  }
  auto* exchange = static_cast<Exchange*>(*state);
  if (*size != 0) {
    const size_t piece = *size;
    *size = 0;
    return TakePiece(connection, exchange, data, piece);
  }
  // The final call of a request answered on its headers: its small body has now been read, and the
  // saved answer is queued.
  if (exchange->pending) {
    const Exchange::Pending pending = std::move(*exchange->pending);
    exchange->pending.reset();
    return Answer(connection, exchange, exchange->status, exchange->outcome, pending.body,
                  pending.type, pending.extraHeader, pending.extraValue);
  }
  // An answer queued earlier is not given again.
  if (exchange->answered) return MHD_YES;
  return Respond(connection, exchange);
}

void Completed(void* context, MHD_Connection*, void** state, MHD_RequestTerminationCode code) {
  auto* exchange = static_cast<Exchange*>(*state);
  // Null when the exchange could not be allocated.
  if (exchange == nullptr) return;
  *state = nullptr;
  // Only an unanswered request takes its outcome from how it ended: the daemon's idle timeout
  // gives kTimeout, and any other end gives kAborted. An answered request keeps its answer's
  // outcome even if the answer was not fully sent.
  if (!exchange->answered || code != MHD_REQUEST_TERMINATED_COMPLETED_OK) {
    if (!exchange->answered) {
      exchange->outcome =
          code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? Outcome::kTimeout : Outcome::kAborted;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - exchange->start).count();
  auto* server = static_cast<ScanServer*>(context);
  server->metrics().CountRequest(exchange->outcome, seconds);
  // snprintf cuts longer lines at 159 characters.
  char line[160];
  std::snprintf(line, sizeof line, "request %llu: %s %u %s, %llu bytes, %.3f ms",
                static_cast<unsigned long long>(exchange->number), RouteName(exchange->route),
                exchange->status, OutcomeName(exchange->outcome),
                static_cast<unsigned long long>(exchange->received), seconds * 1000);
  ServeLog(line);
  delete exchange;
  // RequestClosed comes after the delete, so any engine this exchange held has already been given
  // back by then.
  server->RequestClosed();
}

// libmicrohttpd's messages, a printf format and its arguments.
[[gnu::format(printf, 2, 0)]] void Logger(void*, const char* format, va_list arguments) {
  char line[512];
  // Messages longer than 511 characters are cut.
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text = line;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // How every refusal in the middle of a body ends (RefuseMidBody).
  if (text.starts_with("Application reported internal error")) return;
  ServeLog("libmicrohttpd: " + EscapeControl(text));
}

}  // namespace

void ServeLog(const std::string& line) {
  // One lock for the process, so lines written from different threads do not interleave.
  static std::mutex lock;
  const std::lock_guard<std::mutex> held(lock);
  std::fprintf(stderr, "vorbask serve: %s\n", line.c_str());
}

bool ReloadServedLibrary(ServedLibrary* library, ServeMetrics* metrics, std::string* reason) {
  const bool loaded = library->Load(reason);
  // Every attempt is counted, whether the library loaded or was refused.
  metrics->CountReload(loaded);
  if (loaded) {
    const ScanLibraryPtr current = library->Current();
    ServeLog("library loaded: " + EscapeControl(library->path()) + " (" +
             std::to_string(current->named.library->signatures.size()) + " signatures, " +
             std::to_string(current->named.library->rules.size()) + " rules)");
  } else {
    ServeLog("library not reloaded, the one in use kept: " + EscapeControl(*reason));
  }
  return loaded;
}

bool ScanServer::Serve(int listener, std::string* error) {
  // Kept before the daemon starts, so Stop closes the socket even when starting fails.
  listeners_.push_back(listener);
  // An internal pool of limits_.threads threads polls with epoll. Idle connections time out,
  // connections and per-connection memory are capped, and Completed is called as each request
  // ends.
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr,
      nullptr, &Handle, this, MHD_OPTION_EXTERNAL_LOGGER, &Logger, nullptr,
      MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_THREAD_POOL_SIZE, limits_.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleTimeout, MHD_OPTION_CONNECTION_LIMIT,
      limits_.maxConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.maxHeader,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, this, MHD_OPTION_END);
  if (daemon == nullptr) {
    *error = "the HTTP server could not start";
    return false;
  }
  daemons_.push_back(daemon);
  return true;
}

void ScanServer::StopAccepting() {
  // Quiescing stops new connections while the open ones go on.
  for (MHD_Daemon* daemon : daemons_) MHD_quiesce_daemon(daemon);
}

bool ScanServer::WaitForOpenRequests(unsigned seconds) const {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  // Polls every 20 ms. Example: 10 seconds allow about 500 polls; with 0 seconds, any open request
  // gives false at once.
  while (openRequests_.load() > 0) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void ScanServer::Stop() {
  // Quiesced first, the daemons leave their listening sockets to be closed
  // here, once.
  for (MHD_Daemon* daemon : daemons_) {
    MHD_quiesce_daemon(daemon);
    MHD_stop_daemon(daemon);
  }
  daemons_.clear();
  // The sockets passed to Serve, closed here after every daemon has stopped.
  for (const int listener : listeners_) close(listener);
  listeners_.clear();
}

}  // namespace vorbask::tool
