// Preloaded into korva by the tests (LD_PRELOAD) to act out file systems
// that cannot exchange two names or make links, and renames that fail:
//   KORVA_SHIM_NO_EXCHANGE  renameat2 with RENAME_EXCHANGE fails (EINVAL)
//   KORVA_SHIM_NO_LINK      link and linkat fail (EPERM)
//   KORVA_SHIM_FAIL_RENAMES the calls of rename to fail (EIO), counted from
//                           1, as a comma-separated list such as "2,3"
//                           (renameat, in a folder held open, counts too)
//   KORVA_SHIM_FAIL_UNLINKS the calls of unlink (or unlinkat) to fail (EIO),
//                           likewise
//   KORVA_SHIM_FAIL_FSYNCS  the calls of fsync to fail (EIO), likewise, as a
//                           disk that loses what was written does
//   KORVA_SHIM_STALL_RENAMES the calls of rename to wait before they run,
//                           likewise, until the test has looked: each writes
//   KORVA_SHIM_STALL_FIFO   the call's number as one byte to this FIFO,
//                           then reads the FIFO of the same name plus ".go"
//                           to its end (the test opens it and closes it)
//   KORVA_SHIM_EAGAIN_WRITES write answers EAGAIN for ever on standard
//                           output ("stdout") or on every regular file past
//                           descriptor 2 ("files"), while poll calls it ready
//   KORVA_SHIM_OPEN_LOG     a file that gets the name of every open with
//                           O_NOCTTY (the opens that could reach a device),
//                           one a line, as the call gave it
//   KORVA_SHIM_FAIL_READDIR every folder listing fails at its first entry
//                           (EIO), as a failing disk or network folder does
//   KORVA_SHIM_REVERSE_READDIR every folder listing comes in the reverse of
//                           the file system's order, so that a test sees
//                           both orders of two names
//   KORVA_SHIM_SWAP_AT      a path a root run checks and then opens: once
//   KORVA_SHIM_SWAP_IN      the run has looked at it (an O_PATH open of it,
//                           as the check makes), the first other open of it
//                           or of anything in it first renames the entry
//                           KORVA_SHIM_SWAP_IN over it, as another user
//                           getting in between the check and the open would
//   KORVA_SHIM_SWAP_AFTER   that many such opens first go through unswapped
//   KORVA_SHIM_SWAP_AT_ONCE for a run that checks nothing: the first open
//                           of it swaps
//                           An open that would wait for ever on a FIFO
//                           swapped in (no O_NONBLOCK, not O_RDWR) ends the
//                           run at once, status 125, with a line saying so,
//                           rather than when the test stops waiting
//   KORVA_SHIM_PLANT_LINK   the first file made under a name that starts
//                           with ".korva-" finds the name taken by a link of
//                           uid 65534 to this path, as another user who
//                           guessed the name in a sticky folder would make
// Plain and 64-bit names are each interposed under their own name, so the
// headers must not turn one into the other as the build's large-file
// setting asks.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int renameCalls = 0;
int unlinkCalls = 0;
int fsyncCalls = 0;

