#include "platform/posix/trusted_path.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/other_user.h"

namespace {

namespace fs = std::filesystem;

std::string Nobody() { return getpwuid(kNobody)->pw_name; }
std::string NoGroup() { return getgrgid(kNoGroup)->gr_name; }

// A root run's way to a file: what another user could change refuses it,
// naming who; a tree of root's alone passes, links followed.
TEST(CheckTrustedWay, RefusesWhatAnotherUserCouldChange) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is a root run's";
  const std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0755);
  // OK: root's, 0755; MINE: nobody's; GROUP: writable by nogroup; ROOTGROUP:
  // writable by root's group; ALL: writable by all; STICKY: as /tmp.
  for (const char* folder :
       {"OK", "MINE", "GROUP", "ROOTGROUP", "ALL", "STICKY"}) {
    fs::create_directory(dir + "/" + folder);
    WriteBytes(dir + "/" + folder + "/F", "file");
  }
  chown((dir + "/MINE").c_str(), kNobody, kNoGroup);
  chown((dir + "/GROUP").c_str(), 0, kNoGroup);
  chmod((dir + "/GROUP").c_str(), 0775);
  chmod((dir + "/ROOTGROUP").c_str(), 0775);
  chmod((dir + "/ALL").c_str(), 0777);
  chmod((dir + "/STICKY").c_str(), 01777);
  WriteBytes(dir + "/STICKY/THEIRS", "file");
  chown((dir + "/STICKY/THEIRS").c_str(), kNobody, kNoGroup);
  fs::create_directory(dir + "/OK/SUB");
  WriteBytes(dir + "/OK/SUB/G", "file");
  fs::create_symlink("SUB/G", dir + "/OK/TO_G");
  fs::create_symlink("../MINE/F", dir + "/OK/TO_MINE");
  fs::create_symlink(dir + "/OK/SUB", dir + "/OK/ABS_SUB");
  fs::create_symlink("LOOP", dir + "/OK/LOOP");
  fs::create_symlink("F", dir + "/STICKY/THEIR_LINK");
  lchown((dir + "/STICKY/THEIR_LINK").c_str(), kNobody, kNoGroup);
  fs::create_symlink("F", dir + "/OK/THEIR_LINK");
  lchown((dir + "/OK/THEIR_LINK").c_str(), kNobody, kNoGroup);

  const std::string nobodyMay = ": run korva as that user";
  const struct {
    std::string label;
    std::string path;  // below dir
    int err;
    std::string reason;  // for EACCES; $ stands for dir
    std::string entry;   // the entry reached, for 0
  } kCases[] = {
      {"root's tree", "/OK/F", 0, "", "F"},
      {"a missing last entry", "/OK/NEW", 0, "", "NEW"},
      {"root's group may write", "/ROOTGROUP/F", 0, "", "F"},
      {"root's entry in a sticky folder", "/STICKY/F", 0, "", "F"},
      {"a missing entry in a sticky folder", "/STICKY/NEW", 0, "", "NEW"},
      {"root's link, followed", "/OK/TO_G", 0, "", "G"},
      {"root's link to a folder, then a file", "/OK/ABS_SUB/G", 0, "", "G"},
      {"a folder of another owner", "/MINE/F", EACCES,
       "$/MINE is writable by " + Nobody() + nobodyMay, ""},
      {"a folder another group may write", "/GROUP/F", EACCES,
       "$/GROUP is writable by the group " + NoGroup() +
           ": run korva as the BBS's account",
       ""},
      {"a folder every user may write", "/ALL/F", EACCES,
       "$/ALL is writable by every user: run korva as the BBS's account", ""},
      {"another owner's file in a sticky folder", "/STICKY/THEIRS", EACCES,
       "$/STICKY/THEIRS belongs to " + Nobody() + nobodyMay, ""},
      {"another owner's link in a sticky folder", "/STICKY/THEIR_LINK", EACCES,
       "$/STICKY/THEIR_LINK belongs to " + Nobody(), ""},
      {"another owner's link in root's folder", "/OK/THEIR_LINK", EACCES,
       "$/OK/THEIR_LINK belongs to " + Nobody(), ""},
      {"root's link into another owner's folder", "/OK/TO_MINE", EACCES,
       "$/MINE is writable by " + Nobody() + nobodyMay, ""},
      {"a folder missing on the way", "/NOPE/F", ENOENT, "", ""},
      {"a link loop", "/OK/LOOP", ELOOP, "", ""},
  };
  for (const auto& c : kCases) {
    CheckedWay way;
    std::string reason;
    int err = CheckTrustedWay(dir + c.path, way, reason);
    EXPECT_EQ(c.err, err) << c.label << ": " << reason;
    if (c.err == EACCES) {
      std::string want = c.reason;
      want.replace(0, 1, dir);
      EXPECT_EQ(want, reason) << c.label;
    }
    if (c.err == 0) {
      EXPECT_GE(way.folder, 0) << c.label;
      EXPECT_EQ(c.entry, way.entry) << c.label;
    } else {
      EXPECT_EQ(-1, way.folder) << c.label;
    }
    CloseCheckedWay(way);
  }
  RemoveTree(dir);
}

TEST(CheckTrustedWay, ARunAsAnotherUserChecksNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::string dir = MakeTempDir();
  chown(dir.c_str(), kNobody, kNoGroup);
  EXPECT_TRUE(DoAsUser(kNobody, kNoGroup, [&] {
    CheckedWay way;
    std::string reason;
    return CheckTrustedWay(dir + "/F", way, reason) == 0 && way.folder == -1;
  }));
  RemoveTree(dir);
}

}  // namespace
