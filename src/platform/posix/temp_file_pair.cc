// Replacing two host files T1, T2 by temporary files t1, t2 made beside
// them (temp_file.cc), the first one's earlier file kept under a second
// name until the second is in place:
//
//   step                               names that exist
//   a PlaceFirstByExchange:            T1 (new), t1 (earlier), t2
//     exchange t1 and T1 (a T1 that
//     does not exist: rename t1 to T1) T1 (new), t2
//   or, where names cannot be exchanged (FUSE, NFS, CIFS, FAT):
//   a1 KeepFirstAside: link T1 to k1,  T1 (earlier), k1 (earlier), t1, t2
//      or where links fail copy it
//   a2 PlaceFirstAside:                T1 (new), k1 (earlier), t2
//      rename t1 to T1
//   b PlaceSecond: rename t2 to T2     T1 (new), T2 (new), t1 or k1 (earlier)
//   c DropEarlierFirst:                T1 (new), T2 (new)
//     remove t1 or k1
//   d sync the folders
//
// Steps a to c run with the signals of platform/posix/signals.h held, so a
// handler sees the pair only before step a (t1 and t2 registered: both
// removed) or after step c (nothing registered; after a failure, what it
// left registered: t2, and t1 too when step a moved nothing); the folder
// sync runs with signals released, the names already final. SIGKILL or a
// crash of the machine can stop it anywhere and leaves the names of that
// row. T1 never stands empty: the exchange, the link or the copy holds the
// earlier file under a second name before anything moves over T1.
//
// When b fails, PutFirstBack renames the earlier T1 (t1 or k1) over the
// new one, or removes the new T1 where none was there before; t2 stays
// registered for the discard. When a2 fails, k1 is removed. What cannot be
// put back or removed stays, taken out of the registry, and one line names
// it before the signals are released (a signal held meanwhile ends the run
// the moment they are). No step removes an earlier file before its replacement
// is in place, and nothing removes a file this process did not make (O_EXCL).

#include "platform/posix/temp_file_pair.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/descriptor.h"
#include "platform/posix/error_line.h"
#include "platform/posix/host_path.h"
#include "platform/posix/replace_rules.h"
#include "platform/posix/signals.h"
#include "platform/posix/who_refused.h"

