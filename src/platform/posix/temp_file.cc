// Replacing a host file T by a temporary file t made beside it:
//
//   step                         names that exist        a signal here leaves
//   0 CreateTempFile             T (earlier), t (empty)  T; the handler
//                                                        removes t
//   1 writing, CloseTempFile     T, t (growing)          T; t removed
//   2 MoveTempFileIntoPlace      T (new)                 T (new)
//
// Two files replaced together are temp_file_pair.cc's. A file the discard
// cannot remove stays, and one line names it: the registry writes it
// itself, as the discard may run in a signal handler.

#include "platform/posix/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/posix/error_line.h"
#include "platform/posix/host_path.h"
#include "platform/posix/signals.h"

namespace {

constexpr int kSlots = 8;
constexpr char kPattern[] = ".korva-XXXXXX";
// Room left after the name for a suffix (the pair's ".old").
constexpr std::size_t kSuffixRoom = 4;

// Read by the signal handlers: plain bytes and flags, nothing allocated.
struct TempSlot {
  char path[PATH_MAX];
  char target[PATH_MAX];
};

TempSlot slots[kSlots];
// Apart from the paths, so that looking for a free slot touches one page,
// and a run only the pages of the slots it uses.
volatile sig_atomic_t live[kSlots];

// Removes the registered file of `slot`; one line names it when it stays.
[[gnu::cold]] void Remove(int slot) {
  live[slot] = 0;
  if (unlink(slots[slot].path) == 0 || errno == ENOENT) return;
  // strerrordesc_np reads a fixed table: safe in a signal handler, where
  // strerror is not.
  const char* why = strerrordesc_np(errno);
  WriteErrorLineNow(
      {"the temporary file ", slots[slot].path, " (for ", slots[slot].target,
       ") could not be removed: ", why != nullptr ? why : "unknown error"});
}

}  // namespace

[[gnu::cold]] int CreateTempFile(std::string_view target, TempFile& file) {
  std::string pattern = FolderOf(target) + "/" + kPattern;
  if (target.size() >= PATH_MAX || pattern.size() + kSuffixRoom >= PATH_MAX) {
    return ENAMETOOLONG;
  }
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    if (!live[i]) slot = i;
  }
  if (slot < 0) return EMFILE;

  // Registered in the same held stretch as it is made, so that no signal
  // finds a file that the registry does not know.
  SignalHold hold;
  HoldSignals(hold);
  TempSlot& entry = slots[slot];
  std::memcpy(entry.path, pattern.c_str(), pattern.size() + 1);
  std::memcpy(entry.target, target.data(), target.size());
  entry.target[target.size()] = '\0';
  int fd = mkostemp(entry.path, O_CLOEXEC);
  int err = errno;
  if (fd >= 0) live[slot] = 1;
  ReleaseSignals(hold);
  if (fd < 0) return err;

  file.fd = fd;
  file.slot = slot;
  return 0;
}

[[gnu::cold]] const char* TempFileName(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].path : "";
}

[[gnu::cold]] const char* TempFileTarget(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].target : "";
}

[[gnu::cold]] void StartFlushingTempFile(const TempFile& file) {
  sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

[[gnu::cold]] int CloseTempFile(TempFile& file) {
  int err = 0;
  // EINVAL: a file that cannot be synced (a pipe, some FUSE mounts).
  if (fsync(file.fd) != 0 && errno != EINVAL) err = errno;
  if (close(file.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  file.fd = -1;
  return err;
}

[[gnu::cold]] int MoveTempFileIntoPlace(TempFile& file) {
  if (file.slot < 0) return EBADF;
  TempSlot& entry = slots[file.slot];
  if (rename(entry.path, entry.target) != 0) return errno;
  ForgetTempFile(file);
  return 0;
}

[[gnu::cold]] void ForgetTempFile(TempFile& file) {
  if (file.slot >= 0) live[file.slot] = 0;
  file.slot = -1;
}

[[gnu::cold]] void DiscardTempFile(TempFile& file) {
  if (file.slot >= 0 && live[file.slot]) Remove(file.slot);
  file.slot = -1;
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

[[gnu::cold]] void DiscardTempFiles() {
  for (int i = 0; i < kSlots; ++i) {
    if (live[i]) Remove(i);
  }
}
