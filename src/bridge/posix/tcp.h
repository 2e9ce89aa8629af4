// TCP for korva-bridge: addresses resolved once, a listening socket, callers
// accepted, and connections made without waiting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A resolved socket address (a sockaddr of any family, kept as bytes).
struct TcpAddress {
  unsigned char bytes[128] = {};
  unsigned size = 0;
  std::string text;  // "127.0.0.1:5000", "[::1]:23": as messages show it
};

// Resolves `host` (empty: every local address, for listening: IPv6's,
// which ListenTcp opens to IPv4 callers too) and `port`, both numeric or
// names, taking the first address found. False with the
// resolver's reason in `problem` when nothing is found.
bool ResolveTcpAddress(const std::string& host, const std::string& port,
                       bool forListening, TcpAddress& address,
                       std::string& problem);

// Resolves `host` and `port` for connecting: every address found, in the
// resolver's order, each to be tried in turn. False with the resolver's
// reason in `problem` when nothing is found.
bool ResolveTcpAddresses(const std::string& host, const std::string& port,
                         std::vector<TcpAddress>& addresses,
                         std::string& problem);

// A non-blocking listening socket on `address` (port 0 takes a free one;
// `bound` tells which). On IPv6's every address it takes IPv4 callers too,
// and on a system without IPv6 it listens on IPv4's every address instead.
// Returns 0, or the errno of the failed step, with `step` naming it ("bind").
int ListenTcp(const TcpAddress& address, int& fd, TcpAddress& bound,
              std::string_view& step);

// Takes the next waiting connection as a non-blocking socket. Returns 0, or
// the errno (EAGAIN when none is waiting).
int AcceptTcp(int listenFd, int& fd, std::string& peer);

// Starts a non-blocking connection to `address`. Returns 0 when it is made
// or under way (FinishTcpConnect tells which, once the socket is writable),
// or the errno of a connection refused at once (`fd` is then -1).
int StartTcpConnect(const TcpAddress& address, int& fd);

// The outcome of a connection StartTcpConnect began, once its socket is
// writable: 0 when made, else the errno (ECONNREFUSED, ...).
int FinishTcpConnect(int fd);

// Sends nothing more on `fd` (the peer reads the end), still reading.
void EndSending(int fd);
