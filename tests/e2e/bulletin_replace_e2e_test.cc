// Replacing the bulletins keeps what the sysop set (owner, group, mode, a
// link's target), refuses at creation what rename could not replace, and
// stays whole or nothing where the file system cannot exchange two names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/other_user.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldAnsi = "\x1b[2Jold report\r\n";
const std::string kOldPlain = "\fold report\r\n";

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

Owner OwnerOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

bool operator==(const Owner& a, const Owner& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode;
}

std::ostream& operator<<(std::ostream& out, const Owner& o) {
  return out << o.uid << ':' << o.gid << " mode 0" << std::oct << o.mode
             << std::dec;
}

// Drive C: holds GT.CNF, USER.CTL and the bulletins in BULL.
class BulletinReplaceE2e : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    chmod(dir_.c_str(), 0755);
    bull_ = dir_ + "/BULL";
    fs::create_directories(bull_);
    WriteBytes(dir_ + "/GT.CNF", ConfigText({"DD C:\\BULL"}));
    HostUser sysop;
    sysop.name = "SYSOP";
    HostUser ann;
    ann.name = "ANN";
    ann.calls = 5;
    WriteBytes(dir_ + "/USER.CTL", UserFileBytes({sysop, ann}));
    WriteOldBulletins();
  }
  void TearDown() override { RemoveTree(dir_); }

  void WriteOldBulletins() {
    WriteBytes(bull_ + "/7.CBS", kOldAnsi);
    WriteBytes(bull_ + "/7", kOldPlain);
  }

  KorvaCall Call() const {
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}};
    return call;
  }

  bool BulletinsAreNew() const {
    return ReadFileBytes(bull_ + "/7.CBS").find("ANN") != std::string::npos &&
           ReadFileBytes(bull_ + "/7").find("ANN") != std::string::npos;
  }

  std::string dir_, bull_;
};

// Whichever rename fails, the earlier bulletins are left as they were, and
// what the run kept aside for the first is gone again.
TEST_F(BulletinReplaceE2e, AFailedRenameLeavesTheEarlierBulletins) {
  const struct {
    const char* label;
    bool noExchange, noLink;
    const char* failRenames;
    bool putBackFails;
  } kCases[] = {
      {"names exchanged", false, false, "1", false},
      {"no exchange, the first rename failing after the link aside", true,
       false, "1", false},
      {"no exchange and no links, the first rename failing after the copy",
       true, true, "1", false},
      {"no exchange, the earlier linked aside", true, false, "2", false},
      {"no exchange and no links, copied aside", true, true, "2", false},
      {"no exchange and no links, the put-back failing too", true, true, "2,3",
       true},
      {"no exchange, the put-back failing too", true, false, "2,3", true},
  };
  for (const auto& c : kCases) {
    // What a row before kept is not this row's.
    for (const std::string& name : ListDir(bull_)) {
      unlink((bull_ + "/" + name).c_str());
    }
    WriteOldBulletins();
    KorvaCall call = Call();
    call.env.push_back({"LD_PRELOAD", KORVA_RENAME_SHIM});
    call.env.push_back({"KORVA_SHIM_FAIL_RENAMES", c.failRenames});
    if (c.noExchange) call.env.push_back({"KORVA_SHIM_NO_EXCHANGE", "1"});
    if (c.noLink) call.env.push_back({"KORVA_SHIM_NO_LINK", "1"});
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(162, run.status) << c.label << ": " << run.err;
    EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.label;
    std::vector<std::string> names = ListDir(bull_);
    if (!c.putBackFails) {
      EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.label;
      EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), names) << c.label;
      continue;
    }
    // The earlier 7.CBS is kept under its temporary name, and said so.
    ASSERT_EQ(3u, names.size())
        << c.label << ": " << testing::PrintToString(names);
    const std::string kept = bull_ + "/" + names[0];
    EXPECT_TRUE(names[0].starts_with(".korva-")) << names[0];
    EXPECT_EQ(kOldAnsi, ReadFileBytes(kept)) << c.label;
    EXPECT_NE(std::string::npos,
              run.err.find("C:\\BULL\\7.CBS (" + bull_ +
                           "/7.CBS) could not be put back and is kept as " +
                           kept + ": Input/output error\n"))
        << run.err;
  }
}

// A bulletin whose temporary file the disk could not keep (fsync fails) is
// a write fault: reported with the bulletin's names, the run ends on the
// runtime error report, and the earlier bulletins stay, with no temporary
// file left.
TEST_F(BulletinReplaceE2e, AFailedFsyncIsReportedAndReplacesNothing) {
  const struct {
    const char* failFsyncs;
    const char* line;
    const char* site;
  } kCases[] = {
      {"1", "C:\\BULL\\7.CBS (BULL/7.CBS)", "0004:0080"},
      {"2", "C:\\BULL\\7 (BULL/7)", "0004:0090"},
  };
  for (const auto& c : kCases) {
    WriteOldBulletins();
    KorvaCall call = Call();
    call.env.push_back({"LD_PRELOAD", KORVA_RENAME_SHIM});
    call.env.push_back({"KORVA_SHIM_FAIL_FSYNCS", c.failFsyncs});
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.site;
    EXPECT_EQ(160, run.status) << c.site << ": " << run.err;
    std::string line = c.line;
    line.replace(line.find('(') + 1, 0, dir_ + "/");
    EXPECT_EQ("korva: runtime error 160 (device write fault) closing " + line +
                  ": Input/output error\n",
              run.err);
    EXPECT_TRUE(run.out.ends_with(std::string("Runtime error 160 at ") +
                                  c.site + ".\r\n"))
        << c.site;
    EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.site;
    EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.site;
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(bull_))
        << c.site;
  }
}

