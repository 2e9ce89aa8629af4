#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"

DosFailure OpenDosFile(std::string_view dosPath, DosFile& file) {
  std::string hostPath;
  if (DosFailure failure = HostPathOf(dosPath, false, hostPath);
      failure.code != 0) {
    return failure;
  }
  // Non-blocking, so that a FIFO without a writer cannot hold up the open;
  // only a regular file is then read, in the ordinary blocking way.
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    return SystemFailure(DosErrorOf(err, IoKind::kOpen), "opening",
                         std::string(dosPath), hostPath, err);
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    close(fd);
    std::string why = S_ISDIR(info.st_mode) ? "a folder" : "not a regular file";
    return NamedFailure(5, "opening", std::string(dosPath), hostPath, why);
  }
  file.fd = fd;
  file.dosPath = dosPath;
  file.hostPath = hostPath;
  return {};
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
