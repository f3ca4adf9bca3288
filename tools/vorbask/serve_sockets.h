// The listening sockets of `vorbask serve`: a Unix socket at a path, a TCP
// address, or those that systemd hands over (socket activation).
#ifndef VORBASK_TOOLS_SERVE_SOCKETS_H_
#define VORBASK_TOOLS_SERVE_SOCKETS_H_

#include <string>
#include <vector>

namespace vorbask::tool {

// A socket listening at path. A socket file already there is taken over
// only when nothing answers on it (a server that ended without removing
// it); any other file there is refused. -1 with the reason.
int ListenOnUnixSocket(const std::string& path, std::string* error);

// A socket listening at "HOST:PORT" ("[::1]:8080" for an IPv6 address;
// port 0 picks a free one). *shown: the address bound, as "HOST:PORT";
// *loopback: whether it is a loopback address. -1 with the reason.
int ListenOnAddress(const std::string& address, std::string* shown, bool* loopback,
                    std::string* error);

// The sockets that systemd passed to this process (LISTEN_PID, LISTEN_FDS);
// none when it passed none.
std::vector<int> InheritedListeners();

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_SOCKETS_H_
