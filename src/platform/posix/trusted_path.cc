#include "platform/posix/trusted_path.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/error_line.h"
#include "platform/posix/who_refused.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// statfs's f_type of /proc.
constexpr long kProcFileSystem = 0x9fa0;

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string WritableByUser(const std::string& path, uid_t uid) {
  return ShownName(path) + " is writable by " + UserName(uid) +
         ": run korva as that user";
}

std::string WritableByGroup(const std::string& path, gid_t gid) {
  return ShownName(path) + " is writable by the group " + GroupName(gid) +
         ": run korva as the BBS's account";
}

// A folder's access list (setfacl's), as the kernel stores it: a 4-byte
// version, then entries of a 2-byte tag, 2-byte permissions and a 4-byte
// user or group id, all little-endian.
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr std::size_t kAccessListHeader = 4;
constexpr std::size_t kAccessEntrySize = 8;
constexpr unsigned kNamedUserTag = 0x02;
constexpr unsigned kNamedGroupTag = 0x08;
constexpr unsigned kWritePermission = 0x02;

unsigned Little16(const unsigned char* bytes) {
  return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

std::uint32_t Little32(const unsigned char* bytes) {
  return Little16(bytes) | static_cast<std::uint32_t>(Little16(bytes + 2))
                               << 16;
}

// Who besides root the access list of `folder` (held by an O_PATH
// descriptor) lets write there: "" when nobody, or when it has none.
[[gnu::cold]] std::string AccessListProblem(int folder,
                                            const std::string& path) {
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ShownName(path) + ": " + std::strerror(errno);
  std::vector<unsigned char> list;
  ssize_t size = fgetxattr(fd, kAccessList, nullptr, 0);
  if (size > 0) {
    list.resize(static_cast<std::size_t>(size));
    size = fgetxattr(fd, kAccessList, list.data(), list.size());
  }
  int err = errno;
  close(fd);
  if (size < 0) {
    if (err == ENODATA || err == ENOTSUP) return "";
    return ShownName(path) +
           ": its access list cannot be read: " + std::strerror(err);
  }
  for (std::size_t at = kAccessListHeader;
       at + kAccessEntrySize <= static_cast<std::size_t>(size);
       at += kAccessEntrySize) {
    unsigned tag = Little16(&list[at]);
    unsigned permissions = Little16(&list[at + 2]);
    std::uint32_t id = Little32(&list[at + 4]);
    if ((permissions & kWritePermission) == 0 || id == 0) continue;
    if (tag == kNamedUserTag) return WritableByUser(path, id);
    if (tag == kNamedGroupTag) return WritableByGroup(path, id);
  }
  return "";
}

// Who besides root could change the folder `info` at `path`, held by
// `folder`: "" when nobody. Its owner can always give itself write access.
std::string FolderProblem(int folder, const struct stat& info,
                          const std::string& path) {
  if (info.st_uid != 0) return WritableByUser(path, info.st_uid);
  if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0) {
    return WritableByGroup(path, info.st_gid);
  }
  // With an access list the group bits are its mask: a user or group it
  // names may write where they allow it.
  if ((info.st_mode & S_IWGRP) != 0) {
    if (std::string problem = AccessListProblem(folder, path);
        !problem.empty()) {
      return problem;
    }
  }
  if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return ShownName(path) +
           " is writable by every user: run korva as the BBS's account";
  }
  return "";
}

// Writable by all, sticky: only root's entries there are root's to trust.
bool OpenToAll(const struct stat& info) {
  return (info.st_mode & S_IWOTH) != 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Puts the components of `path` on `pending`, the first one last, above
// what is there already.
void Push(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") parts.emplace_back(part);
      start = i + 1;
    }
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The walk's state: the folder reached, held open, and its path.
struct Walk {
  int folder = -1;
  std::string where;
  bool openToAll = false;
  // The folder of the path's last entry as written, before a link there is
  // followed, held open, and that entry.
  int nameFolder = -1;
  std::string name;
};

// Makes `next`, a folder opened as `path`, the walk's folder once it has
// passed; returns the problem otherwise (and closes it).
[[gnu::cold]] std::string Enter(Walk& walk, int next, const std::string& path) {
  struct stat info;
  std::string problem;
  if (fstat(next, &info) != 0) {
    problem = ShownName(path) + ": " + std::strerror(errno);
  } else if (!S_ISDIR(info.st_mode)) {
    problem = ShownName(path) + ": " + std::strerror(ENOTDIR);
  } else {
    problem = FolderProblem(next, info, path);
  }
  if (!problem.empty()) {
    close(next);
    return problem;
  }
  if (walk.folder >= 0) close(walk.folder);
  walk.folder = next;
  walk.where = path;
  walk.openToAll = OpenToAll(info);
  return "";
}

int Stop(Walk& walk, int err, std::string problem, std::string& reason) {
  if (walk.folder >= 0) close(walk.folder);
  if (walk.nameFolder >= 0) close(walk.nameFolder);
  walk.folder = walk.nameFolder = -1;
  reason = std::move(problem);
  return err;
}

[[gnu::cold]] int StartAtRoot(Walk& walk, std::string& reason) {
  int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    int err = errno;
    return Stop(walk, err, "/: " + std::string(std::strerror(err)), reason);
  }
  if (std::string problem = Enter(walk, root, "/"); !problem.empty()) {
    return Stop(walk, EACCES, problem, reason);
  }
  return 0;
}

