#include "platform/posix/replace_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

// Sets or clears a file system attribute; false where there is none.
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

// The reason names the folder that holds the attribute, a blank at its end
// in quotes.
TEST(CheckReplaceable, NamesTheAppendOnlyFolder) {
  const std::string dir = MakeTempDir();
  const std::string folder = dir + "/BULL ";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  WriteBytes(folder + "/7", "old");
  EXPECT_EQ("", CheckReplaceable(folder + "/7", CheckedWay()));
  if (!SetAttribute(folder, FS_APPEND_FL, true)) {
    RemoveTree(dir);
    GTEST_SKIP() << "no append-only attribute here";
  }
  std::string reason = CheckReplaceable(folder + "/7", CheckedWay());
  ASSERT_TRUE(SetAttribute(folder, FS_APPEND_FL, false));
  EXPECT_EQ("cannot be replaced: append-only folder \"" + folder + "\"",
            reason);
  RemoveTree(dir);
}

}  // namespace