// True when `call` is in the comma-separated list of setting `name`.
bool Chosen(const char* name, int call) {
  const char* list = getenv(name);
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

void LogOpen(const char* path, int flags) {
  const char* log = getenv("KORVA_SHIM_OPEN_LOG");
  if (log == nullptr || (flags & O_NOCTTY) == 0) return;
  using Open = int (*)(const char*, int, ...);
  int fd =
      Next<Open>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write a line, so that lines of two processes never mix.
  char line[4096];
  size_t size = strnlen(path, sizeof line - 1);
  memcpy(line, path, size);
  line[size++] = '\n';
  (void)!write(fd, line, size);
  close(fd);
}

bool swapLooked = false;
bool swapDone = false;
bool swappedFifo = false;
int swapPassed = 0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 1 when the open of `path` in `dir` reaches the entry `at` itself, 2 when
// it reaches into it (a folder), else 0.
int Reaches(int dir, const char* path, const char* at) {
  size_t size = strlen(at);
  if (dir == AT_FDCWD || path[0] == '/') {
    if (strcmp(path, at) == 0) return 1;
    return strncmp(path, at, size) == 0 && path[size] == '/' ? 2 : 0;
  }
  struct stat folder;
  struct stat seen;
  if (fstat(dir, &folder) != 0) return 0;
  if (stat(at, &seen) == 0 && SameFile(folder, seen)) return 2;
  const char* slash = strrchr(at, '/');
  if (slash == nullptr || strcmp(path, slash + 1) != 0) return 0;
  char parent[4096];
  snprintf(parent, sizeof parent, "%.*s", static_cast<int>(slash - at), at);
  return stat(parent[0] != '\0' ? parent : "/", &seen) == 0 &&
                 SameFile(folder, seen)
             ? 1
             : 0;
}

// An open of the FIFO swapped in that would wait for its other end for
// ever ends the run at once, with a line the test sees.
void RefuseWaitOnFifo(int reach, int flags) {
  if (!swappedFifo || reach != 1 || (flags & (O_PATH | O_NONBLOCK)) != 0 ||
      (flags & O_ACCMODE) == O_RDWR) {
    return;
  }
  static const char kLine[] =
      "korva shim: an open of the FIFO swapped in would wait for ever\n";
  (void)!write(2, kLine, sizeof kLine - 1);
  _exit(125);
}

void SwapAtOpen(int dir, const char* path, int flags) {
  const char* at = getenv("KORVA_SHIM_SWAP_AT");
  const char* in = getenv("KORVA_SHIM_SWAP_IN");
  if (at == nullptr || in == nullptr) return;
  int saved = errno;
  int reach = Reaches(dir, path, at);
  if (swapDone) {
    RefuseWaitOnFifo(reach, flags);
  } else if ((flags & O_PATH) != 0) {
    if (reach == 1) swapLooked = true;
  } else if (reach != 0 &&
             (swapLooked || getenv("KORVA_SHIM_SWAP_AT_ONCE") != nullptr)) {
    const char* after = getenv("KORVA_SHIM_SWAP_AFTER");
    if (after == nullptr || swapPassed++ >= atoi(after)) {
      swapDone = true;
      struct stat swapped;
      swappedFifo = lstat(in, &swapped) == 0 && S_ISFIFO(swapped.st_mode);
      Next<int (*)(const char*, const char*)>("rename")(in, at);
      RefuseWaitOnFifo(reach, flags);
    }
  }
  errno = saved;
}

bool planted = false;

void PlantLink(int dir, const char* path, int flags) {
  const char* target = getenv("KORVA_SHIM_PLANT_LINK");
  if (target == nullptr || planted || (flags & O_CREAT) == 0) return;
  const char* slash = strrchr(path, '/');
  if (strncmp(slash != nullptr ? slash + 1 : path, ".korva-", 7) != 0) return;
  planted = true;
  int saved = errno;
  if (symlinkat(target, dir, path) == 0) {
    fchownat(dir, path, 65534, 65534, AT_SYMLINK_NOFOLLOW);
  }
  errno = saved;
}

mode_t ModeOf(int flags, va_list modes) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(modes, mode_t) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = ModeOf(flags, modes);
  va_end(modes);
  LogOpen(path, flags);
  SwapAtOpen(AT_FDCWD, path, flags);
  PlantLink(AT_FDCWD, path, flags);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = ModeOf(flags, modes);
  va_end(modes);
  LogOpen(path, flags);
  SwapAtOpen(AT_FDCWD, path, flags);
  PlantLink(AT_FDCWD, path, flags);
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = ModeOf(flags, modes);
  va_end(modes);
  LogOpen(path, flags);
  SwapAtOpen(dir, path, flags);
  PlantLink(dir, path, flags);
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags,
                                                             mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = ModeOf(flags, modes);
  va_end(modes);
  LogOpen(path, flags);
  SwapAtOpen(dir, path, flags);
  PlantLink(dir, path, flags);
  return Next<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags,
                                                               mode);
}

