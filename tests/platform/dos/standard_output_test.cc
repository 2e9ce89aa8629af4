// Standard output passes code page 437 through, or transcodes it to UTF-8
// leaving the control codes of the report as they are; a terminal gets each
// write at once, a file only at the flush.
#include "platform/dos/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/memory_file.h"
#include "support/output_capture.h"

namespace {

std::string Collect(bool utf8, std::string_view bytes) {
  return StandardOutputOf([&] {
    SetStandardOutputUtf8(utf8);
    EXPECT_EQ(WriteStandardOutput(bytes).code, 0);
    SetStandardOutputUtf8(false);
  });
}

TEST(StandardOutput, TranscodesOnlyWhenAsked) {
  std::string line = "\x1b[2J\xC9\xCD\xBB\f\xFE ok\r\n";
  EXPECT_EQ(Collect(false, line), line);
  EXPECT_EQ(Collect(true, line), "\x1b[2J\u2554\u2550\u2557\f\u25A0 ok\r\n");
}

// What the terminal's other side can read within 5 s, once something is
// there and nothing more follows for 100 ms.
std::string ReadWaiting(int master) {
  std::string got;
  int waitMs = 5000;
  struct pollfd entry = {master, POLLIN, 0};
  while (poll(&entry, 1, waitMs) == 1 && (entry.revents & POLLIN) != 0) {
    char buffer[256];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    waitMs = 100;
  }
  return got;
}

off_t SizeOf(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? info.st_size : -1;
}

TEST(StandardOutput, TerminalGetsEachLineAtOnceAFileAtTheFlush) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  struct termios raw;
  ASSERT_EQ(0, tcgetattr(slave, &raw));
  cfmakeraw(&raw);
  ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &raw));
  std::string first, second;
  WithStandardOutputOn(slave, [&] {
    WriteStandardOutput("first line\r\n");
    first = ReadWaiting(master);
    WriteStandardOutput("second line\r\n");
    second = ReadWaiting(master);
  });
  EXPECT_EQ("first line\r\n", first);
  EXPECT_EQ("second line\r\n", second);
  close(slave);
  close(master);

  DosFile file = MemoryDosFile("");
  off_t beforeFlush = -1;
  WithStandardOutputOn(file.fd, [&] {
    WriteStandardOutput("first line\r\n");
    WriteStandardOutput("second line\r\n");
    beforeFlush = SizeOf(file.fd);
  });
  EXPECT_EQ(0, beforeFlush);
  EXPECT_EQ(25, SizeOf(file.fd));
  CloseDosFile(file);
}

}  // namespace
