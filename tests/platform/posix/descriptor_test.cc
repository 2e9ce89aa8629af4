// The writer that never waits hands over what fits and says how much; a
// real failure is still an error.
#include "platform/posix/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace {

TEST(WriteDescriptorNow, StopsAtAFullPipeAndFailsOnAClosedOne) {
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, O_NONBLOCK));
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  const std::string bytes(static_cast<std::size_t>(capacity) + 100, 'x');
  std::size_t written = 0;
  EXPECT_EQ(0,
            WriteDescriptorNow(ends[1], bytes.data(), bytes.size(), written));
  EXPECT_EQ(static_cast<std::size_t>(capacity), written);
  EXPECT_EQ(0, WriteDescriptorNow(ends[1], bytes.data(), 1, written));
  EXPECT_EQ(0u, written);
  close(ends[0]);
  EXPECT_EQ(160, WriteDescriptorNow(ends[1], bytes.data(), 1, written));
  EXPECT_EQ(160, WriteDescriptor(ends[1], bytes.data(), 1));
  EXPECT_EQ(0, WriteDescriptor(ends[1], bytes.data(), 0)) << "nothing to do";
  close(ends[1]);
}

}  // namespace
