// The one loop that hands bytes to a descriptor: standard output, bulletins,
// the screen capture and standard error all go through it.
#pragma once

#include <cstddef>

// Writes all of `bytes` to `fd`. Goes on after a short write and after EINTR,
// and when a non-blocking descriptor is full (EAGAIN) waits with poll() until
// it takes more. Returns 0, or the DOS error number of the failed write; a
// write that takes no byte counts as a disk write error (101). Writing zero
// bytes makes no call. Async-signal-safe.
int WriteDescriptor(int fd, const char* bytes, std::size_t size);

// Writes what `fd` takes without waiting, for a reader that must never hold
// up the run: `fd` should be non-blocking (O_NONBLOCK), and a full descriptor
// ends the call with `written` < `size` and 0 returned. Goes on after a short
// write and after EINTR. Returns 0 or the DOS error number of a real failure.
// Async-signal-safe.
int WriteDescriptorNow(int fd, const char* bytes, std::size_t size,
                       std::size_t& written);
