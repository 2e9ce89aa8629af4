// Preloaded into korva-bridge by its tests (LD_PRELOAD): every connection
// it accepts gets the send buffer KORVA_SHIM_SEND_BUFFER names (bytes), so
// that a caller who reads nothing fills it at once and the bridge's own
// buffer holds the rest, whatever the system's buffer tuning.
// C library calls alone, so that it brings no second C++ runtime.

#include <dlfcn.h>
#include <sys/socket.h>

#include <cstdlib>

extern "C" int accept4(int fd, sockaddr* address, socklen_t* size, int flags) {
  using Real = int (*)(int, sockaddr*, socklen_t*, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "accept4"));
  int accepted = real(fd, address, size, flags);
  const char* bytes = std::getenv("KORVA_SHIM_SEND_BUFFER");
  if (accepted >= 0 && bytes != nullptr) {
    int buffer = std::atoi(bytes);
    setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  }
  return accepted;
}
