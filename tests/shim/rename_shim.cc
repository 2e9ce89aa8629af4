// Preloaded into korva by the tests (LD_PRELOAD) to act out file systems
// that cannot exchange two names or make links, and renames that fail:
//   KORVA_SHIM_NO_EXCHANGE  renameat2 with RENAME_EXCHANGE fails (EINVAL)
//   KORVA_SHIM_NO_LINK      link fails (EPERM)
//   KORVA_SHIM_FAIL_RENAMES the calls of rename to fail (EIO), counted from
//                           1, as a comma-separated list such as "2,3"
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

int renameCalls = 0;

bool Chosen(int call) {
  const char* list = getenv("KORVA_SHIM_FAIL_RENAMES");
  if (list == nullptr) return false;
  int number = 0;
  for (const char* at = list;; ++at) {
    if (*at >= '0' && *at <= '9') {
      number = number * 10 + (*at - '0');
      continue;
    }
    if (number == call) return true;
    number = 0;
    if (*at == '\0') return false;
  }
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (Chosen(++renameCalls)) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir,
                         const char* to, unsigned flags) {
  if ((flags & RENAME_EXCHANGE) != 0 && getenv("KORVA_SHIM_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  return Next<int (*)(int, const char*, int, const char*, unsigned)>(
      "renameat2")(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
  if (getenv("KORVA_SHIM_NO_LINK")) {
    errno = EPERM;
    return -1;
  }
  return Next<int (*)(const char*, const char*)>("link")(from, to);
}