// The folders the last walks ended in, kept open so that a walk to a file
// beside one or below it (the run's files lie in two or three folders)
// starts there: once checked, a way can be changed by root alone.
constexpr int kKeptFolders = 4;
Walk keptFolders[kKeptFolders];
int nextKept = 0;

bool Below(const std::string& path, const std::string& folder) {
  return path.starts_with(folder) &&
         (folder == "/" || path.size() == folder.size() ||
          path[folder.size()] == '/');
}

// Starts `walk` at the deepest kept folder that `path` lies below as
// written, putting what is left of `path` on `pending`.
bool ResumeBelowKeptFolder(const std::string& path, Walk& walk,
                           std::vector<std::string>& pending) {
  const Walk* best = nullptr;
  for (const Walk& kept : keptFolders) {
    if (kept.folder >= 0 && Below(path, kept.where) &&
        (best == nullptr || kept.where.size() > best->where.size())) {
      best = &kept;
    }
  }
  if (best == nullptr) return false;
  int folder = fcntl(best->folder, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return false;
  walk = *best;
  walk.folder = folder;
  Push(std::string_view(path).substr(best->where.size()), pending);
  return true;
}

void KeepFolder(const Walk& walk) {
  for (const Walk& kept : keptFolders) {
    if (kept.folder >= 0 && kept.where == walk.where) return;
  }
  int folder = fcntl(walk.folder, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return;
  Walk& slot = keptFolders[nextKept];
  nextKept = (nextKept + 1) % kKeptFolders;
  if (slot.folder >= 0) close(slot.folder);
  slot = walk;
  slot.folder = folder;
  slot.nameFolder = -1;
}

}  // namespace

[[gnu::cold]] int CheckTrustedWay(std::string_view hostPath, CheckedWay& way,
                                  std::string& reason) {
  way = CheckedWay();
  if (geteuid() != 0) return 0;
  std::string full;
  if (hostPath.empty() || hostPath[0] != '/') {
    // The way from "/" to the current folder counts too.
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) {
      int err = errno;
      reason = "the current folder: ";
      reason += std::strerror(err);
      return err;
    }
    full = current;
    std::free(current);
    full += '/';
  }
  full += hostPath;
  Walk walk;
  std::vector<std::string> pending;
  if (!ResumeBelowKeptFolder(full, walk, pending)) {
    Push(full, pending);
    if (int err = StartAtRoot(walk, reason); err != 0) return err;
  }
  int links = 0;
  // The entry the path ends on, in the walk's folder, and what it is.
  std::string end = ".";
  struct stat seen {};
  bool found = false;
  bool kernelLink = false;
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    bool last = pending.empty();
    if (name == "..") {
      int up = openat(walk.folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      std::string path = ParentOf(walk.where);
      if (up < 0) {
        int err = errno;
        return Stop(walk, err, ShownName(path) + ": " + std::strerror(err),
                    reason);
      }
      if (std::string problem = Enter(walk, up, path); !problem.empty()) {
        return Stop(walk, EACCES, problem, reason);
      }
      continue;
    }
    std::string path = Join(walk.where, name);
    if (last && walk.nameFolder < 0) {
      walk.nameFolder = fcntl(walk.folder, F_DUPFD_CLOEXEC, 0);
      if (walk.nameFolder < 0) {
        int err = errno;
        return Stop(walk, err, ShownName(path) + ": " + std::strerror(err),
                    reason);
      }
      walk.name = name;
    }
    // O_PATH opens nothing (no device is touched) and, with O_NOFOLLOW,
    // holds a link itself.
    int entry =
        openat(walk.folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (entry < 0) {
      int err = errno;
      if (err == ENOENT && last) {
        end = name;
        break;
      }
      return Stop(walk, err, ShownName(path) + ": " + std::strerror(err),
                  reason);
    }
    struct stat info;
    if (fstat(entry, &info) != 0) {
      int err = errno;
      close(entry);
      return Stop(walk, err, ShownName(path) + ": " + std::strerror(err),
                  reason);
    }
    if (S_ISDIR(info.st_mode) && !last) {
      if (std::string problem = Enter(walk, entry, path); !problem.empty()) {
        return Stop(walk, EACCES, problem, reason);
      }
      continue;
    }
    if (info.st_uid != 0 && (S_ISLNK(info.st_mode) || walk.openToAll)) {
      close(entry);
      std::string problem =
          ShownName(path) + " belongs to " + UserName(info.st_uid);
      if (!S_ISLNK(info.st_mode)) problem += ": run korva as that user";
      return Stop(walk, EACCES, problem, reason);
    }
    if (!S_ISLNK(info.st_mode)) {
      close(entry);
      if (S_ISDIR(info.st_mode) || last) {
        end = name;
        seen = info;
        found = true;
        break;
      }
      return Stop(walk, ENOTDIR,
                  ShownName(path) + ": " + std::strerror(ENOTDIR), reason);
    }
    char target[PATH_MAX];
    ssize_t size = readlinkat(entry, "", target, sizeof target);
    int err = errno;
    close(entry);
    if (size < 0 || size >= static_cast<ssize_t>(sizeof target) ||
        ++links > kMaxLinks) {
      if (size >= static_cast<ssize_t>(sizeof target)) {
        err = ENAMETOOLONG;
      } else if (size >= 0) {
        err = ELOOP;
      }
      return Stop(walk, err, ShownName(path) + ": " + std::strerror(err),
                  reason);
    }
    std::string_view followed(target, static_cast<std::size_t>(size));
    // /proc/PID/fd/N of a pipe or socket names no path ("pipe:[123]"): the
    // kernel follows it, and only the process's own user has it.
    struct statfs where;
    if (last && !followed.starts_with('/') &&
        fstatfs(walk.folder, &where) == 0 && where.f_type == kProcFileSystem &&
        fstatat(walk.folder, name.c_str(), &info, 0) == 0) {
      end = name;
      seen = info;
      found = true;
      kernelLink = true;
      break;
    }
    Push(followed, pending);
    if (followed.starts_with('/')) {
      if (int err = StartAtRoot(walk, reason); err != 0) return err;
    }
    if (pending.empty()) pending.push_back(".");
  }
  // A path that ends on a folder ("/", "..", a link's "."): the folder
  // itself.
  if (!found && end == "." && fstat(walk.folder, &seen) == 0) found = true;
  KeepFolder(walk);
  way.folder = walk.folder;
  way.entry = end;
  way.path = end == "." ? walk.where : Join(walk.where, end);
  // A path that ends on a folder has no entry to replace but itself.
  if (walk.nameFolder < 0) {
    walk.nameFolder = fcntl(walk.folder, F_DUPFD_CLOEXEC, 0);
    walk.name = end;
  }
  way.nameFolder = walk.nameFolder;
  way.name = walk.name;
  way.openToAll = walk.openToAll;
  way.kernelLink = kernelLink;
  way.found = found;
  way.mode = seen.st_mode;
  way.device = seen.st_dev;
  way.inode = seen.st_ino;
  return 0;
}

[[gnu::cold]] int LookAtEntry(const CheckedWay& way,
                              const std::string& hostPath, struct stat& info) {
  int looked = way.folder >= 0 && !hostPath.empty()
                   ? fstatat(way.folder, way.entry.c_str(), &info,
                             way.kernelLink ? 0 : AT_SYMLINK_NOFOLLOW)
                   : stat(hostPath.c_str(), &info);
  return looked == 0 ? 0 : errno;
}

namespace {

// Why the file `info`, at the checked entry now, is not one the check let
// through: "" when it is the one it saw, or one that only root could have
// put there since (a second run's bulletin, say). A link is never one.
[[gnu::cold]] std::string NotAsChecked(const CheckedWay& way,
                                       const struct stat& info) {
  bool link = S_ISLNK(info.st_mode);
  bool seen =
      way.found && info.st_dev == way.device && info.st_ino == way.inode;
  if (!link && (seen || !way.openToAll || info.st_uid == 0)) return "";
  std::string reason = ShownName(way.path);
  if (info.st_uid != 0) {
    reason += " belongs to " + UserName(info.st_uid);
    if (!link) reason += ": run korva as that user";
  } else {
    reason += " was replaced while it was opened";
  }
  return reason;
}

}  // namespace

[[gnu::cold]] int CheckOpenedEntry(const CheckedWay& way, int fd,
                                   std::string& reason) {
  if (way.folder < 0) return 0;
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  reason = NotAsChecked(way, info);
  return reason.empty() ? 0 : EACCES;
}

[[gnu::cold]] int OpenCheckedEntry(const CheckedWay& way,
                                   const std::string& hostPath, int flags,
                                   std::string& reason) {
  // An empty path names nothing, not the current folder.
  if (way.folder < 0 || hostPath.empty()) return open(hostPath.c_str(), flags);
  int fd = openat(way.folder, way.entry.c_str(),
                  way.kernelLink ? flags : flags | O_NOFOLLOW);
  if (fd < 0) {
    int err = errno;
    // What stands there since the check (a link, a FIFO without a reader)
    // is refused as the check would have refused it, whatever the open
    // met; a link of /proc is what the check saw.
    struct stat info;
    if (!way.kernelLink && fstatat(way.folder, way.entry.c_str(), &info,
                                   AT_SYMLINK_NOFOLLOW) == 0) {
      reason = NotAsChecked(way, info);
      if (!reason.empty()) err = EACCES;
    }
    errno = err;
    return -1;
  }
  if (int err = CheckOpenedEntry(way, fd, reason); err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

void CloseCheckedWay(CheckedWay& way) {
  if (way.folder >= 0) close(way.folder);
  if (way.nameFolder >= 0) close(way.nameFolder);
  way.folder = way.nameFolder = -1;
}