TEST_F(BulletinReplaceE2e, ALinkedBulletinIsReplacedAndItsTargetKept) {
  const std::string target = dir_ + "/KEEP.ANS";
  WriteBytes(target, "the sysop's own file\r\n");
  chmod(target.c_str(), 0604);
  fs::remove(bull_ + "/7.CBS");
  fs::create_symlink(target, bull_ + "/7.CBS");
  // Another program's temporary file is not this run's to remove.
  WriteBytes(bull_ + "/.korva-abcdef", "not ours");
  KorvaRun run = RunKorvaProcess(Call());
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bull_ + "/7.CBS")));
  EXPECT_EQ(0604u, OwnerOf(bull_ + "/7.CBS").mode);
  EXPECT_EQ("the sysop's own file\r\n", ReadFileBytes(target));
  EXPECT_TRUE(BulletinsAreNew());
  EXPECT_EQ((std::vector<std::string>{".korva-abcdef", "7", "7.CBS"}),
            ListDir(bull_));
}

TEST_F(BulletinReplaceE2e, OwnerGroupAndModeAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  const gid_t kGroup = 65533;
  const struct {
    const char* label;
    uid_t runUid;  // 0: the run as root
    Owner before, after;
  } kCases[] = {
      // Over folders of root's alone, as a root run needs them.
      {"a root run keeps another owner",
       0,
       {kNobody, kNobody, 0640},
       {kNobody, kNobody, 0640}},
      // The BBS's account may give its group but not root's ownership.
      {"a member of the group keeps the group alone",
       kNobody,
       {0, kGroup, 0664},
       {kNobody, kGroup, 0664}},
  };
  for (const auto& c : kCases) {
    // The BBS's account runs in its own folder.
    uid_t folderOwner = c.runUid == 0 ? 0 : kNobody;
    ASSERT_EQ(0, chown(bull_.c_str(), folderOwner, folderOwner));
    WriteOldBulletins();
    for (const char* name : {"/7.CBS", "/7"}) {
      std::string path = bull_ + name;
      ASSERT_EQ(0, chown(path.c_str(), c.before.uid, c.before.gid));
      ASSERT_EQ(0, chmod(path.c_str(), c.before.mode));
    }
    KorvaRun run = c.runUid == 0
                       ? RunKorvaProcess(Call())
                       : RunKorvaAs(Call(), c.runUid, kNobody, {kGroup});
    ASSERT_EQ(0, run.status) << c.label << ": " << run.err;
    EXPECT_TRUE(BulletinsAreNew()) << c.label;
    EXPECT_EQ(c.after, OwnerOf(bull_ + "/7.CBS")) << c.label;
    EXPECT_EQ(c.after, OwnerOf(bull_ + "/7")) << c.label;
  }
}

// Sets or clears the file system's immutable or append-only attribute;
// false where the file system has none.
bool SetAttribute(const std::string& path, int attribute, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | attribute : flags & ~attribute;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// What rename could not replace is error 5 when the bulletin is created,
// not after the whole report.
TEST_F(BulletinReplaceE2e, WhatRenameCannotReplaceIsRefusedBeforeAnyLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files for others";
  const struct {
    const char* label;
    const char* path;  // under dir_; empty: the sticky folder, run as nobody
    int attribute;
  } kCases[] = {
      {"a sticky folder and bulletins of another owner", "", 0},
      {"an immutable bulletin", "/BULL/7", FS_IMMUTABLE_FL},
      {"an append-only bulletin folder", "/BULL", FS_APPEND_FL},
  };
  for (const auto& c : kCases) {
    WriteOldBulletins();
    KorvaRun run;
    if (c.attribute == 0) {
      // Writable by all, so that only the sticky bit stands in the way.
      chmod(bull_.c_str(), 01777);
      chmod((bull_ + "/7.CBS").c_str(), 0666);
      chmod((bull_ + "/7").c_str(), 0666);
      run = RunKorvaAs(Call(), kNobody, kNobody, {});
      chmod(bull_.c_str(), 0755);
    } else {
      const std::string path = dir_ + c.path;
      if (!SetAttribute(path, c.attribute, true)) {
        std::cout << c.label << ": not supported here, passed over\n";
        continue;
      }
      run = RunKorvaProcess(Call());
      ASSERT_TRUE(SetAttribute(path, c.attribute, false)) << c.label;
    }
    EXPECT_EQ(5, run.status) << c.label << ": " << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("ANN"))
        << c.label << ": lines were written";
    EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.label;
    EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.label;
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(bull_))
        << c.label;
  }
}

}  // namespace