namespace {

constexpr char kKeptSuffix[] = ".old";

// The pair's names and where the first target's earlier file waits: each
// file's names in its folder (the folder a root run checked, else the
// current one, the names then host paths), and t1 and T1 as host paths for
// the lines.
struct Pair {
  int folder1;
  const char* t1;
  const char* target1;
  int folder2;
  const char* t2;
  const char* target2;
  std::string k1;                 // t1 + ".old"
  const char* earlier = nullptr;  // t1 or k1 once it holds the earlier T1
  const char* t1Path;
  const char* target1Path;
  std::string k1Path;
};

bool ExchangeUnsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

void SyncFolder(int held, const std::string& folder) {
  int dir = held != AT_FDCWD
                ? openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// The host path of `name`, one of the first file's names, for a line.
std::string PathOf(const Pair& pair, const char* name) {
  if (name == pair.t1) return pair.t1Path;
  if (name == pair.target1) return pair.target1Path;
  return pair.k1Path;
}

// Removes `name`, a file the pair made in the first file's folder; when it
// stays, `outcome` names it.
void RemoveMade(const Pair& pair, const char* name, bool earlier,
                PairOutcome& outcome) {
  if (unlinkat(pair.folder1, name, 0) == 0 || errno == ENOENT) return;
  outcome.left = {PathOf(pair, name), earlier, false, errno};
}

// Copies the bytes, times, owner and mode of regular file `from` to a new
// file `to`, both in the first file's folder, or a symbolic link as a link.
// Returns 0 or the errno value; ENOENT when `from` does not exist. A partial
// copy is removed.
int CopyAside(const Pair& pair, const char* from, const char* to,
              PairOutcome& outcome) {
  int folder = pair.folder1;
  struct stat info;
  if (fstatat(folder, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    char link[PATH_MAX];
    ssize_t n = readlinkat(folder, from, link, sizeof link - 1);
    if (n < 0) return errno;
    link[n] = '\0';
    return symlinkat(link, folder, to) == 0 ? 0 : errno;
  }
  // A bulletin is a regular file; anything else is not copied by reading.
  if (!S_ISREG(info.st_mode)) return EOPNOTSUPP;
  // Never blocking, never through a link: a FIFO or a link may have taken
  // the name since it was looked at, and then it is not copied.
  int in = openat(folder, from,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  bool link = in < 0 && errno == ELOOP &&
              fstatat(folder, from, &opened, AT_SYMLINK_NOFOLLOW) == 0;
  if (in < 0 && !link) return errno;
  if (link || fstat(in, &opened) != 0 || opened.st_dev != info.st_dev ||
      opened.st_ino != info.st_ino) {
    if (in >= 0) close(in);
    outcome.refused = ShownName(PathOf(pair, from));
    if (opened.st_uid != 0 && opened.st_uid != info.st_uid) {
      outcome.refused += " belongs to " + UserName(opened.st_uid);
      if (!link) outcome.refused += ": run korva as that user";
    } else {
      outcome.refused += " was replaced while it was opened";
    }
    return EACCES;
  }
  int out = openat(folder, to,
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    close(in);
    return err;
  }
  int err = 0;
  char block[64 * 1024];
  for (ssize_t n; err == 0 && (n = read(in, block, sizeof block)) != 0;) {
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    err = WriteDescriptor(out, block, static_cast<std::size_t>(n));
  }
  if (err == 0) {
    KeepOwnerAndModeOf(out, info);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(out, times);
    if (fsync(out) != 0 && errno != EINVAL) err = errno;
  }
  if (close(out) != 0 && err == 0 && errno != EINTR) err = errno;
  close(in);
  if (err != 0) RemoveMade(pair, to, true, outcome);
  return err;
}

// Step a. Returns 0 with the new first file in place, -1 where names cannot
// be exchanged, or the errno value (nothing changed in both cases).
int PlaceFirstByExchange(Pair& pair) {
  if (renameat2(pair.folder1, pair.t1, pair.folder1, pair.target1,
                RENAME_EXCHANGE) == 0) {
    pair.earlier = pair.t1;
    return 0;
  }
  if (errno == ENOENT) {
    return renameat(pair.folder1, pair.t1, pair.folder1, pair.target1) == 0
               ? 0
               : errno;
  }
  return ExchangeUnsupported(errno) ? -1 : errno;
}

// Step a1: the earlier T1 under k1 as well, by a link or a copy; nothing
// to keep when there is no T1.
int KeepFirstAside(Pair& pair, PairOutcome& outcome) {
  const char* k1 = pair.k1.c_str();
  struct stat info;
  if (linkat(pair.folder1, pair.target1, pair.folder1, k1, 0) == 0) {
    pair.earlier = k1;
    return 0;
  }
  if (errno == ENOENT) return 0;
  // k1 is t1's own name plus a suffix: what stands there is not ours.
  if (errno == EEXIST ||
      fstatat(pair.folder1, k1, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return EEXIST;
  }
  int err = CopyAside(pair, pair.target1, k1, outcome);
  if (err == ENOENT) return 0;
  if (err == 0) pair.earlier = k1;
  return err;
}

// Step a2: the new first file over T1; k1 goes again when it cannot.
int PlaceFirstAside(Pair& pair, PairOutcome& outcome) {
  if (renameat(pair.folder1, pair.t1, pair.folder1, pair.target1) == 0) {
    return 0;
  }
  int err = errno;
  if (pair.earlier != nullptr) RemoveMade(pair, pair.earlier, true, outcome);
  pair.earlier = nullptr;
  return err;
}

// After a failed step b: T1 leads to its earlier file again, or to none.
void PutFirstBack(const Pair& pair, PairOutcome& outcome) {
  if (pair.earlier == nullptr) {
    RemoveMade(pair, pair.target1, false, outcome);
  } else if (renameat(pair.folder1, pair.earlier, pair.folder1, pair.target1) !=
             0) {
    outcome.left = {PathOf(pair, pair.earlier), true, true, errno};
  }
}

// One line for what stays, written at once: the signals are held.
void NameLeftover(const Pair& pair, std::string_view firstName,
                  const PairLeftover& left) {
  if (left.path.empty()) return;
  // strerrordesc_np reads a fixed table, as the registry's lines do.
  const char* why = strerrordesc_np(left.error);
  if (why == nullptr) why = "unknown error";
  if (!left.earlier) {
    WriteErrorLineNow({"the new ", firstName, " (", left.path,
                       ") could not be removed: ", why});
  } else {
    WriteErrorLineNow({"the earlier ", firstName, " (", pair.target1Path,
                       ") could not be ", left.putBack ? "put back" : "removed",
                       " and is kept as ", left.path, ": ", why});
  }
}

// Step b; when T2 cannot take the second file, PutFirstBack.
int PlaceSecond(const Pair& pair, PairOutcome& outcome) {
  if (renameat(pair.folder2, pair.t2, pair.folder2, pair.target2) == 0) {
    return 0;
  }
  int err = errno;
  outcome.second = true;
  PutFirstBack(pair, outcome);
  return err;
}

// Step c: both new files are in place, so the earlier first one goes.
void DropEarlierFirst(const Pair& pair, PairOutcome& outcome) {
  if (pair.earlier != nullptr) RemoveMade(pair, pair.earlier, true, outcome);
}

}  // namespace

int MoveTempFilePairIntoPlace(TempFile& first, TempFile& second,
                              std::string_view firstName,
                              PairOutcome& outcome) {
  outcome = PairOutcome();
  if (first.slot < 0 || second.slot < 0) return outcome.error = EBADF;
  Pair pair{TempFileFolder(first),
            TempFileEntry(first),
            TempFileTargetEntry(first),
            TempFileFolder(second),
            TempFileEntry(second),
            TempFileTargetEntry(second),
            std::string(TempFileEntry(first)) + kKeptSuffix,
            nullptr,
            TempFileName(first),
            TempFileTarget(first),
            std::string(TempFileName(first)) + kKeptSuffix};
  const std::string firstFolder = FolderOf(pair.target1Path);
  const std::string secondFolder = FolderOf(TempFileTarget(second));

  SignalHold hold;
  HoldSignals(hold);
  int err = PlaceFirstByExchange(pair);
  if (err < 0) {
    err = KeepFirstAside(pair, outcome);
    if (err == 0) err = PlaceFirstAside(pair, outcome);
  }
  if (err == 0) {
    // t1's name is gone or holds the earlier file: no longer the run's.
    ForgetTempFile(first);
    err = PlaceSecond(pair, outcome);
    if (err == 0) {
      ForgetTempFile(second);
      DropEarlierFirst(pair, outcome);
    }
  }
  NameLeftover(pair, firstName, outcome.left);
  ReleaseSignals(hold);
  outcome.error = err;
  if (err != 0) return err;
  // The new names last only once the folders themselves are on disk.
  SyncFolder(pair.folder1, firstFolder);
  if (secondFolder != firstFolder) SyncFolder(pair.folder2, secondFolder);
  return 0;
}
