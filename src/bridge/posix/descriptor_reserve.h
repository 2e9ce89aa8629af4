// Descriptors held back (open on /dev/null) so that what must not fail for
// want of one, korva's pipes, finds them free however many callers the
// bridge holds.
#pragma once

#include <cstddef>

inline constexpr std::size_t kReservedDescriptors = 4;  // two pipes

struct DescriptorReserve {
  int fds[kReservedDescriptors] = {-1, -1, -1, -1};
};

// Opens descriptors until the reserve is full or none is left. Returns how
// many it holds.
std::size_t FillReserve(DescriptorReserve& reserve);

// Closes them all, for the next step to take.
void ReleaseReserve(DescriptorReserve& reserve);

// How many it holds.
std::size_t ReservedCount(const DescriptorReserve& reserve);
