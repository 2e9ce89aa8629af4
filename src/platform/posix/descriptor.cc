#include "platform/posix/descriptor.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_error.h"

namespace {

// Waits until `fd` takes bytes again; a descriptor that failed shows it on
// the next write.
void WaitUntilWritable(int fd) {
  struct pollfd entry = {};
  entry.fd = fd;
  entry.events = POLLOUT;
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int WriteDescriptor(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUntilWritable(fd);
        continue;
      }
      return DosErrorOf(errno, IoKind::kWrite);
    }
    // Nothing taken and no error: the file can grow no further. errno says
    // so for the reason shown on standard error.
    if (n == 0) {
      errno = ENOSPC;
      return 101;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteDescriptorNow(int fd, const char* bytes, std::size_t size,
                       std::size_t& written) {
  written = 0;
  while (written < size) {
    ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return DosErrorOf(errno, IoKind::kWrite);
    }
    if (n == 0) {
      errno = ENOSPC;
      return 101;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}
