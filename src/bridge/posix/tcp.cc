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
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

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
  hints.ai_flags = forListening ? AI_PASSIVE : AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(),
                           &hints, &found);
  if (status != 0) {
    problem =
        status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return false;
  }
  Keep(found->ai_addr, found->ai_addrlen, address);
  freeaddrinfo(found);
  return true;
}

int ListenTcp(const TcpAddress& address, int& fd, TcpAddress& bound,
              std::string_view& step) {
  step = "socket";
  fd = socket(Family(address), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // A restarted bridge takes its port back while old connections linger.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage taken = {};
  socklen_t size = sizeof taken;
  bool made = false;
  if (step = "bind"; bind(fd, AddressOf(address), address.size) == 0)
    if (step = "listen"; listen(fd, 8) == 0)
      if (step = "getsockname";
          getsockname(fd, reinterpret_cast<sockaddr*>(&taken), &size) == 0)
        made = true;
  if (!made) {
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
  if (connect(fd, AddressOf(address), address.size) == 0 ||
      errno == EINPROGRESS || errno == EINTR) {
    return 0;
  }
  int error = errno;
  close(fd);
  fd = -1;
  return error;
}

int FinishTcpConnect(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

void EndSending(int fd) { shutdown(fd, SHUT_WR); }
