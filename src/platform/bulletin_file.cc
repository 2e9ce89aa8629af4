/*
 * Writes bulletins to temporary files and moves them over their targets in pairs, so an earlier
 * bulletin stays in place while the new one is being written. A file goes through
 * LocateBulletinFile, CreateBulletinFile, WriteBulletinFile and FinishBulletinFile, and
 * ReplaceBulletins then takes two finished ones. Failures come back as DOS error numbers, with 0
 * for success.
 */
#include "platform/bulletin_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/error_line.h"

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

bool SameInode(const std::string& one, const std::string& other) {
  struct stat a;
  struct stat b;
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int LocateBulletinFile(std::string_view dosPath, BulletinFile& file) {
  std::string hostPath;
  if (int err = HostPathOf(dosPath, true, hostPath); err != 0) return err;
  struct stat info;
  if (stat(hostPath.c_str(), &info) == 0) {
    // The host's own create would meet a read-only file or a folder.
    if (S_ISDIR(info.st_mode) || (info.st_mode & 0222) == 0) return 5;
    if (access(hostPath.c_str(), W_OK) != 0) return 5;
  }
  // Known now, not after the whole report.
  if (CheckReplaceable(hostPath) != 0) return 5;
  file.dosPath.assign(dosPath);
  file.target = hostPath;
  return 0;
}

bool SameBulletinFile(const BulletinFile& one, const BulletinFile& other) {
  // Equal names settle the case where neither file exists yet, for which SameInode is false; the
  // inode test finds links under different names.
  return one.target == other.target || SameInode(one.target, other.target);
}

bool BulletinIsFile(const BulletinFile& file, std::string_view dosPath) {
  std::string hostPath;
  return HostPathOf(dosPath, false, hostPath) == 0 &&
         SameInode(file.target, hostPath);
}

int CreateBulletinFile(BulletinFile& file) {
  int err = CreateTempFile(file.target, file.temp);
  if (err == ENOENT) return 3;
  if (err == ENAMETOOLONG) return 3;
  if (err != 0) return DosErrorOf(err, IoKind::kOpen);
  file.buffer.clear();
  file.buffer.reserve(kBlockSize);
  return 0;
}

int WriteBulletinFile(BulletinFile& file, std::string_view bytes) {
  // With 60000 bytes buffered, 6000 more would pass 65536, so the 60000 are written and the 6000
  // start the next block. A piece larger than a block goes straight out, after the buffer, which
  // keeps the order.
  if (file.buffer.size() + bytes.size() > kBlockSize) {
    int err =
        WriteDescriptor(file.temp.fd, file.buffer.data(), file.buffer.size());
    file.buffer.clear();
    if (err != 0) return err;
    if (bytes.size() > kBlockSize)
      return WriteDescriptor(file.temp.fd, bytes.data(), bytes.size());
  }
  file.buffer.append(bytes);
  return 0;
}

int FinishBulletinFile(BulletinFile& file) {
  int err =
      WriteDescriptor(file.temp.fd, file.buffer.data(), file.buffer.size());
  file.buffer.clear();
  // Closed even after a failed write, whose error is then the one returned.
  int closed = CloseTempFile(file.temp);
  if (err == 0 && closed != 0) err = DosErrorOf(closed, IoKind::kWrite);
  return err;
}

int ReplaceBulletins(BulletinFile& first, BulletinFile& second) {
  PairOutcome outcome;
  int err = MoveTempFilePairIntoPlace(first.temp, second.temp, outcome);
  if (!outcome.keptAs.empty()) {
    WriteErrorLine("the earlier " + first.dosPath + " (" + first.target +
                   ") could not be put back and is kept as " + outcome.keptAs);
  }
  return err == 0 ? 0 : DosErrorOf(err, IoKind::kOther);
}
