#include "platform/posix/trusted_path.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
       {"OK", "MINE", "MINE ", "GROUP", "ROOTGROUP", "ALL", "STICKY"}) {
    fs::create_directory(dir + "/" + folder);
    WriteBytes(dir + "/" + folder + "/F", "file");
  }
  chown((dir + "/MINE").c_str(), kNobody, kNoGroup);
  chown((dir + "/MINE ").c_str(), kNobody, kNoGroup);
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
      {"a folder ending in a blank", "/MINE /F", EACCES,
       "\"$/MINE \" is writable by " + Nobody() + nobodyMay, ""},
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
      want.replace(want.find('$'), 1, dir);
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

// An access list as setfacl stores it: the owner's, the group's and the
// others' entries from `mode`, a mask of rwx and the named entries given
// as {tag, permissions, id}; 2 names a user, 8 a group.
bool SetAccessList(const std::string& folder, mode_t mode,
                   const std::vector<std::vector<std::uint32_t>>& named) {
  std::vector<std::vector<std::uint32_t>> entries = {
      {0x01, (mode >> 6) & 7u, 0xFFFFFFFF}};
  entries.insert(entries.end(), named.begin(), named.end());
  entries.push_back({0x04, (mode >> 3) & 7u, 0xFFFFFFFF});
  entries.push_back({0x10, 7, 0xFFFFFFFF});
  entries.push_back({0x20, mode & 7u, 0xFFFFFFFF});
  // The kernel takes the entries in the order of their tags. Compared by
  // tag alone: libstdc++ 12 compares vectors of wider unsigned integers
  // with memcmp over too few bytes on big-endian machines.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::string list("\x02\0\0\0", 4);
  for (const auto& e : entries) {
    const std::uint32_t fields[] = {e[0] | e[1] << 16, e[2]};
    for (std::uint32_t field : fields) {
      for (int shift = 0; shift < 32; shift += 8) list += char(field >> shift);
    }
  }
  return setxattr(folder.c_str(), "system.posix_acl_access", list.data(),
                  list.size(), 0) == 0;
}

// The group bits of a folder with an access list are its mask: a user or
// group the list names may write there although the owner and group are
// root's.
TEST(CheckTrustedWay, AnAccessListCountsAsTheModeDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is a root run's";
  const std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0755);
  const struct {
    std::string label;
    const char* folder;
    std::vector<std::vector<std::uint32_t>> named;
    std::string reason;  // $ stands for dir; "" when the way passes
  } kCases[] = {
      {"a user the list lets write",
       "USER",
       {{0x02, 7, kNobody}},
       "$/USER is writable by " + Nobody() + ": run korva as that user"},
      {"a group the list lets write",
       "GROUP",
       {{0x08, 3, kNoGroup}},
       "$/GROUP is writable by the group " + NoGroup() +
           ": run korva as the BBS's account"},
      {"a user the list lets read only", "READ", {{0x02, 5, kNobody}}, ""},
      {"root named in the list", "ROOT", {{0x02, 7, 0}, {0x08, 7, 0}}, ""},
  };
  for (const auto& c : kCases) {
    const std::string folder = dir + "/" + c.folder;
    fs::create_directory(folder);
    if (!SetAccessList(folder, 0775, c.named)) {
      int err = errno;
      RemoveTree(dir);
      if (err == ENOTSUP) GTEST_SKIP() << "no access lists on " << dir;
      FAIL() << c.label << ": setxattr: " << std::strerror(err);
    }
    struct stat info {};
    stat(folder.c_str(), &info);
    ASSERT_NE(0u, info.st_mode & S_IWGRP) << c.label << ": the mask";
    CheckedWay way;
    std::string reason;
    int err = CheckTrustedWay(folder + "/F", way, reason);
    CloseCheckedWay(way);
    if (c.reason.empty()) {
      EXPECT_EQ(0, err) << c.label << ": " << reason;
    } else {
      std::string want = c.reason;
      want.replace(want.find('$'), 1, dir);
      EXPECT_EQ(EACCES, err) << c.label;
      EXPECT_EQ(want, reason) << c.label;
    }
  }
  RemoveTree(dir);
}

// What changes at a checked entry between the check and the open: what
// is opened is the file the check saw, or one only root could have put
// there since (a second run's bulletin); anything else is refused, saying
// what it is.
TEST(OpenCheckedEntry, OpensOnlyWhatTheCheckSaw) {
  if (geteuid() != 0) GTEST_SKIP() << "the rule is a root run's";
  const std::string dir = MakeTempDir();
  chmod(dir.c_str(), 0755);
  const struct {
    std::string label;
    const char* folder;  // OK: root's, 0755; STICKY: as /tmp
    bool before;         // root's file F is there at the check
    // Then: 0 nothing, 1 F replaced by root's file, 2 by nobody's file,
    // 3 by nobody's link to root's file, 4 by root's link to it.
    int change;
    std::string reason;  // $ stands for the entry's path; "" when it opens
  } kCases[] = {
      {"unchanged", "OK", true, 0, ""},
      {"replaced by root", "OK", true, 1, ""},
      {"replaced by root's link", "OK", true, 4,
       "$ was replaced while it was opened"},
      {"made root's since", "STICKY", false, 1, ""},
      {"made another user's since", "STICKY", false, 2,
       "$ belongs to " + Nobody() + ": run korva as that user"},
      {"made another user's link since", "STICKY", false, 3,
       "$ belongs to " + Nobody()},
      {"replaced by another user's link", "OK", true, 3,
       "$ belongs to " + Nobody()},
  };
  WriteBytes(dir + "/ROOTS", "root's file");
  for (std::size_t row = 0; row < std::size(kCases); ++row) {
    const auto& c = kCases[row];
    // A folder of its own each: the checks keep the folders they passed.
    const std::string folder = dir + "/" + c.folder + std::to_string(row);
    fs::create_directory(folder);
    chmod(folder.c_str(), std::string(c.folder) == "STICKY" ? 01777 : 0755);
    const std::string entry = folder + "/F";
    if (c.before) WriteBytes(entry, "checked");
    CheckedWay way;
    std::string reason;
    ASSERT_EQ(0, CheckTrustedWay(entry, way, reason)) << c.label << reason;
    // Kept aside, so that the new file cannot take its inode.
    if (c.change != 0 && c.before) fs::rename(entry, entry + ".old");
    if (c.change == 1 || c.change == 2) WriteBytes(entry, "another");
    if (c.change == 2) chown(entry.c_str(), kNobody, kNoGroup);
    if (c.change >= 3) fs::create_symlink(dir + "/ROOTS", entry);
    if (c.change == 3) lchown(entry.c_str(), kNobody, kNoGroup);
    int fd = OpenCheckedEntry(way, entry, O_RDONLY | O_CLOEXEC, reason);
    int err = errno;
    CloseCheckedWay(way);
    if (c.reason.empty()) {
      EXPECT_GE(fd, 0) << c.label << ": " << std::strerror(err) << reason;
    } else {
      std::string want = c.reason;
      want.replace(want.find('$'), 1, entry);
      EXPECT_EQ(-1, fd) << c.label;
      EXPECT_EQ(EACCES, err) << c.label;
      EXPECT_EQ(want, reason) << c.label;
    }
    if (fd >= 0) close(fd);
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
