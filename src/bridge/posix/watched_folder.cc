/*
 * Watches one folder through inotify and works on its entries through a descriptor held open on
 * that folder. WatchFolder comes first, since the other calls use its descriptors, and
 * UnwatchFolder gives them up. ReadArrivedNames gives names as they arrive, and ListFolder gives
 * those already there or lost to an overflow. An entry is known by its device and inode:
 * IdentifyEntry or CreateEntry records them, and reading or removing compares them again, so that
 * a file put in its place under the same name is left alone.
 */
#include "bridge/posix/watched_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/posix/error_line.h"
#include "platform/posix/who_refused.h"

namespace {

// The parent folder of `path` and the name `path` has in it; an empty
// parent when there is none to watch.
void SplitPath(std::string_view path, std::string& parent, std::string& name) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/srv/node/" has lost its last slash by now and splits into "/srv" and "node"; a bare "node"
  // has the parent "."; "/" leaves no name and so gets no parent.
  std::size_t slash = path.rfind('/');
  std::string_view up = slash == std::string_view::npos ? "."
                        : slash == 0                    ? "/"
                                                        : path.substr(0, slash);
  std::string_view own =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  name.assign(own.data(), own.size());
  if (own.empty() || own == "." || own == "..")
    parent.clear();
  else
    parent.assign(up.data(), up.size());
}

}  // namespace

int WatchFolder(const std::string& path, WatchedFolder& folder) {
  folder.path = path;
  // Entries are reached through this descriptor, so they stay those of the folder opened here even
  // if `path` later names another one.
  folder.folderFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.folderFd < 0) return errno;
  struct stat status;
  if (fstat(folder.folderFd, &status) == 0) {
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
  }
  folder.watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (folder.watchFd >= 0)
    folder.folderWd =
        inotify_add_watch(folder.watchFd, path.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (folder.watchFd < 0 || folder.folderWd < 0) {
    // Saved before UnwatchFolder, whose close calls may change errno.
    int error = errno;
    UnwatchFolder(folder);
    return error;
  }
  // The open folderFd keeps a removed folder alive, which holds back IN_DELETE_SELF. The parent's
  // IN_DELETE comes at once, so the parent is watched as well.
  std::string parent, name;
  SplitPath(path, parent, name);
  // Without it (a parent that cannot be read) a removal is seen only when
  // the folder is moved.
  if (!parent.empty())
    folder.parentWd = inotify_add_watch(folder.watchFd, parent.c_str(),
                                        IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR);
  return 0;
}

// Reads until nothing is pending. Names are added to `names` and the two flags are only ever set,
// so the caller clears them beforehand. One new file can give its name twice, once when created
// and once when closed after writing.
int ReadArrivedNames(const WatchedFolder& folder,
                     std::vector<std::string>& names, bool& folderGone,
                     bool& overflowed) {
  // The buffer must hold at least one whole event, or read fails: 16 bytes and a name of up to 256
  // with its end, far below 4096.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(folder.watchFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 0 : errno;
    }
    for (std::size_t at = 0; at + sizeof(inotify_event) <= std::size_t(n);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      // The kernel pads names with zero bytes: KORVA.REQ has 9 characters but `len` 16, so `named`
      // stops at 9 while `at` moves on by 32.
      std::string_view named(name,
                             event.len > 0 ? strnlen(name, event.len) : 0);
      // An overflow belongs to no watch (its wd is -1), so it is tested before the watches are
      // compared. Events have been lost, and only a new listing shows their names.
      if (event.mask & IN_Q_OVERFLOW) {
        overflowed = true;
      } else if (event.wd == folder.parentWd && folder.parentWd >= 0) {
        std::string parent, own;
        SplitPath(folder.path, parent, own);
        // The parent also reports its other entries; only the watched folder's own name counts.
        if (named == own) folderGone = true;
      } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // IN_IGNORED says that the watch itself has ended, after which no more names would come.
        folderGone = true;
      } else if (!named.empty()) {
        names.emplace_back(named);
      }
      at += sizeof event + event.len;
    }
  }
}

