// A bulletin that outgrows the file size limit fails as a full disk does,
// without a mount: status 101 and the earlier bulletins as they were.
#include <gtest/gtest.h>

#include <string>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

TEST(FileSizeLimit, BulletinPastTheLimitIsADiskWriteError) {
  std::string dir = MakeTempDir();
  HostDescription host;
  host.configLines = {"DD C:\\BULL"};
  host.folders = {"BULL"};
  host.users = WorstCaseUsers(4096);
  std::string error;
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  WriteBytes(dir + "/BULL/7.CBS", "earlier ansi bulletin");
  WriteBytes(dir + "/BULL/7", "earlier plain bulletin");

  KorvaCall call;
  call.args = {"7", "/LN:-1"};
  call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir}};
  call.fileSizeLimit = 20000;  // room for the screen capture, not a report
  KorvaRun run = RunKorvaProcess(call);

  EXPECT_FALSE(run.signaled) << "killed by signal " << run.signal;
  EXPECT_EQ(run.status, 101);
  std::string tail = run.out.substr(run.out.rfind("Runtime error"));
  EXPECT_EQ(tail.substr(0, 21), "Runtime error 101 at ");
  EXPECT_EQ(tail.substr(tail.size() - 3), ".\r\n");
  EXPECT_EQ(ReadFileBytes(dir + "/BULL/7.CBS"), "earlier ansi bulletin");
  EXPECT_EQ(ReadFileBytes(dir + "/BULL/7"), "earlier plain bulletin");
  EXPECT_EQ(ListDir(dir + "/BULL"), (std::vector<std::string>{"7", "7.CBS"}));
  EXPECT_EQ(run.screen.size(), 4129u);
  RemoveTree(dir);
}

}  // namespace
