// What docs/BBS.md and the manual say of DOSBox's RESCAN, tried in DOSBox:
// a bulletin that appears after DOSBox read its drive's listing is found by
// TYPE, as a BBS shows it, but not by IF EXIST or DIR; RESCAN D: typed on
// drive C: leaves D: as it was, while RESCAN on D: itself refreshes it.
//
// The file appears through a second drive on the same folder, so that
// DOSBox itself makes it while drive D: keeps its listing: the run needs
// no timing between DOSBox and the test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "hostgen.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

TEST(DosboxRescan, ANewBulletinIsTypedButNotListedUntilItsDriveIsRescanned) {
  if (!FileExists(kDosbox)) {
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
  }
  const std::string dir = MakeTempDir();
  const std::string drive = dir + "/bbs";
  ASSERT_EQ(0, mkdir(drive.c_str(), 0755));
  // An IF whose test fails still creates the file it redirects to, empty.
  WriteBytes(dir + "/dosbox.conf",
             "[sdl]\noutput=surface\n"
             "[mixer]\nnosound=true\n"
             "[autoexec]\n"
             "mount c \"" +
                 drive + "\"\nmount d \"" + drive +
                 "\"\n"
                 "c:\n"
                 "dir d:\\ > c:\\LISTED.TXT\n"
                 "echo typed > c:\\TYPED\n"
                 "echo exists > c:\\EXISTS\n"
                 "echo listed > c:\\DIRED\n"
                 "echo rescan > c:\\RESCAN\n"
                 "type d:\\TYPED > c:\\TYPE.TXT\n"
                 "if exist d:\\EXISTS echo yes > c:\\IF.TXT\n"
                 "dir d:\\ > c:\\DIR.TXT\n"
                 "rescan d:\n"
                 "if exist d:\\RESCAN echo yes > c:\\OTHER.TXT\n"
                 "d:\n"
                 "rescan\n"
                 "c:\n"
                 "if exist d:\\RESCAN echo yes > c:\\OWN.TXT\n"
                 "exit\n");
  KorvaRun dosbox = RunDosbox(dir);
  auto text = [&](const char* name) {
    std::string bytes = ReadFileBytes(drive + "/" + name);
    std::erase(bytes, '\r');
    return bytes;
  };
  std::string listing = text("DIR.TXT");
  std::string typed = text("TYPE.TXT");
  std::string exists = text("IF.TXT");
  std::string other = text("OTHER.TXT");
  std::string own = text("OWN.TXT");
  RemoveTree(dir);

  ASSERT_EQ(0, dosbox.status) << dosbox.out << dosbox.err;
  EXPECT_EQ("typed\n", typed);
  EXPECT_EQ("", exists);
  ASSERT_NE(std::string::npos, listing.find("Directory of D:\\")) << listing;
  EXPECT_EQ(std::string::npos, listing.find("DIRED")) << listing;
  EXPECT_EQ("", other);
  EXPECT_EQ("yes\n", own);
}

}  // namespace
