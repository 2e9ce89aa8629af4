#include "platform/posix/replace_rules.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/error_line.h"
#include "platform/posix/host_path.h"
#include "platform/posix/who_refused.h"

namespace {

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// "immutable", "append-only" or "" for the file system attributes of
// `path`; "" too where it has none.
const char* FixedAttribute(const char* path, int flags) {
  int fd = open(path, flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "";
  int attributes = 0;
  bool known = ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0;
  close(fd);
  if (known && (attributes & FS_IMMUTABLE_FL) != 0) return "immutable";
  if (known && (attributes & FS_APPEND_FL) != 0) return "append-only";
  return "";
}

}  // namespace

[[gnu::cold]] std::string CheckReplaceable(std::string_view target) {
  std::string path(target);
  struct stat own;
  if (lstat(path.c_str(), &own) != 0) return "";
  std::string folder = FolderOf(path);
  struct stat where;
  if (stat(folder.c_str(), &where) != 0) return "";
  uid_t me = geteuid();
  if ((where.st_mode & S_ISVTX) != 0 && me != 0 && own.st_uid != me &&
      where.st_uid != me) {
    // Who refused: the folder, its owner and mode, and the file's owner.
    return "cannot be replaced by " + UserName(me) + ": folder " +
           ShownName(folder) + " is sticky (owner " + UserName(where.st_uid) +
           ", mode " + ModeText(where.st_mode) + ") and " + ShownName(path) +
           " belongs to " + UserName(own.st_uid);
  }
  if (const char* fixed = FixedAttribute(folder.c_str(), O_DIRECTORY);
      *fixed != '\0') {
    return std::string("cannot be replaced: ") + fixed + " folder " +
           ShownName(folder);
  }
  if (S_ISREG(own.st_mode)) {
    if (const char* fixed = FixedAttribute(path.c_str(), O_NOFOLLOW);
        *fixed != '\0') {
      return std::string("cannot be replaced: ") + fixed;
    }
  }
  return "";
}

[[gnu::cold]] void KeepOwnerAndMode(int fd, std::string_view target) {
  std::string path(target);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    fchmod(fd, CreationMode());
    return;
  }
  if (info.st_uid != geteuid() || info.st_gid != getegid()) {
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
      fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
  }
  // Never a set-ID or sticky bit: a bulletin another user linked to a
  // set-user-ID file must not become one.
  fchmod(fd, info.st_mode & 0777);
}
