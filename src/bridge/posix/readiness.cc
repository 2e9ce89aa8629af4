/*
 * Turns one poll call into plain flags for each descriptor and moves bytes without waiting. The
 * caller sets what it wants, waits, then calls ReadNow or WriteNow on what is flagged, and these
 * tell a hang-up or an error from plain data. The descriptors must be non-blocking, or WriteNow
 * would wait. Bytes not yet taken stay in the caller's string for the next turn.
 */
#include "bridge/posix/readiness.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int WaitForReadiness(std::vector<Readiness>& entries, int timeoutMs) {
  std::vector<pollfd> polled;
  polled.reserve(entries.size());
  for (Readiness& entry : entries) {
    entry.readable = entry.writable = entry.ended = false;
    pollfd item = {};
    item.fd = entry.fd;
    item.events = static_cast<short>((entry.wantRead ? POLLIN : 0) |
                                     (entry.wantWrite ? POLLOUT : 0) |
                                     (entry.wantEnd ? POLLRDHUP : 0));
    // A descriptor nothing is wanted of is left out, its hang-up too.
    if (item.events == 0) item.fd = -1;
    polled.push_back(item);
  }
  int n = poll(polled.data(), polled.size(), timeoutMs);
  // A signal that cuts the wait short counts as success with no flag set, so the caller just goes
  // round again.
  if (n < 0) return errno == EINTR ? 0 : errno;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    short got = polled[i].revents;
    bool broken = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    entries[i].readable = entries[i].wantRead && ((got & POLLIN) || broken);
    entries[i].writable = entries[i].wantWrite && ((got & POLLOUT) || broken);
    entries[i].ended = entries[i].wantEnd && ((got & POLLRDHUP) || broken);
  }
  return 0;
}

ReadOutcome ReadNow(int fd, std::string& into, std::size_t limit) {
  char buffer[65536];
  if (limit > sizeof buffer) limit = sizeof buffer;
  // A read of 0 bytes returns 0, which would pass for the end below.
  if (limit == 0) return ReadOutcome::kNothingYet;
  ssize_t n;
  do {
    n = read(fd, buffer, limit);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return ReadOutcome::kBytes;
  }
  if (n == 0) return ReadOutcome::kEnd;
  return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::kNothingYet
                                                 : ReadOutcome::kFailed;
}

int WriteNow(int fd, std::string& bytes) {
  std::size_t taken = 0;
  // Goes on until all is written or the descriptor is full: of 10 bytes with 6 taken, the last 4
  // remain.
  while (taken < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + taken, bytes.size() - taken);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      int error = errno;
      bytes.erase(0, taken);
      return error;
    }
    taken += static_cast<std::size_t>(n);
  }
  bytes.erase(0, taken);
  return 0;
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
