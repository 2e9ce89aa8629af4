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
#include <sys/random.h>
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
// With a checked folder, the file is renamed and removed by its name there.
struct TempSlot {
  char path[PATH_MAX];
  char target[PATH_MAX];
  int folder = AT_FDCWD;
  char name[NAME_MAX + 1];
  char targetName[NAME_MAX + 1];
};

TempSlot slots[kSlots];
// Apart from the paths, so that looking for a free slot touches one page,
// and a run only the pages of the slots it uses.
volatile sig_atomic_t live[kSlots];

const char* EntryOf(const TempSlot& slot) {
  return slot.folder == AT_FDCWD ? slot.path : slot.name;
}

const char* TargetEntryOf(const TempSlot& slot) {
  return slot.folder == AT_FDCWD ? slot.target : slot.targetName;
}

// Makes a new file of a name that `pattern` ends in six X for, in `folder`
// held open, as mkostemp does by path.
int CreateThere(int folder, char* pattern) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char* letters = pattern + std::strlen(pattern) - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
      for (unsigned char& byte : random) {
        byte = static_cast<unsigned char>(byte + attempt * 37 + getpid());
      }
    }
    for (int i = 0; i < 6; ++i) letters[i] = kLetters[random[i] % 62];
    int fd = openat(folder, pattern,
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Removes the registered file of `slot`; one line names it when it stays.
void Remove(int slot) {
  live[slot] = 0;
  if (unlinkat(slots[slot].folder, EntryOf(slots[slot]), 0) == 0 ||
      errno == ENOENT) {
    return;
  }
  // strerrordesc_np reads a fixed table: safe in a signal handler, where
  // strerror is not.
  const char* why = strerrordesc_np(errno);
  WriteErrorLineNow(
      {"the temporary file ", slots[slot].path, " (for ", slots[slot].target,
       ") could not be removed: ", why != nullptr ? why : "unknown error"});
}

}  // namespace

int CreateTempFile(std::string_view target, const CheckedWay& way,
                   TempFile& file) {
  std::string pattern = FolderOf(target) + "/" + kPattern;
  bool checked = way.nameFolder >= 0;
  if (target.size() >= PATH_MAX || pattern.size() + kSuffixRoom >= PATH_MAX ||
      way.name.size() > NAME_MAX) {
    return ENAMETOOLONG;
  }
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    if (!live[i]) slot = i;
  }
  if (slot < 0) return EMFILE;
  int folder = AT_FDCWD;
  if (checked) {
    folder = fcntl(way.nameFolder, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return errno;
  }

  // Registered in the same held stretch as it is made, so that no signal
  // finds a file that the registry does not know.
  SignalHold hold;
  HoldSignals(hold);
  TempSlot& entry = slots[slot];
  std::memcpy(entry.path, pattern.c_str(), pattern.size() + 1);
  std::memcpy(entry.target, target.data(), target.size());
  entry.target[target.size()] = '\0';
  // The slot was free: no handler reads its folder.
  if (entry.folder != AT_FDCWD) close(entry.folder);
  entry.folder = folder;
  int fd;
  if (checked) {
    std::memcpy(entry.name, kPattern, sizeof kPattern);
    std::memcpy(entry.targetName, way.name.c_str(), way.name.size() + 1);
    fd = CreateThere(folder, entry.name);
    std::memcpy(entry.path + pattern.size() - 6,
                entry.name + sizeof kPattern - 7, 6);
  } else {
    fd = mkostemp(entry.path, O_CLOEXEC);
  }
  int err = errno;
  if (fd >= 0) live[slot] = 1;
  ReleaseSignals(hold);
  if (fd < 0) return err;

  file.fd = fd;
  file.slot = slot;
  return 0;
}

const char* TempFileName(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].path : "";
}

const char* TempFileTarget(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].target : "";
}

int TempFileFolder(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].folder : AT_FDCWD;
}

const char* TempFileEntry(const TempFile& file) {
  return file.slot >= 0 ? EntryOf(slots[file.slot]) : "";
}

const char* TempFileTargetEntry(const TempFile& file) {
  return file.slot >= 0 ? TargetEntryOf(slots[file.slot]) : "";
}

void StartFlushingTempFile(const TempFile& file) {
  sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int CloseTempFile(TempFile& file) {
  int err = 0;
  // EINVAL: a file that cannot be synced (a pipe, some FUSE mounts).
  if (fsync(file.fd) != 0 && errno != EINVAL) err = errno;
  if (close(file.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  file.fd = -1;
  return err;
}

int MoveTempFileIntoPlace(TempFile& file) {
  if (file.slot < 0) return EBADF;
  TempSlot& entry = slots[file.slot];
  if (renameat(entry.folder, EntryOf(entry), entry.folder,
               TargetEntryOf(entry)) != 0) {
    return errno;
  }
  ForgetTempFile(file);
  return 0;
}

void ForgetTempFile(TempFile& file) {
  if (file.slot >= 0) live[file.slot] = 0;
  file.slot = -1;
}

void DiscardTempFile(TempFile& file) {
  if (file.slot >= 0 && live[file.slot]) Remove(file.slot);
  file.slot = -1;
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

void DiscardTempFiles() {
  for (int i = 0; i < kSlots; ++i) {
    if (live[i]) Remove(i);
  }
}
