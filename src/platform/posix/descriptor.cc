#include "platform/posix/descriptor.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// How long a descriptor may answer EAGAIN while poll() calls it ready.
constexpr long kMostSpinMs = 2000;

long NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// True when `fd` takes bytes again (or has failed, which the next write
// shows); false when poll() says it can take some now although the last
// write said it could not.
bool WaitUntilWritable(int fd) {
  struct pollfd entry = {};
  entry.fd = fd;
  entry.events = POLLOUT;
  int n;
  while ((n = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  if (n != 0) return false;
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
  return true;
}

// A breath between two tries at a descriptor that is ready and takes
// nothing, so that the bounded tries do not take a whole core.
void Pause() {
  struct timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int WriteDescriptor(int fd, const char* bytes, std::size_t size,
                    WhenFull whenFull, std::size_t& written) {
  std::size_t done = 0;
  int result = 0;
  long spinSince = -1;  // the first ready-but-full answer since progress
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      spinSince = -1;
      continue;
    }
    // Nothing taken and no error: the file can grow no further.
    if (n == 0) {
      result = ENOSPC;
      break;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) {
      result = err;
      break;
    }
    if (whenFull == WhenFull::kStop) break;
    if (WaitUntilWritable(fd)) {
      spinSince = -1;
      continue;
    }
    long now = NowMs();
    if (spinSince < 0) spinSince = now;
    if (now - spinSince >= kMostSpinMs) {
      result = EAGAIN;
      break;
    }
    Pause();
  }
  written = done;
  return result;
}
