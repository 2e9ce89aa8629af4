/*
 * Writes bulletins into temporary files and moves two of them over their targets at the end. For
 * each file LocateBulletinFile must come first, as it fills the paths and the checked way that
 * CreateBulletinFile uses; then come WriteBulletinBlock, FlushBulletinFile if wanted, and
 * FinishBulletinFile. ReplaceBulletins takes two finished files. Failures come back as a
 * DosFailure for the caller to act on.
 */
#include "platform/dos/bulletin_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/posix/capture_guard.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/replace_rules.h"
#include "platform/posix/temp_file_pair.h"
#include "platform/posix/who_refused.h"

namespace {

// False when either file is missing. stat follows symbolic links, so two names that lead to one
// file count as the same.
bool SameInode(const std::string& one, const std::string& other) {
  struct stat a;
  struct stat b;
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A failed write, close or rename, with the system's reason; none when
// `err` (an errno value) is 0.
DosFailure WriteFailure(int err, IoKind kind, const char* verb,
                        const BulletinFile& file) {
  if (err == 0) return {};
  return NamedFailure(DosErrorOf(err, kind), verb, file.dosPath, file.target,
                      std::strerror(err));
}

// Hands what is buffered to the system.
DosFailure WriteBuffer(BulletinFile& file) {
  int err =
      WriteDescriptor(file.temp.fd, file.buffer.data(), file.buffer.size());
  // Emptied even after a failure, so that a later FinishBulletinFile does not write the same bytes
  // again.
  file.buffer.clear();
  return WriteFailure(err, IoKind::kWrite, "writing", file);
}

// Checks the located bulletin, whose way `file` holds; a failure closes it.
DosFailure CheckBulletinTarget(BulletinFile& file) {
  const std::string& hostPath = file.target;
  struct stat info;
  if (LookAtEntry(file.way, hostPath, info) == 0) {
    // The host's own create would meet a read-only file or a folder.
    if (S_ISDIR(info.st_mode))
      return NamedFailure(5, "creating", file.dosPath, file.target, "a folder");
    // The mode bits are tested apart from access, which grants root writing even to a file without
    // a write bit.
    if ((info.st_mode & 0222) == 0 || access(hostPath.c_str(), W_OK) != 0) {
      // Taken before WhoRefused can change errno. It holds access's reason only when some write
      // bit is set, which is why the mode is asked first below.
      int err = errno;
      std::string why = WhoRefused(hostPath, Access::kWrite);
      if (why.empty())
        why = (info.st_mode & 0222) == 0 ? "read-only" : std::strerror(err);
      return NamedFailure(5, "creating", file.dosPath, file.target,
                          std::move(why));
    }
  }
  // Known now, not after the whole report.
  if (std::string why = CheckReplaceable(hostPath, file.way); !why.empty()) {
    return NamedFailure(5, "creating", file.dosPath, file.target,
                        std::move(why));
  }
  return {};
}

}  // namespace

DosFailure LocateBulletinFile(std::string_view dosPath, BulletinFile& file) {
  std::string hostPath;
  CloseCheckedWay(file.way);
  if (DosFailure failure = LocateNewDosFile(dosPath, hostPath, file.way);
      failure.code != 0) {
    CloseCheckedWay(file.way);
    return failure;
  }
  file.dosPath.assign(dosPath);
  file.target = hostPath;
  // Before anything can fail: every end of the run writes the capture.
  KeepCaptureOff(hostPath, "the bulletin " + file.dosPath);
  DosFailure failure = CheckBulletinTarget(file);
  // On success the way stays open: CreateBulletinFile needs it and closes it.
  if (failure.code != 0) CloseCheckedWay(file.way);
  return failure;
}

bool SameBulletinFile(const BulletinFile& one, const BulletinFile& other) {
  // Paths are compared first because two bulletins that do not exist yet have no inode to compare.
  return one.target == other.target || SameInode(one.target, other.target);
}

bool BulletinIsFile(const BulletinFile& file, std::string_view dosPath) {
  std::string hostPath;
  return HostPathOf(dosPath, false, hostPath).code == 0 &&
         SameInode(file.target, hostPath);
}

DosFailure CreateBulletinFile(BulletinFile& file) {
  int err = CreateTempFile(file.target, file.way, file.temp);
  // Must come before the way is closed, which it still uses.
  if (err == 0) KeepOwnerAndMode(file.temp.fd, file.target, file.way);
  // The temporary file holds the folder from here on.
  CloseCheckedWay(file.way);
  if (err == ENOENT || err == ENAMETOOLONG) {
    return NamedFailure(3, "creating", file.dosPath, file.target,
                        std::strerror(err));
  }
  if (err != 0) {
    return NamedFailure(DosErrorOf(err, IoKind::kOpen), "creating",
                        file.dosPath, file.target,
                        WhyFailed(err, file.target, Access::kCreate));
  }
  file.buffer.clear();
  file.buffer.reserve(kBulletinBlockSize);
  return {};
}

DosFailure WriteBulletinBlock(BulletinFile& file, std::string_view bytes) {
  // What was buffered goes out first, so the bytes keep their order in the file.
  if (DosFailure failure = WriteBuffer(file); failure.code != 0) {
    return failure;
  }
  // A piece longer than a block would outgrow the reserved buffer and goes straight out; one of
  // exactly a block is buffered.
  if (bytes.size() > kBulletinBlockSize) {
    int err = WriteDescriptor(file.temp.fd, bytes.data(), bytes.size());
    return WriteFailure(err, IoKind::kWrite, "writing", file);
  }
  file.buffer.append(bytes);
  return {};
}

DosFailure FlushBulletinFile(BulletinFile& file) {
  if (DosFailure failure = WriteBuffer(file); failure.code != 0) {
    return failure;
  }
  StartFlushingTempFile(file.temp);
  return {};
}

DosFailure FinishBulletinFile(BulletinFile& file) {
  DosFailure written = WriteBuffer(file);
  // Closed even when the write failed, so that the descriptor is not left open; the write's
  // failure, being the earlier one, is returned.
  int closed = CloseTempFile(file.temp);
  if (written.code != 0) return written;
  return WriteFailure(closed, IoKind::kWrite, "closing", file);
}

DosFailure ReplaceBulletins(BulletinFile& first, BulletinFile& second) {
  PairOutcome outcome;
  int err = MoveTempFilePairIntoPlace(first.temp, second.temp, first.dosPath,
                                      outcome);
  if (!outcome.refused.empty()) {
    return NamedFailure(DosErrorOf(err, IoKind::kOther), "replacing",
                        first.dosPath, first.target, outcome.refused);
  }
  // With `err` at 0 this yields no failure, whichever file is picked.
  return WriteFailure(err, IoKind::kOther, "replacing",
                      outcome.second ? second : first);
}
