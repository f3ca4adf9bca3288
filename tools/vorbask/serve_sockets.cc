/*
 * Opens the server's listening sockets: a Unix socket at a path, a TCP socket at a host and port,
 * or the descriptors systemd passed. Both listen functions end in BindAndListen, which closes the
 * descriptor when bind or listen fails, so a caller gets back either a listening descriptor or -1
 * with the reason set. ListenOnAddress splits the text, resolves it with getaddrinfo, binds the
 * first result and reads the bound address back for display.
 */
#include "tools/vorbask/serve_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorbask::tool {
namespace {

constexpr int kBacklog = 1024;

// Reads errno when called, so it must come right after the failing system call.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool UnixAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  *address = {};
  address->sun_family = AF_UNIX;
  // The zeroed address supplies sun_path's terminating zero: where sun_path has 108 bytes, a
  // 107-byte path fits and a 108-byte one is refused.
  if (path.empty() || path.size() >= sizeof address->sun_path) {
    *error = "a Unix socket's path must have 1 to " + std::to_string(sizeof address->sun_path - 1) +
             " bytes";
    return false;
  }
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Whether a server answers on the socket at address.
bool Answers(const sockaddr_un& address) {
  // A connect that succeeds means something accepts there; a refused one leaves the file free to
  // take over.
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool answered =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answered;
}

// Binds and listens; closes fd on failure. -1 with the reason.
int BindAndListen(int fd, const sockaddr* address, socklen_t length, const std::string& shown,
                  std::string* error) {
  // listen runs only after bind succeeded; either failure closes fd, so the caller never has to.
  if (bind(fd, address, length) != 0 || listen(fd, kBacklog) != 0) {
    *error = SystemError("cannot listen on " + shown);
    close(fd);
    return -1;
  }
  return fd;
}

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

std::string Shown(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  // Brackets keep the port's colon apart from the address's own, as in [::1]:8080.
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// "HOST:PORT" or "[HOST]:PORT" split; false when it is neither.
bool SplitAddress(const std::string& address, std::string* host, std::string* port) {
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080" before the
  // brackets are stripped.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  // The port must be all digits and the host non-empty, so ":8080" is refused.
  return !host->empty() && port->find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int ListenOnUnixSocket(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!UnixAddress(path, &address, error)) return -1;
  struct stat status {};
  // lstat does not follow links, so a symbolic link at the path is not a socket and is refused.
  if (lstat(path.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) {
      *error = path + " exists and is not a socket";
      return -1;
    }
    if (Answers(address)) {
      *error = "a server already listens on " + path;
      return -1;
    }
    // bind fails on an existing path, so the stale socket file is removed first.
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = SystemError("cannot make a socket");
    return -1;
  }
  return BindAndListen(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, path,
                       error);
}

int ListenOnAddress(const std::string& address, std::string* shown, bool* loopback,
                    std::string* error) {
  std::string host;
  std::string port;
  if (!SplitAddress(address, &host, &port)) {
    *error = "'" + address + "' is not HOST:PORT";
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int failure = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (failure != 0) {
    *error = "cannot resolve '" + host + "': " + gai_strerror(failure);
    return -1;
  }
  // Only the first result is used, copied out before freeaddrinfo releases the list.
  const addrinfo first = *found;
  sockaddr_storage bound{};
  std::memcpy(&bound, first.ai_addr, first.ai_addrlen);
  freeaddrinfo(found);
  const int fd = socket(first.ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = SystemError("cannot make a socket");
    return -1;
  }
  const int yes = 1;
  // Lets a restarted server bind a port whose old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  auto* asked = reinterpret_cast<sockaddr*>(&bound);
  if (BindAndListen(fd, asked, first.ai_addrlen, address, error) < 0) return -1;
  socklen_t length = sizeof bound;
  // Reads back the address actually bound, so port 0 is shown as the port the kernel picked.
  getsockname(fd, asked, &length);
  *shown = Shown(asked);
  *loopback = IsLoopback(asked);
  return fd;
}

std::vector<int> InheritedListeners() {
  constexpr int kFirstPassed = 3;  // SD_LISTEN_FDS_START
  const char* pid = std::getenv("LISTEN_PID");
  const char* count = std::getenv("LISTEN_FDS");
  if (pid == nullptr || count == nullptr) return {};
  // The variables count only for the process they name, not a child that inherited them.
  if (std::strtol(pid, nullptr, 10) != getpid()) return {};
  const long passed = std::strtol(count, nullptr, 10);
  std::vector<int> listeners;
  // Passed descriptors are numbered in order from 3: LISTEN_FDS=2 gives 3 and 4; at most 64 are
  // taken.
  for (long i = 0; i < passed && i < 64; ++i) {
    const int fd = kFirstPassed + static_cast<int>(i);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    listeners.push_back(fd);
  }
  // Cleared so a child process does not take these sockets as passed to it.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  return listeners;
}

}  // namespace vorbask::tool
