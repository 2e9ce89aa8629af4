// The one write loop: what it does with each answer of write(), through a
// scripted write() on a test descriptor (the test binary is linked with
// --wrap=write), and on real pipes.
#include "platform/posix/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

// One answer of the scripted write(): `takes` bytes (at most what it is
// given), or, when `err` is set, -1 with that errno.
struct Answer {
  int takes;
  int err;
};

struct Script {
  int fd = -1;  // the descriptor whose writes are scripted; -1 when none
  std::vector<Answer> answers;
  std::size_t next = 0;
  bool repeatLast = false;  // the last answer for ever
  std::string taken;        // what the scripted writes took
  int calls = 0;
};

Script script;

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* bytes, size_t size);

extern "C" ssize_t __wrap_write(int fd, const void* bytes, size_t size) {
  if (fd != script.fd || script.fd < 0) return __real_write(fd, bytes, size);
  ++script.calls;
  // Past the script every write takes all it is given.
  Answer answer = {static_cast<int>(size), 0};
  if (script.next < script.answers.size()) {
    answer = script.answers[script.next];
    if (!script.repeatLast || script.next + 1 < script.answers.size()) {
      ++script.next;
    }
  }
  if (answer.err != 0) {
    errno = answer.err;
    return -1;
  }
  std::size_t n = std::min(size, static_cast<std::size_t>(answer.takes));
  script.taken.append(static_cast<const char*>(bytes), n);
  return static_cast<ssize_t>(n);
}

namespace {

TEST(WriteDescriptor, AnswersOfWriteTable) {
  const std::string kBytes = "0123456789";
  constexpr int kAll = 1 << 20;
  const struct {
    const char* label;
    std::vector<Answer> answers;
    bool repeatLast;
    WhenFull whenFull;
    std::size_t size;
    int want;
    std::size_t wantWritten;
  } kCases[] = {
      {"one write takes all", {{kAll, 0}}, false, WhenFull::kWait, 10, 0, 10},
      {"short writes go on",
       {{3, 0}, {1, 0}, {2, 0}},
       false,
       WhenFull::kWait,
       10,
       0,
       10},
      {"EINTR is tried again",
       {{0, EINTR}, {4, 0}, {0, EINTR}},
       false,
       WhenFull::kWait,
       10,
       0,
       10},
      {"EAGAIN then ready",
       {{2, 0}, {0, EAGAIN}},
       false,
       WhenFull::kWait,
       10,
       0,
       10},
      {"EWOULDBLOCK then ready",
       {{0, EWOULDBLOCK}},
       false,
       WhenFull::kWait,
       10,
       0,
       10},
      {"EAGAIN ends a write that must not wait",
       {{2, 0}, {0, EAGAIN}},
       false,
       WhenFull::kStop,
       10,
       0,
       2},
      {"EAGAIN for ever while ready ends within the bound",
       {{3, 0}, {0, EAGAIN}},
       true,
       WhenFull::kWait,
       10,
       EAGAIN,
       3},
      {"a zero-byte write is a full disk",
       {{4, 0}, {0, 0}},
       false,
       WhenFull::kWait,
       10,
       ENOSPC,
       4},
      {"nothing to write makes no call",
       {{0, EIO}},
       false,
       WhenFull::kWait,
       0,
       0,
       0},
      {"ENOSPC", {{5, 0}, {0, ENOSPC}}, false, WhenFull::kWait, 10, ENOSPC, 5},
      {"EDQUOT", {{0, EDQUOT}}, false, WhenFull::kWait, 10, EDQUOT, 0},
      {"EFBIG", {{0, EFBIG}}, false, WhenFull::kWait, 10, EFBIG, 0},
      {"EIO", {{0, EIO}}, false, WhenFull::kStop, 10, EIO, 0},
      {"EPIPE", {{7, 0}, {0, EPIPE}}, false, WhenFull::kWait, 10, EPIPE, 7},
      {"EBADF", {{0, EBADF}}, false, WhenFull::kWait, 10, EBADF, 0},
      {"EACCES", {{0, EACCES}}, false, WhenFull::kWait, 10, EACCES, 0},
      {"ENXIO", {{0, ENXIO}}, false, WhenFull::kWait, 10, ENXIO, 0},
  };
  // An empty pipe, which poll() calls ready, stands behind the script.
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  for (const auto& c : kCases) {
    script = Script();
    script.fd = ends[1];
    script.answers = c.answers;
    script.repeatLast = c.repeatLast;
    std::size_t written = 99;
    int got =
        WriteDescriptor(ends[1], kBytes.data(), c.size, c.whenFull, written);
    script.fd = -1;
    EXPECT_EQ(c.want, got) << c.label;
    EXPECT_EQ(c.wantWritten, written) << c.label;
    EXPECT_EQ(kBytes.substr(0, c.wantWritten), script.taken) << c.label;
    if (c.size == 0) {
      EXPECT_EQ(0, script.calls) << c.label;
    }
  }
  close(ends[0]);
  close(ends[1]);
}

// A full non-blocking pipe: waited for until a slow reader takes it all, or
// left at once when the write must not wait; a pipe without reader fails.
TEST(WriteDescriptor, FullPipeIsWaitedForOrLeft) {
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, O_NONBLOCK));
  const auto capacity = static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ));
  std::string bytes(3 * capacity + 100, 'x');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  std::size_t written = 0;
  EXPECT_EQ(0, WriteDescriptor(ends[1], bytes.data(), bytes.size(),
                               WhenFull::kStop, written));
  EXPECT_EQ(capacity, written);
  EXPECT_EQ(
      0, WriteDescriptor(ends[1], bytes.data(), 1, WhenFull::kStop, written));
  EXPECT_EQ(0u, written);

  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(0, WriteDescriptor(ends[1], bytes.data(), bytes.size()));
  close(ends[1]);
  reader.join();
  EXPECT_TRUE(read == bytes.substr(0, capacity) + bytes) << read.size();

  ASSERT_EQ(0, pipe(ends));
  close(ends[0]);
  EXPECT_EQ(EPIPE, WriteDescriptor(ends[1], bytes.data(), 1));
  close(ends[1]);
}

}  // namespace
