// A small HTTP/1.1 client over a Unix socket for bench/http_choice/run.sh:
//   load SOCKET CONNECTIONS SECONDS BODY        keep-alive POSTs to /scan; BODY
//                                               is a byte count, or @FILE
//   idle SOCKET CONNECTIONS SECONDS             connections that send nothing
//   drip SOCKET CONNECTIONS SECONDS             bodies sent one byte a second
// load prints requests/s, p99 latency and failures.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected stream socket on the Unix socket at path, or -1 when the connection fails;
// the zeroed address keeps a terminating byte, since strncpy copies at most one byte less than
// sun_path holds, so a longer path is cut short.
int Connect(const char* path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a peer that has closed
// into an error return instead of a SIGPIPE that would end the process. Returns false on an error
// or a zero-byte send.
bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads one response with a Content-Length; true for a 200.
bool ReadResponse(int fd, std::string* pending) {
  // pending carries bytes over between calls on one keep-alive connection, so bytes past this
  // response stay for the next call. The header name is matched ignoring case; 15 is the length of
  // "content-length:", and a missing header counts as an empty body.
  for (;;) {
    const size_t end = pending->find("\r\n\r\n");
    if (end != std::string::npos) {
      const char* length = strcasestr(pending->c_str(), "content-length:");
      const size_t body = length == nullptr ? 0 : std::strtoul(length + 15, nullptr, 10);
      // The response is consumed only once all of it has arrived. For example, headers ending at
      // offset 38 with Content-Length 2 need 38 + 4 + 2 = 44 bytes, and those 44 are erased.
      if (pending->size() >= end + 4 + body) {
        const bool ok = pending->compare(0, 12, "HTTP/1.1 200") == 0;
        pending->erase(0, end + 4 + body);
        return ok;
      }
    }
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A closed connection or a receive error ends the read as a failure.
    if (n <= 0) return false;
    pending->append(buffer, static_cast<size_t>(n));
  }
}

// Runs one thread per connection, each repeating the same request until stop. Each thread keeps
// its own latencies and merges them under the lock only once, at the end.
int Load(const char* path, int connections, double seconds, const std::string& body) {
  const std::string request =
      "POST /scan HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  std::atomic<uint64_t> failures{0};
  std::mutex lock;
  std::vector<double> latencies;
  const auto stop = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      int fd = Connect(path);
      std::string pending;
      while (Clock::now() < stop) {
        const Clock::time_point start = Clock::now();
        // Any failure is counted, and a new connection is opened. pending is cleared so a
        // half-read response is not mixed into the new connection. Only successful requests get a
        // latency.
        if (fd < 0 || !SendAll(fd, request) || !ReadResponse(fd, &pending)) {
          ++failures;
          if (fd >= 0) close(fd);
          fd = Connect(path);
          pending.clear();
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      if (fd >= 0) close(fd);
      const std::lock_guard<std::mutex> held(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& t : threads) t.join();
  std::sort(latencies.begin(), latencies.end());
  // With 1000 latencies, the index is 1000 * 99 / 100 = 990. Requests/s divides the successes by
  // the planned seconds.
  const double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  std::printf("requests/s %.0f  p99 %.3f ms  failures %llu\n",
              static_cast<double>(latencies.size()) / seconds, p99,
              static_cast<unsigned long long>(failures.load()));
  return 0;
}

// Stops opening connections at the first refusal. In drip mode, each connection announces a
// 1000000-byte body and then gets one byte a second. closed is recounted every round, so it
// reports the last round.
int Hold(const char* path, int connections, double seconds, bool drip) {
  std::vector<int> fds;
  for (int i = 0; i < connections; ++i) {
    const int fd = Connect(path);
    if (fd < 0) {
      std::printf("connection %d refused\n", i);
      break;
    }
    if (drip) SendAll(fd, "POST /scan HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
    fds.push_back(fd);
  }
  const auto stop = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds));
  size_t closed = 0;
  while (Clock::now() < stop) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!drip) continue;
    closed = 0;
    for (const int fd : fds) closed += SendAll(fd, "a") ? 0 : 1;
  }
  std::printf("held %zu connections, %zu closed by the server\n", fds.size(), closed);
  for (const int fd : fds) close(fd);
  return 0;
}

}  // namespace

// Arguments are MODE SOCKET CONNECTIONS SECONDS [BODY]; anything else exits with 2.
int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1];
  const int connections = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  if (mode == "load" && argc == 6) {
    // For "@FILE", strtoul reads no digits and gives 0, so the body starts empty and is then
    // filled with the file's bytes.
    std::string body(std::strtoul(argv[5], nullptr, 10), 'a');
    if (argv[5][0] == '@') {
      std::ifstream file(argv[5] + 1, std::ios::binary);
      body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return Load(argv[2], connections, seconds, body);
  }
  if (mode == "idle" || mode == "drip") return Hold(argv[2], connections, seconds, mode == "drip");
  return 2;
}
