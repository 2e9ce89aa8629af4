// Replacing a host file T by a temporary file t made beside it:
//
//   step                         names that exist        a signal here leaves
//   0 CreateTempFile             T (earlier), t (empty)  T; the handler
//                                                        removes t
//   1 writing, CloseTempFile     T, t (growing)          T; t removed
//   2 MoveTempFileIntoPlace      T (new)                 T (new)
//
// A pair T1, T2 (MoveTempFilePairIntoPlace) runs with the signals of
// platform/posix/signals.h held, so a handler sees it only before step a or
// after step d; SIGKILL or a crash of the machine can stop it anywhere and
// leaves the names of that row:
//
//   a exchange t1 and T1         T1 (new), t1 (earlier), t2
//     or, where names cannot be exchanged (FUSE, NFS, CIFS, FAT):
//     link T1 to k1              T1 (earlier), k1 (earlier), t1, t2
//     (or rename T1 to k1        k1 (earlier), t1, t2)
//     then rename t1 to T1       T1 (new), k1 (earlier), t2
//   b rename t2 to T2            T1 (new), T2 (new), and t1 or k1 (earlier)
//   c remove t1 or k1            T1 (new), T2 (new)
//   d sync the folders
//
// When b fails, the earlier T1 goes back (rename over the new T1) and t2
// stays registered for the discard; a T1 that did not exist is removed
// again. When putting back fails too, the earlier T1 stays under its
// temporary name, taken out of the registry, and the caller names it. No
// step removes an earlier file before its replacement is in place, and the
// discard removes only files this process made (O_EXCL).

#include "platform/posix/temp_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/signals.h"

namespace {

constexpr int kSlots = 8;
constexpr char kPattern[] = ".korva-XXXXXX";
constexpr char kKeptSuffix[] = ".old";

// Read by the signal handlers: plain bytes and flags, nothing allocated.
struct TempSlot {
  char path[PATH_MAX];
  char target[PATH_MAX];
};

TempSlot slots[kSlots];
// Apart from the paths, so that looking for a free slot touches one page,
// and a run only the pages of the slots it uses.
volatile sig_atomic_t live[kSlots];

std::string FolderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void SyncFolder(const std::string& folder) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// Gives the new file what the sysop set on the file the target leads to.
void CopyOwnerAndMode(int fd, const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) != 0) {
    fchmod(fd, CreationMode());
    return;
  }
  if (info.st_uid != geteuid() || info.st_gid != getegid()) {
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
      fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  fchmod(fd, info.st_mode & 07777);
}

