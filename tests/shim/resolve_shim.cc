// Preloaded into korva-bridge by its tests (LD_PRELOAD): the name that
// KORVA_SHIM_TWO_ADDRESSES holds resolves to ::1 and then 127.0.0.1, as
// "localhost" does on many systems, whatever this one's hosts file says.
// C library calls alone, so that it brings no second C++ runtime.

#include <dlfcn.h>
#include <netdb.h>

#include <cstdlib>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service,
                           const addrinfo* hints, addrinfo** found) {
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  const char* name = std::getenv("KORVA_SHIM_TWO_ADDRESSES");
  if (name == nullptr || node == nullptr || std::strcmp(node, name) != 0)
    return real(node, service, hints, found);
  addrinfo numeric = {};
  numeric.ai_flags = AI_NUMERICHOST;
  numeric.ai_socktype = hints != nullptr ? hints->ai_socktype : 0;
  addrinfo *six = nullptr, *four = nullptr;
  int status = real("::1", service, &numeric, &six);
  if (status != 0) return status;
  status = real("127.0.0.1", service, &numeric, &four);
  if (status != 0) {
    freeaddrinfo(six);
    return status;
  }
  addrinfo* last = six;
  while (last->ai_next != nullptr) last = last->ai_next;
  last->ai_next = four;
  *found = six;
  return 0;
}
