// A setting that cannot be used costs one line on standard error naming it,
// and the run goes on with the default.
#include <gtest/gtest.h>

#include <string>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

// Each bad value is judged against a reference run of the same host and arguments, so falling back
// to the default shows as equal output and an equal screen, with no expected report spelled out
// here.
TEST(Settings, UnusableValueGetsOneLineAndTheDefault) {
  std::string dir = MakeTempDir();
  HostDescription host;
  std::string error;
  ASSERT_TRUE(ParseHostDescription("cnf: DD " + dir +
                                       "\nuser: SYSOP\nuser: JOHN DOE | "
                                       "calls=12\n",
                                   host, error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;

  KorvaCall plain;
  plain.args = {"7"};
  plain.env = {{"GTPATH", dir}};
  KorvaRun reference = RunKorvaProcess(plain);
  ASSERT_EQ(reference.status, 0);
  // The reference must be silent, since the cases below compare the whole of standard error with a
  // single line.
  ASSERT_EQ(reference.err, "");

  // The line shows the value as given, a blank in it too.
  const char* heap = " is not a positive decimal number of bytes below 2^31";
  const char* mode = " is not a number from 0 to 255";
  // err holds the value as the message shows it plus the reason. Values with a blank appear in
  // double quotes there, the others bare. 2147483648 is 2^31 itself and 256 is one past 255, so
  // both test the first number out of range.
  struct Case {
    const char* name;
    const char* value;
    std::string err;
  } cases[] = {
      {"KORVA_HEAP", "abc", std::string("abc") + heap},
      {"KORVA_HEAP", "0", std::string("0") + heap},
      {"KORVA_HEAP", "-5", std::string("-5") + heap},
      {"KORVA_HEAP", "4096k", std::string("4096k") + heap},
      {"KORVA_HEAP", "2147483648", std::string("2147483648") + heap},
      {"KORVA_HEAP", "65536 ", std::string("\"65536 \"") + heap},
      {"KORVA_VIDEO_MODE", "256", std::string("256") + mode},
      {"KORVA_VIDEO_MODE", "x", std::string("x") + mode},
      {"KORVA_CHARSET", "latin1", "latin1 is not cp437 or utf8"},
      {"KORVA_CHARSET", "utf8 ", "\"utf8 \" is not cp437 or utf8"},
  };
  for (const Case& c : cases) {
    // A fresh copy of the plain call keeps one case's variable out of the next.
    KorvaCall call = plain;
    call.env.push_back({c.name, c.value});
    KorvaRun run = RunKorvaProcess(call);
    std::string label = std::string(c.name) + "=" + c.value;
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.out, reference.out) << label;
    EXPECT_EQ(run.screen, reference.screen) << label;
    // Equality, not a search, so a second message would fail the case too.
    EXPECT_EQ("korva: " + std::string(c.name) + ": " + c.err +
                  "; using the default\n",
              run.err)
        << label;
  }
  RemoveTree(dir);
}

}  // namespace