bool Unchangeable(const char* path, int flags) {
  int fd = open(path, flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int attributes = 0;
  bool fixed = ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
               (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  close(fd);
  return fixed;
}

bool ExchangeUnsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

int CreateTempFile(std::string_view target, TempFile& file) {
  std::string hostTarget(target);
  std::string pattern = FolderOf(hostTarget) + "/" + kPattern;
  if (hostTarget.size() >= PATH_MAX ||
      pattern.size() + sizeof kKeptSuffix > PATH_MAX) {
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
  std::memcpy(entry.target, hostTarget.c_str(), hostTarget.size() + 1);
  int fd = mkostemp(entry.path, O_CLOEXEC);
  int err = errno;
  if (fd >= 0) live[slot] = 1;
  ReleaseSignals(hold);
  if (fd < 0) return err;

  CopyOwnerAndMode(fd, hostTarget);
  file.fd = fd;
  file.slot = slot;
  return 0;
}

int CheckReplaceable(std::string_view target) {
  std::string path(target);
  struct stat own;
  if (lstat(path.c_str(), &own) != 0) return 0;
  std::string folder = FolderOf(path);
  struct stat where;
  if (stat(folder.c_str(), &where) != 0) return 0;
  uid_t me = geteuid();
  if ((where.st_mode & S_ISVTX) != 0 && me != 0 && own.st_uid != me &&
      where.st_uid != me) {
    return EPERM;
  }
  if (Unchangeable(folder.c_str(), O_DIRECTORY)) return EPERM;
  if (S_ISREG(own.st_mode) && Unchangeable(path.c_str(), O_NOFOLLOW)) {
    return EPERM;
  }
  return 0;
}

const char* TempFilePath(const TempFile& file) {
  return file.slot >= 0 ? slots[file.slot].path : "";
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
  if (rename(entry.path, entry.target) != 0) return errno;
  live[file.slot] = 0;
  file.slot = -1;
  return 0;
}

int MoveTempFilePairIntoPlace(TempFile& first, TempFile& second,
                              PairOutcome& outcome) {
  outcome = PairOutcome();
  if (first.slot < 0 || second.slot < 0) return outcome.error = EBADF;
  TempSlot& one = slots[first.slot];
  TempSlot& two = slots[second.slot];
  std::string kept = std::string(one.path) + kKeptSuffix;

  SignalHold hold;
  HoldSignals(hold);
  // Where the earlier first target waits until the second is in place.
  const char* earlier = nullptr;
  bool linked = false;
  int err = 0;
  if (renameat2(AT_FDCWD, one.path, AT_FDCWD, one.target, RENAME_EXCHANGE) ==
      0) {
    earlier = one.path;
  } else if (errno == ENOENT) {
    if (rename(one.path, one.target) != 0) err = errno;
  } else if (!ExchangeUnsupported(errno)) {
    err = errno;
  } else {
    struct stat info;
    if (link(one.target, kept.c_str()) == 0) {
      linked = true;
      earlier = kept.c_str();
    } else if (errno == ENOENT) {
      // No earlier file.
    } else if (errno == EEXIST || lstat(kept.c_str(), &info) == 0) {
      err = EEXIST;
    } else if (rename(one.target, kept.c_str()) == 0) {
      earlier = kept.c_str();
    } else if (errno != ENOENT) {
      err = errno;
    }
    if (err == 0 && rename(one.path, one.target) != 0) {
      err = errno;
      if (linked) {
        unlink(kept.c_str());
      } else if (earlier != nullptr && rename(kept.c_str(), one.target) != 0) {
        outcome.keptAs = kept;
      }
      earlier = nullptr;
    }
  }
  // Step b: the first is in place (err 0) or nothing has changed.
  bool firstPlaced = err == 0;
  if (firstPlaced && rename(two.path, two.target) != 0) {
    err = errno;
    outcome.second = true;
    if (earlier == nullptr) {
      unlink(one.target);
      live[first.slot] = 0;
    } else if (rename(earlier, one.target) == 0) {
      // Put back; the new first file went with the rename.
      live[first.slot] = 0;
    } else {
      outcome.keptAs = earlier;
      // Still the sysop's earlier file: never discarded.
      live[first.slot] = 0;
    }
  } else if (firstPlaced) {
    if (earlier != nullptr) unlink(earlier);
    live[first.slot] = 0;
    live[second.slot] = 0;
  }
  ReleaseSignals(hold);
  outcome.error = err;
  if (err != 0) {
    if (!live[first.slot]) first.slot = -1;
    return err;
  }
  first.slot = second.slot = -1;
  // The new names last only once the folders themselves are on disk.
  std::string firstFolder = FolderOf(one.target);
  std::string secondFolder = FolderOf(two.target);
  SyncFolder(firstFolder);
  if (secondFolder != firstFolder) SyncFolder(secondFolder);
  return 0;
}

void DiscardTempFile(TempFile& file) {
  if (file.slot >= 0 && live[file.slot]) {
    unlink(slots[file.slot].path);
    live[file.slot] = 0;
  }
  file.slot = -1;
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

void DiscardTempFiles() {
  for (int i = 0; i < kSlots; ++i) {
    if (live[i]) {
      unlink(slots[i].path);
      live[i] = 0;
    }
  }
}
