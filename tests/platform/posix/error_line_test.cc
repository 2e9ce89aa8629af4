// Standard error lines: every byte that could act on a terminal is written
// as \xHH, the rest as it is.
#include "platform/posix/error_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// What WriteErrorLine writes for `message`.
std::string ErrorLineOf(std::string_view message) {
  int pipeFds[2];
  EXPECT_EQ(0, pipe2(pipeFds, O_NONBLOCK));
  int saved = dup(2);
  dup2(pipeFds[1], 2);
  WriteErrorLine(message);
  dup2(saved, 2);
  close(saved);
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  return text;
}

TEST(ErrorLine, EveryByteValue) {
  std::string all;
  std::string want = "korva: ";
  for (int code = 0; code < 256; ++code) {
    all += static_cast<char>(code);
    if (code >= 32 && code < 127) {
      want += static_cast<char>(code);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      want += escaped;
    }
  }
  want += '\n';
  EXPECT_EQ(want, ErrorLineOf(all));
}

TEST(ErrorLine, LongerThanItsBufferStaysOneLine) {
  std::string message(5000, '\x1b');
  std::string want = "korva: ";
  for (int i = 0; i < 5000; ++i) want += "\\x1B";
  EXPECT_EQ(want + "\n", ErrorLineOf(message));
}

// A blank at an end or a tab would not show in the line, nor would an empty
// value: the name is quoted.
TEST(ShownName, QuotesWhatABlankWouldHide) {
  static const struct {
    const char* name;
    const char* want;
  } kCases[] = {
      {"/srv/bbs/BULL", "/srv/bbs/BULL"},
      {"C:\\MY BBS", "C:\\MY BBS"},
      {"/srv/BULL  ", "\"/srv/BULL  \""},
      {" C:", "\" C:\""},
      {"a\tb", "\"a\tb\""},
      {"", "\"\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, ShownName(c.name)) << c.name;
  }
}

}  // namespace