namespace {

// Says that rename `call` stands still, then waits until the test has
// looked at the names and lets it go on.
void Stall(int call) {
  const char* fifo = getenv("KORVA_SHIM_STALL_FIFO");
  if (fifo == nullptr) return;
  int saved = errno;
  char go[4096];
  snprintf(go, sizeof go, "%s.go", fifo);
  int fd = open(fifo, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    char byte = static_cast<char>(call);
    (void)!write(fd, &byte, 1);
    close(fd);
  }
  fd = open(go, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char byte;
    while (read(fd, &byte, 1) > 0 || errno == EINTR) {
    }
    close(fd);
  }
  errno = saved;
}

// A rename or unlink in a folder a root run holds open (renameat,
// unlinkat) counts as one by path.
bool RenameFails() {
  ++renameCalls;
  if (Chosen("KORVA_SHIM_STALL_RENAMES", renameCalls)) Stall(renameCalls);
  if (Chosen("KORVA_SHIM_FAIL_RENAMES", renameCalls)) {
    errno = EIO;
    return true;
  }
  return false;
}

bool UnlinkFails() {
  if (Chosen("KORVA_SHIM_FAIL_UNLINKS", ++unlinkCalls)) {
    errno = EIO;
    return true;
  }
  return false;
}

bool LinkFails() {
  if (getenv("KORVA_SHIM_NO_LINK")) {
    errno = EPERM;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  if (RenameFails()) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir,
                        const char* to) {
  if (RenameFails()) return -1;
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(
      fromDir, from, toDir, to);
}

extern "C" int unlink(const char* path) {
  if (UnlinkFails()) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
  if (UnlinkFails()) return -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

extern "C" int fsync(int fd) {
  if (Chosen("KORVA_SHIM_FAIL_FSYNCS", ++fsyncCalls)) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(int)>("fsync")(fd);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (const char* which = getenv("KORVA_SHIM_EAGAIN_WRITES")) {
    struct stat info;
    bool chosen =
        strcmp(which, "stdout") == 0
            ? fd == 1
            : fd > 2 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (chosen) {
      errno = EAGAIN;
      return -1;
    }
  }
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size);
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
  if (LinkFails()) return -1;
  return Next<int (*)(const char*, const char*)>("link")(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to,
                      int flags) {
  if (LinkFails()) return -1;
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(
      fromDir, from, toDir, to, flags);
}

namespace {

// The listing being handed back reversed: its folder and its entries, each
// copied whole (one listing at a time, as korva reads them).
void* reversedDir = nullptr;
int reversedLeft = 0;
alignas(dirent64) unsigned char reversed[256][sizeof(dirent64)];

template <typename Entry>
void* ReadFolder(const char* name, void* dir) {
  if (getenv("KORVA_SHIM_FAIL_READDIR")) {
    errno = EIO;
    return nullptr;
  }
  auto next = Next<void* (*)(void*)>(name);
  if (!getenv("KORVA_SHIM_REVERSE_READDIR")) return next(dir);
  if (dir != reversedDir) {
    reversedDir = dir;
    reversedLeft = 0;
    while (const auto* entry = static_cast<const Entry*>(next(dir))) {
      if (reversedLeft == 256) abort();
      memset(reversed[reversedLeft], 0, sizeof reversed[0]);
      memcpy(reversed[reversedLeft++], entry,
             entry->d_reclen < sizeof(Entry) ? entry->d_reclen : sizeof(Entry));
    }
  }
  if (reversedLeft == 0) {
    reversedDir = nullptr;  // the next listing, even of a folder at the
    return nullptr;         // same address, starts anew
  }
  return reversed[--reversedLeft];
}

}  // namespace

// Both names: a 32-bit program built with 64-bit off_t calls readdir64.
extern "C" dirent* readdir(DIR* dir) {
  return static_cast<dirent*>(ReadFolder<dirent>("readdir", dir));
}
extern "C" dirent64* readdir64(DIR* dir) {
  return static_cast<dirent64*>(ReadFolder<dirent64>("readdir64", dir));
}
