/*
 * Keeps descriptors open on /dev/null, with -1 marking an empty slot, so that filling again opens
 * just the missing ones and releasing twice closes nothing twice.
 */
#include "bridge/posix/descriptor_reserve.h"

#include <fcntl.h>
#include <unistd.h>

std::size_t FillReserve(DescriptorReserve& reserve) {
  for (int& fd : reserve.fds)
    if (fd < 0) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return ReservedCount(reserve);
}

void ReleaseReserve(DescriptorReserve& reserve) {
  for (int& fd : reserve.fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

std::size_t ReservedCount(const DescriptorReserve& reserve) {
  std::size_t held = 0;
  for (int fd : reserve.fds) held += fd >= 0 ? 1 : 0;
  return held;
}