std::vector<std::string> ListFolder(const WatchedFolder& folder) {
  std::vector<std::string> names;
  // Opening "." anew gives a read position of its own, so each listing starts at the beginning,
  // and closedir closes this descriptor, not folderFd. A folder that cannot be opened gives an
  // empty list.
  int fd = openat(folder.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int IdentifyEntry(const WatchedFolder& folder, const std::string& name,
                  EntryIdentity& identity) {
  struct stat info;
  // A symbolic link is described itself, not its target, so it does not count as a regular file.
  if (fstatat(folder.folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.regularFile = S_ISREG(info.st_mode);
  return 0;
}

int ReadEntryStart(const WatchedFolder& folder, const std::string& name,
                   const EntryIdentity& identity, std::size_t limit,
                   std::string& bytes) {
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting for a writer
  // when the name is a pipe.
  int fd = openat(folder.folderFd, name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info;
  int error = 0;
  // The check is made on the open file, so what is read below is the very file that was
  // identified; a different one gives ESTALE.
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (info.st_dev != identity.device || info.st_ino != identity.inode ||
             !S_ISREG(info.st_mode)) {
    error = ESTALE;
  }
  char buffer[512];
  // `limit` counts what `bytes` already holds. From empty with a limit of 1000, the reads ask for
  // at most 512 and then 488; a shorter file ends the loop early.
  while (error == 0 && bytes.size() < limit) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return error;
}

int CreateEntry(const WatchedFolder& folder, const std::string& name,
                EntryIdentity& identity) {
  // Without O_EXCL or O_TRUNC, a file already there is opened with its content kept. The mode 0644
  // is narrowed by the umask.
  int fd =
      openat(folder.folderFd, name.c_str(),
             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  struct stat info;
  int error = fstat(fd, &info) == 0 ? 0 : errno;
  close(fd);
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.regularFile = S_ISREG(info.st_mode);
  return error;
}

Removal RemoveEntryIfSame(const WatchedFolder& folder, const std::string& name,
                          const EntryIdentity& identity) {
  EntryIdentity now;
  int error = IdentifyEntry(folder, name, now);
  if (error == ENOENT) return Removal::kGone;
  if (error != 0) return Removal::kFailed;
  // A name that now leads to another file, or to something that is no regular file, is not
  // removed.
  if (now.device != identity.device || now.inode != identity.inode ||
      !now.regularFile) {
    return Removal::kReplaced;
  }
  if (unlinkat(folder.folderFd, name.c_str(), 0) == 0) return Removal::kRemoved;
  // The entry can go between the look and the removal, and that counts as gone, not as a failure.
  return errno == ENOENT ? Removal::kGone : Removal::kFailed;
}

std::string WhyNotRemoved(const WatchedFolder& folder, const std::string& name,
                          int error) {
  std::string path = folder.path + "/" + name;
  struct stat where, info;
  if ((error == EACCES || error == EPERM) &&
      fstat(folder.folderFd, &where) == 0) {
    // Not writable: WhoRefused names the folder before it looks at the file.
    if (faccessat(AT_FDCWD, folder.path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      if (std::string why = WhoRefused(path, Access::kCreate); !why.empty())
        return why;
    // In a sticky folder only the file's owner, the folder's owner or root may remove a file, even
    // where everyone may write (mode 1777). The message is given only when this user is none of
    // these.
    uid_t me = geteuid();
    if ((where.st_mode & S_ISVTX) != 0 &&
        fstatat(folder.folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        me != 0 && info.st_uid != me && where.st_uid != me) {
      return "folder " + ShownName(folder.path) + " is sticky (owner " +
             UserName(where.st_uid) + ", mode " + ModeText(where.st_mode) +
             ") and " + ShownName(path) + " belongs to " +
             UserName(info.st_uid) + ", not to " + UserName(me);
    }
  }
  // `error` was passed in, so the calls above cannot have changed it.
  return std::strerror(error);
}

// Closing watchFd ends both watches, so their numbers are only reset. With the descriptors at -1,
// a second call does nothing.
void UnwatchFolder(WatchedFolder& folder) {
  if (folder.watchFd >= 0) close(folder.watchFd);
  if (folder.folderFd >= 0) close(folder.folderFd);
  folder.watchFd = folder.folderFd = -1;
  folder.folderWd = folder.parentWd = -1;
}
