// A setting that cannot be used costs one line on standard error naming it,
// and the run goes on with the default.
#include <gtest/gtest.h>

#include <string>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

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
  ASSERT_EQ(reference.err, "");

  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"KORVA_HEAP", "abc"},        {"KORVA_HEAP", "0"},
      {"KORVA_HEAP", "-5"},         {"KORVA_HEAP", "4096k"},
      {"KORVA_HEAP", "2147483648"}, {"KORVA_VIDEO_MODE", "256"},
      {"KORVA_VIDEO_MODE", "x"},    {"KORVA_CHARSET", "latin1"},
  };
  for (const Case& c : cases) {
    KorvaCall call = plain;
    call.env.push_back({c.name, c.value});
    KorvaRun run = RunKorvaProcess(call);
    std::string label = std::string(c.name) + "=" + c.value;
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.out, reference.out) << label;
    EXPECT_EQ(run.screen, reference.screen) << label;
    EXPECT_EQ(run.err.rfind("korva: " + std::string(c.name) + ": ", 0), 0u)
        << label << ": " << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << label;
  }
  RemoveTree(dir);
}

}  // namespace
