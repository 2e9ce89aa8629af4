// Standard output passes code page 437 through, or transcodes it to UTF-8
// leaving the control codes of the report as they are; a terminal gets each
// write at once, a file only at the flush.
#include "platform/dos/standard_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/memory_file.h"
#include "support/output_capture.h"
#include "support/terminal_side.h"

namespace {

// The charset switch outlives the call, so it is set back to pass-through before the capture ends;
// otherwise a later test would inherit UTF-8.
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

// A failed fstat gives -1, which cannot be mistaken for the size 0 of an unflushed file.
off_t SizeOf(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? info.st_size : -1;
}

TEST(StandardOutput, TerminalGetsEachLineAtOnceAFileAtTheFlush) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  struct termios raw;
  ASSERT_EQ(0, tcgetattr(slave, &raw));
  // Raw mode stops the terminal from rewriting output, such as turning "\n" into "\r\n", so the
  // master sees exactly the bytes written.
  cfmakeraw(&raw);
  ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &raw));
  std::string first, second;
  WithStandardOutputOn(slave, [&] {
    WriteStandardOutput("first line\r\n");
    // Reading between the two writes ties each line to its own write; one read after both could
    // not show a delayed first line.
    first = WrittenToTerminal(master);
    WriteStandardOutput("second line\r\n");
    second = WrittenToTerminal(master);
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
    // Measured inside the callback, while both lines are still held back. Once
    // WithStandardOutputOn has returned, the file has 12 + 13 = 25 bytes.
    beforeFlush = SizeOf(file.fd);
  });
  EXPECT_EQ(0, beforeFlush);
  EXPECT_EQ(25, SizeOf(file.fd));
  CloseDosFile(file);
}

}  // namespace
