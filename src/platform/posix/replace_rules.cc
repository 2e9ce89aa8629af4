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

// "immutable", "append-only" or "" for the file system attributes of the
// file open as `fd`, which it closes; "" too where it has none.
const char* FixedAttribute(int fd) {
  if (fd < 0) return "";
  int attributes = 0;
  bool known = ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0;
  close(fd);
  if (known && (attributes & FS_IMMUTABLE_FL) != 0) return "immutable";
  if (known && (attributes & FS_APPEND_FL) != 0) return "append-only";
  return "";
}

// Never blocking and never a controlling terminal: a FIFO or a device may
// stand there by the time it is opened.
constexpr int kLookFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::string CheckReplaceable(std::string_view target, const CheckedWay& way) {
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
  bool checked = way.nameFolder >= 0;
  int folderFd = checked ? openat(way.nameFolder, ".", kLookFlags | O_DIRECTORY)
                         : open(folder.c_str(), kLookFlags | O_DIRECTORY);
  if (const char* fixed = FixedAttribute(folderFd); *fixed != '\0') {
    return std::string("cannot be replaced: ") + fixed + " folder " +
           ShownName(folder);
  }
  if (S_ISREG(own.st_mode)) {
    std::string refused;
    int fd = OpenCheckedEntry(way, path, kLookFlags | O_NOFOLLOW, refused);
    if (!refused.empty()) return refused;
    if (const char* fixed = FixedAttribute(fd); *fixed != '\0') {
      return std::string("cannot be replaced: ") + fixed;
    }
  }
  return "";
}

void KeepOwnerAndModeOf(int fd, const struct stat& earlier) {
  if (earlier.st_uid != geteuid() || earlier.st_gid != getegid()) {
    if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
      fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
    }
  }
  // Never a set-ID or sticky bit: a bulletin another user linked to a
  // set-user-ID file must not become one.
  fchmod(fd, earlier.st_mode & 0777);
}

void KeepOwnerAndMode(int fd, std::string_view target, const CheckedWay& way) {
  struct stat info;
  if (LookAtEntry(way, std::string(target), info) != 0 ||
      S_ISLNK(info.st_mode)) {
    fchmod(fd, CreationMode());
    return;
  }
  KeepOwnerAndModeOf(fd, info);
}
