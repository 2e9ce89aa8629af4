// A DOS BBS under DOSBox reads the bulletins KORVA wrote into the folder
// DOSBox mounts as drive C:, byte for byte, also when it asks for a
// bulletin by a name longer than DOS keeps or in a folder so named; what
// DOS cannot see under its name, KORVA does not write.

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

// DOS asks for C:\BULLETINS as C:\BULLETIN and sees the host folder
// BULLETINS only as BULLET~1: KORVA writes where DOS reads, leaves the long
// folder alone, fails where only that one is there, and refuses a bulletin
// that DOSBox has as a device.
TEST(Dosbox, LongFolderNamesAndDevicesAreAsDosSeesThem) {
  if (!FileExists(kDosbox)) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
  }
  const std::string dir = MakeTempDir();
  const std::string drive = dir + "/bbs";
  HostDescription host;
  host.configLines = {"DD C:\\BULLETINS"};
  host.users = WorstCaseUsers(20);
  host.folders = {"BULLETIN", "BULLETINS", "OUT"};
  HostDescription alone = host;
  alone.configLines = {"DD C:\\ALONE\\BULLETINS"};
  alone.folders = {"BULLETINS"};
  std::string error;
  ASSERT_TRUE(WriteHostDirectory(host, drive, error)) << error;
  ASSERT_TRUE(WriteHostDirectory(alone, drive + "/ALONE", error)) << error;
  const std::string stale = "\x1b[2Jstale report\r\n";
  for (const char* name : {"/BULLETINS/7.CBS", "/ALONE/BULLETINS/7.CBS"}) {
    WriteBytes(drive + name, stale);
  }

  KorvaCall run;
  run.args = {"7"};
  run.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", drive}};
  KorvaRun both = RunKorvaProcess(run);
  run.args = {"EMMXXXX0"};
  KorvaRun device = RunKorvaProcess(run);
  run.args = {"7"};
  run.env[0].second = "C:\\ALONE";
  KorvaRun longOnly = RunKorvaProcess(run);

  // An IF whose test fails still creates the file it redirects to, empty.
  WriteBytes(dir + "/dosbox.conf",
             "[sdl]\noutput=surface\n"
             "[mixer]\nnosound=true\n"
             "[autoexec]\n"
             "mount c \"" +
                 drive +
                 "\"\n"
                 "c:\n"
                 "type C:\\BULLETINS\\7.CBS > C:\\OUT\\BOTH.TXT\n"
                 "type C:\\ALONE\\BULLETINS\\7.CBS > C:\\OUT\\ALONE.TXT\n"
                 "dir C:\\ALONE > C:\\OUT\\DIR.TXT\n"
                 "if exist C:\\BULLETIN\\EMMXXXX0 echo device > "
                 "C:\\OUT\\EMM.TXT\n"
                 "exit\n");
  KorvaRun dosbox = RunDosbox(dir);
  auto text = [&](const std::string& name) {
    std::string bytes = ReadFileBytes(drive + "/" + name);
    std::erase(bytes, '\r');
    return bytes;
  };
  const std::string written = ReadFileBytes(drive + "/BULLETIN/7.CBS");
  const std::string typed = ReadFileBytes(drive + "/OUT/BOTH.TXT");
  const std::string longKept = ReadFileBytes(drive + "/BULLETINS/7.CBS");
  const std::string typedAlone = text("OUT/ALONE.TXT");
  const std::string listing = text("OUT/DIR.TXT");
  const std::string emm = text("OUT/EMM.TXT");
  const std::vector<std::string> made = ListDir(drive + "/BULLETIN");
  const std::vector<std::string> aloneNow = ListDir(drive + "/ALONE/BULLETINS");
  RemoveTree(dir);

  ASSERT_EQ(0, dosbox.status) << dosbox.out << dosbox.err;
  ASSERT_EQ(0, both.status) << both.err;
  EXPECT_NE(std::string::npos, written.find("\x1b[")) << written;
  EXPECT_TRUE(typed == written) << typed.size() << " of " << written.size();
  EXPECT_EQ(stale, longKept);

  EXPECT_EQ(3, longOnly.status);
  EXPECT_EQ(
      "korva: runtime error 3 (path not found) creating "
      "C:\\ALONE\\BULLETINS\\7.CBS: folder " +
          drive + "/ALONE/BULLETIN not found; the host has " + drive +
          "/ALONE/BULLETINS, which DOS does not see under that name\n",
      longOnly.err);
  EXPECT_EQ((std::vector<std::string>{"7.CBS"}), aloneNow);
  EXPECT_EQ("File C:\\ALONE\\BULLETINS\\7.CBS not found.\n", typedAlone);
  EXPECT_NE(std::string::npos, listing.find("BULLET~1")) << listing;

  EXPECT_EQ(5, device.status);
  EXPECT_EQ(
      "korva: runtime error 5 (access denied) creating "
      "C:\\BULLETINS\\EMMXXXX0.CBS (" +
          drive + "/BULLETIN/EMMXXXX0.CBS): a DOS device name\n",
      device.err);
  EXPECT_EQ("device\n", emm);
  EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), made);
}

}  // namespace
