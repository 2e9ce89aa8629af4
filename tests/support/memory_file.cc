/*
 * Copies the bytes into an anonymous memory file and wraps its descriptor; a failure throws, after
 * closing the descriptor if there is one.
 */
#include "support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/posix/descriptor.h"

DosFile MemoryDosFile(std::string_view bytes) {
  int fd = memfd_create("korva-host-file", MFD_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error(std::string("memfd_create: ") +
                             std::strerror(errno));
  }
  // Writing leaves the offset at the end, so without the seek a reader would meet end of file at
  // once.
  if (WriteDescriptor(fd, bytes.data(), bytes.size()) != 0 ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    throw std::runtime_error("cannot fill a memory file");
  }
  DosFile file;
  file.fd = fd;
  return file;
}
