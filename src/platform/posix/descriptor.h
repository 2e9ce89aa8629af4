// The one loop that hands bytes to a descriptor: standard output, bulletins,
// the screen capture, the console view and standard error all go through it.
#pragma once

#include <cstddef>

// What a write does when a non-blocking descriptor is full (EAGAIN).
enum class WhenFull {
  kWait,  // waits with poll() until it takes more
  kStop,  // ends the call with what was taken so far, for a reader that
          // must never hold up the run (or a signal handler)
};

// Writes `bytes` to `fd`, going on after a short write and after EINTR, and
// sets `written` to the number of bytes taken. Returns 0 (also when kStop
// met a full descriptor) or the errno value of the failed write: ENOSPC for
// a write that takes no byte, EAGAIN for a descriptor that answers EAGAIN
// while poll() calls it ready, for 2 s without progress (a FUSE file, a
// broken driver), so that a run never spins. Writing zero bytes makes no
// call. Async-signal-safe.
int WriteDescriptor(int fd, const char* bytes, std::size_t size,
                    WhenFull whenFull, std::size_t& written);

// The same with kWait, when only the outcome matters.
inline int WriteDescriptor(int fd, const char* bytes, std::size_t size) {
  std::size_t written = 0;
  return WriteDescriptor(fd, bytes, size, WhenFull::kWait, written);
}
