#include "platform/bulletin_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr int kSlots = 4;

// Temporary files not yet moved into place; read by the signal handlers.
struct TempSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t live;
};

TempSlot slots[kSlots];

// Holds off the signals whose handlers read the slots.
struct SignalHold {
  sigset_t saved;
};

void HoldSignals(SignalHold& hold) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, &hold.saved);
}

void ReleaseSignals(const SignalHold& hold) {
  sigprocmask(SIG_SETMASK, &hold.saved, nullptr);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t CreationMask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

void SyncFolder(const std::string& folder) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

}  // namespace

int CreateBulletinFile(std::string_view dosPath, BulletinFile& file) {
  std::string hostPath;
  if (int err = HostPathOf(dosPath, true, hostPath); err != 0) return err;
  mode_t mode = 0666 & ~CreationMask();
  struct stat info;
  if (stat(hostPath.c_str(), &info) == 0) {
    // The host's own create would meet a read-only file or a folder.
    if (S_ISDIR(info.st_mode) || (info.st_mode & 0222) == 0) return 5;
    if (access(hostPath.c_str(), W_OK) != 0) return 5;
    mode = info.st_mode & 07777;
  }
  std::string pattern = FolderOf(hostPath) + "/.korva-XXXXXX";
  if (pattern.size() >= PATH_MAX) return 3;

  int slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[i].live) slot = i;
  }
  if (slot < 0) return 4;

  SignalHold hold;
  HoldSignals(hold);
  std::memcpy(slots[slot].path, pattern.c_str(), pattern.size() + 1);
  int fd = mkostemp(slots[slot].path, O_CLOEXEC);
  int err = errno;
  if (fd >= 0) slots[slot].live = 1;
  ReleaseSignals(hold);
  if (fd < 0) return err == ENOENT ? 3 : DosErrorOf(err, IoKind::kOpen);

  if (fchmod(fd, mode) != 0) {
    // A file we cannot give the old mode is still a complete bulletin.
  }
  file.fd = fd;
  file.slot = slot;
  file.target = hostPath;
  file.buffer.clear();
  file.buffer.reserve(kBlockSize);
  return 0;
}

int WriteBulletinFile(BulletinFile& file, std::string_view bytes) {
  if (file.buffer.size() + bytes.size() > kBlockSize) {
    int err = WriteDescriptor(file.fd, file.buffer.data(), file.buffer.size());
    file.buffer.clear();
    if (err != 0) return err;
    if (bytes.size() > kBlockSize)
      return WriteDescriptor(file.fd, bytes.data(), bytes.size());
  }
  file.buffer.append(bytes);
  return 0;
}

int FinishBulletinFile(BulletinFile& file) {
  int err = WriteDescriptor(file.fd, file.buffer.data(), file.buffer.size());
  file.buffer.clear();
  if (err == 0 && fsync(file.fd) != 0 && errno != EINVAL) {
    err = DosErrorOf(errno, IoKind::kWrite);
  }
  if (close(file.fd) != 0 && err == 0 && errno != EINTR) {
    err = DosErrorOf(errno, IoKind::kWrite);
  }
  file.fd = -1;
  return err;
}

int ReplaceBulletins(BulletinFile& first, BulletinFile& second) {
  SignalHold hold;
  HoldSignals(hold);
  TempSlot& one = slots[first.slot];
  TempSlot& two = slots[second.slot];
  // The first goes in by swapping names, so that the earlier bulletin waits
  // under the temporary name and can go back if the second cannot follow.
  bool swapped = renameat2(AT_FDCWD, one.path, AT_FDCWD, first.target.c_str(),
                           RENAME_EXCHANGE) == 0;
  bool hadOld = swapped || errno != ENOENT;
  int err = 0;
  if (!swapped && rename(one.path, first.target.c_str()) != 0) {
    err = DosErrorOf(errno, IoKind::kOther);
  } else if (rename(two.path, second.target.c_str()) != 0) {
    err = DosErrorOf(errno, IoKind::kOther);
    if (swapped) {
      renameat2(AT_FDCWD, one.path, AT_FDCWD, first.target.c_str(),
                RENAME_EXCHANGE);
    } else if (!hadOld) {
      unlink(first.target.c_str());
      one.live = 0;
    }
  } else {
    if (swapped) unlink(one.path);  // the earlier bulletin
    one.live = 0;
    two.live = 0;
  }
  ReleaseSignals(hold);
  if (err != 0) return err;
  first.slot = second.slot = -1;
  // The new names last only once the folder itself is on disk.
  std::string firstFolder = FolderOf(first.target);
  std::string secondFolder = FolderOf(second.target);
  SyncFolder(firstFolder);
  if (secondFolder != firstFolder) SyncFolder(secondFolder);
  return 0;
}

void DiscardBulletinFiles() {
  for (TempSlot& slot : slots) {
    if (slot.live) {
      unlink(slot.path);
      slot.live = 0;
    }
  }
}
