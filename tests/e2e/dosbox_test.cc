// A DOS BBS under DOSBox reads the bulletins KORVA wrote into the folder
// DOSBox mounts as drive C:, byte for byte, also when it asks for a
// bulletin by a name longer than DOS keeps.

#include "support/dosbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

TEST(Dosbox, TypesBothBulletinsAsKorvaWroteThem) {
  if (!FileExists(kDosbox)) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
  }
  std::string dir = MakeTempDir();
  std::string drive = dir + "/bbs";
  HostDescription host;
  host.configLines = {"SN DOSBOX TEST", "DD C:\\BULL"};
  // Enough users for bulletins of many DOS clusters, with box characters
  // and colour codes throughout.
  host.users = WorstCaseUsers(300);
  host.folders = {"BULL", "OUT"};
  std::string error;
  ASSERT_TRUE(WriteHostDirectory(host, drive, error)) << error;

  KorvaCall run;
  run.args = {"7", "/LN:-1"};
  run.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", drive}};
  KorvaRun korva = RunKorvaProcess(run);
  ASSERT_EQ(0, korva.status) << korva.err;
  // DOS cuts TOPUSERS1 to TOPUSERS, the name KORVA writes.
  run.args = {"TOPUSERS1", "/LN:5"};
  korva = RunKorvaProcess(run);
  ASSERT_EQ(0, korva.status) << korva.err;

  // What a BBS does when it shows a bulletin: TYPE it, here into a file.
  WriteBytes(dir + "/dosbox.conf",
             "[sdl]\noutput=surface\n"
             "[mixer]\nnosound=true\n"
             "[autoexec]\n"
             "mount c \"" +
                 drive +
                 "\"\n"
                 "c:\n"
                 "type C:\\BULL\\7.CBS > C:\\OUT\\ANSI.TXT\n"
                 "type C:\\BULL\\7 > C:\\OUT\\PLAIN.TXT\n"
                 "type C:\\BULL\\TOPUSERS1.CBS > C:\\OUT\\LONG.TXT\n"
                 "type C:\\BULL\\TOPUSERS1 > C:\\OUT\\LONGP.TXT\n"
                 "exit\n");
  KorvaRun dosbox = RunDosbox(dir);
  std::string ansi = ReadFileBytes(drive + "/BULL/7.CBS");
  std::string plain = ReadFileBytes(drive + "/BULL/7");
  std::string typedAnsi = ReadFileBytes(drive + "/OUT/ANSI.TXT");
  std::string typedPlain = ReadFileBytes(drive + "/OUT/PLAIN.TXT");
  std::string longAnsi = ReadFileBytes(drive + "/BULL/TOPUSERS.CBS");
  std::string longPlain = ReadFileBytes(drive + "/BULL/TOPUSERS");
  std::string typedLong = ReadFileBytes(drive + "/OUT/LONG.TXT");
  std::string typedLongPlain = ReadFileBytes(drive + "/OUT/LONGP.TXT");
  std::vector<std::string> bulletins = ListDir(drive + "/BULL");
  RemoveTree(dir);

  ASSERT_EQ(0, dosbox.status) << dosbox.out << dosbox.err;
  ASSERT_GT(ansi.size(), 20000u);
  EXPECT_NE(std::string::npos, ansi.find("\x1b["));
  EXPECT_NE(std::string::npos, plain.find('\xC4'));
  EXPECT_TRUE(typedAnsi == ansi) << typedAnsi.size() << " of " << ansi.size();
  EXPECT_TRUE(typedPlain == plain)
      << typedPlain.size() << " of " << plain.size();
  EXPECT_EQ(
      (std::vector<std::string>{"7", "7.CBS", "TOPUSERS", "TOPUSERS.CBS"}),
      bulletins);
  ASSERT_NE(std::string::npos, longAnsi.find("\x1b["));
  EXPECT_TRUE(typedLong == longAnsi)
      << typedLong.size() << " of " << longAnsi.size();
  EXPECT_TRUE(typedLongPlain == longPlain)
      << typedLongPlain.size() << " of " << longPlain.size();
}

}  // namespace
