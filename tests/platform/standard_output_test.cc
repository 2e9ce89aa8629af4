// Standard output passes code page 437 through, or transcodes it to UTF-8
// leaving the control codes of the report as they are.
#include "platform/standard_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Collect(bool utf8, std::string_view bytes) {
  std::string sink;
  CaptureStandardOutput(&sink);
  SetStandardOutputUtf8(utf8);
  EXPECT_EQ(WriteStandardOutput(bytes), 0);
  SetStandardOutputUtf8(false);
  CaptureStandardOutput(nullptr);
  return sink;
}

TEST(StandardOutput, TranscodesOnlyWhenAsked) {
  std::string line = "\x1b[2J\xC9\xCD\xBB\f\xFE ok\r\n";
  EXPECT_EQ(Collect(false, line), line);
  EXPECT_EQ(Collect(true, line), "\x1b[2J\u2554\u2550\u2557\f\u25A0 ok\r\n");
}

}  // namespace
