#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/posix/capture_guard.h"
#include "platform/posix/who_refused.h"

namespace {

DosFailure OpenFailure(int err, std::string_view dosPath,
                       const std::string& hostPath) {
  return NamedFailure(DosErrorOf(err, IoKind::kOpen), "opening",
                      std::string(dosPath), hostPath,
                      WhyFailed(err, hostPath, Access::kRead));
}

// A folder, FIFO, device or socket is no host file (error 5).
DosFailure NotRegular(mode_t mode, std::string_view dosPath,
                      const std::string& hostPath) {
  return NamedFailure(5, "opening", std::string(dosPath), hostPath,
                      S_ISDIR(mode) ? "a folder" : "not a regular file");
}

// Opens `hostPath`, in the checked folder of `way` when there is one, so
// that what was checked is what is opened.
DosFailure OpenChecked(std::string_view dosPath, const std::string& hostPath,
                       const CheckedWay& way, DosFile& file) {
  // Looked at before it is opened: opening a device can act on it (a
  // serial line raises DTR, a watchdog is armed).
  struct stat seen;
  if (int err = LookAtEntry(way, hostPath, seen); err != 0) {
    return OpenFailure(err, dosPath, hostPath);
  }
  if (!S_ISREG(seen.st_mode)) {
    return NotRegular(seen.st_mode, dosPath, hostPath);
  }
  // Non-blocking still, should a FIFO have taken the name since; only the
  // regular file looked at is then read, in the ordinary blocking way.
  std::string refused;
  int fd = OpenCheckedEntry(
      way, hostPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, refused);
  if (fd < 0) {
    if (!refused.empty()) {
      return NamedFailure(5, "opening", std::string(dosPath), hostPath,
                          std::move(refused));
    }
    return OpenFailure(errno, dosPath, hostPath);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int err = errno;
    close(fd);
    return OpenFailure(err, dosPath, hostPath);
  }
  if (!S_ISREG(info.st_mode) || info.st_dev != seen.st_dev ||
      info.st_ino != seen.st_ino) {
    close(fd);
    if (!S_ISREG(info.st_mode)) {
      return NotRegular(info.st_mode, dosPath, hostPath);
    }
    return NamedFailure(5, "opening", std::string(dosPath), hostPath,
                        "replaced while it was opened");
  }
  if (fcntl(fd, F_SETFL, 0) != 0) {
    int err = errno;
    close(fd);
    return OpenFailure(err, dosPath, hostPath);
  }
  file.fd = fd;
  file.dosPath = dosPath;
  file.hostPath = hostPath;
  return {};
}

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept
    : fd(other.fd),
      dosPath(std::move(other.dosPath)),
      hostPath(std::move(other.hostPath)) {
  other.fd = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    fd = other.fd;
    other.fd = -1;
    dosPath = std::move(other.dosPath);
    hostPath = std::move(other.hostPath);
  }
  return *this;
}

DosFailure OpenDosFile(std::string_view dosPath, DosFile& file) {
  std::string hostPath;
  CheckedWay way;
  DosFailure failure = LocateDosFile(dosPath, hostPath, way);
  if (failure.code == 0) failure = OpenChecked(dosPath, hostPath, way, file);
  CloseCheckedWay(way);
  // A host file that is missing or cannot be read is the run's still: a
  // capture made in its place would be read as that file by the next run.
  if (failure.code != 0) {
    hostPath = failure.names ? failure.names->hostPath : std::string();
  }
  if (!hostPath.empty()) {
    KeepCaptureOff(hostPath, "the host file " + std::string(dosPath));
  }
  return failure;
}

DosFailure ReadDosFile(DosFile& file, char* buffer, std::size_t size,
                       std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = read(file.fd, buffer + got, size - got);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      return SystemFailure(DosErrorOf(err, IoKind::kRead), "reading",
                           file.dosPath, file.hostPath, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

DosFailure MeasureDosFile(const DosFile& file, std::uint64_t& size) {
  struct stat info;
  if (fstat(file.fd, &info) != 0) {
    int err = errno;
    return SystemFailure(DosErrorOf(err, IoKind::kOther), "reading",
                         file.dosPath, file.hostPath, err);
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return {};
}

DosFailure CloseDosFile(DosFile& file) {
  int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0 && errno != EINTR) {
    int err = errno;
    return SystemFailure(DosErrorOf(err, IoKind::kOther), "closing",
                         file.dosPath, file.hostPath, err);
  }
  return {};
}
