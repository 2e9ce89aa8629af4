/*
 * Wraps the socket calls so that the rest of the bridge deals in resolved addresses, plain
 * descriptors and errno values. Names are resolved first, and the result goes to ListenTcp or
 * StartTcpConnect. The sockets made here are non-blocking, so a connection under way is waited for
 * by polling until writable, and then FinishTcpConnect gives its outcome. A failed listen or
 * connect closes its socket and leaves the descriptor at -1.
 */
#include "bridge/posix/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// IPv6 addresses stand in brackets to set the port apart from their colons. A family that is
// neither IPv4 nor IPv6 comes out as "[?]:0".
std::string AddressText(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address->sa_family == AF_INET) {
    auto in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (address->sa_family == AF_INET6) {
    auto in6 = reinterpret_cast<const sockaddr_in6*>(address);
    port = ntohs(in6->sin6_port);
    // An IPv4 caller on IPv6's every address is shown as IPv4 shows it.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      // The last 4 of the 16 address bytes hold the IPv4 address.
      inet_ntop(AF_INET, in6->sin6_addr.s6_addr + 12, host, sizeof host);
      return std::string(host) + ":" + std::to_string(port);
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// The text is made here once, together with the bytes, so the two always describe the same
// address.
void Keep(const sockaddr* address, socklen_t size, TcpAddress& into) {
  if (size > sizeof into.bytes) size = sizeof into.bytes;
  std::memcpy(into.bytes, address, size);
  into.size = size;
  into.text = AddressText(address);
}

const sockaddr* AddressOf(const TcpAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.bytes);
}

int Family(const TcpAddress& address) { return AddressOf(address)->sa_family; }

// Callers type single keys: each goes out at once.
void SendKeysAtOnce(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool ResolveTcpAddress(const std::string& host, const std::string& port,
                       bool forListening, TcpAddress& address,
                       std::string& problem) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE makes a null host mean every local address; AI_ADDRCONFIG leaves out families this
  // system has no address for, which a connection could not use.
  hints.ai_flags = forListening ? AI_PASSIVE : AI_ADDRCONFIG;
  // Every local address: IPv6's, which ListenTcp opens to IPv4 too.
  if (forListening && host.empty()) hints.ai_family = AF_INET6;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(),
                           &hints, &found);
  // Only an empty host for listening asks for IPv6 alone, so the second try can pass a null host.
  // It takes whatever family the system does offer.
  if (status != 0 && hints.ai_family == AF_INET6) {
    hints.ai_family = AF_UNSPEC;
    status = getaddrinfo(nullptr, port.c_str(), &hints, &found);
  }
  if (status != 0) {
    // EAI_SYSTEM says that the reason is in errno; the other codes have texts of their own.
    problem =
        status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return false;
  }
  Keep(found->ai_addr, found->ai_addrlen, address);
  freeaddrinfo(found);
  return true;
}

bool ResolveTcpAddresses(const std::string& host, const std::string& port,
                         std::vector<TcpAddress>& addresses,
                         std::string& problem) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    problem =
        status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return false;
  }
  // Cleared only after success, so a failed lookup leaves the caller's list as it was.
  addresses.clear();
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    addresses.emplace_back();
    Keep(at->ai_addr, at->ai_addrlen, addresses.back());
  }
  freeaddrinfo(found);
  return true;
}

namespace {

bool EveryIpv6Address(const TcpAddress& address) {
  if (Family(address) != AF_INET6) return false;
  auto in6 = reinterpret_cast<const sockaddr_in6*>(address.bytes);
  return IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
}

// IPv4's every address on the port of `address`.
TcpAddress EveryIpv4Address(const TcpAddress& address) {
  sockaddr_in in = {};
  in.sin_family = AF_INET;
  in.sin_port = reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_port;
  in.sin_addr.s_addr = htonl(INADDR_ANY);
  TcpAddress any;
  Keep(reinterpret_cast<const sockaddr*>(&in), sizeof in, any);
  return any;
}

}  // namespace

int ListenTcp(const TcpAddress& given, int& fd, TcpAddress& bound,
              std::string_view& step) {
  TcpAddress address = given;
  step = "socket";
  fd = socket(Family(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A system without IPv6 has IPv4's every address alone.
  if (fd < 0 && errno == EAFNOSUPPORT && EveryIpv6Address(address)) {
    // `address` is now IPv4, so the IPv6 option below is passed over and bind gets the address
    // that fits the socket.
    address = EveryIpv4Address(address);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) return errno;
  // A restarted bridge takes its port back while old connections linger.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // IPv4 callers come to IPv6's every address as ::ffff:a.b.c.d, whatever
  // the system's default (net.ipv6.bindv6only).
  int off = 0;
  if (EveryIpv6Address(address))
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_storage taken = {};
  socklen_t size = sizeof taken;
  bool made = false;
  // `step` is set before each call, so after a failure it names the call that failed. The options
  // above must be set before bind to take effect. getsockname comes last, because with port 0 the
  // system has chosen the real port only by then.
  if (step = "bind"; bind(fd, AddressOf(address), address.size) == 0)
    if (step = "listen"; listen(fd, 8) == 0)
      if (step = "getsockname";
          getsockname(fd, reinterpret_cast<sockaddr*>(&taken), &size) == 0)
        made = true;
  if (!made) {
    // Saved first, as close may change errno.
    int error = errno;
    close(fd);
    fd = -1;
    return error;
  }
  Keep(reinterpret_cast<sockaddr*>(&taken), size, bound);
  return 0;
}

int AcceptTcp(int listenFd, int& fd, std::string& peer) {
  sockaddr_storage from = {};
  socklen_t size = sizeof from;
  do {
    // On Linux the new socket does not take over the listening socket's non-blocking flag, so it
    // is asked for here.
    fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &size,
                 SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  peer = AddressText(reinterpret_cast<sockaddr*>(&from));
  SendKeysAtOnce(fd);
  return 0;
}

int StartTcpConnect(const TcpAddress& address, int& fd) {
  fd = socket(Family(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  SendKeysAtOnce(fd);
  // An interrupted connect goes on in the background just as with EINPROGRESS, so it must not be
  // started again; FinishTcpConnect gives the result of both.
  if (connect(fd, AddressOf(address), address.size) == 0 ||
      errno == EINPROGRESS || errno == EINTR) {
    return 0;
  }
  int error = errno;
  close(fd);
  fd = -1;
  return error;
}

// SO_ERROR is cleared by reading it, so the outcome should be taken once and kept. A socket also
// turns writable when its connection fails, so being writable alone proves nothing.
int FinishTcpConnect(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Bytes already written still go out before the end. The descriptor stays open and has to be
// closed later.
void EndSending(int fd) { shutdown(fd, SHUT_WR); }
