// KORVA_CONSOLE and KORVA_SCREEN naming what they cannot use: one line on
// standard error each, no view or no capture, nothing waited for and the
// thing named left as it was; and a console terminal that nobody reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

std::string RunUser() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "uid " + std::to_string(geteuid());
}

class ScreenSettings : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("cnf: DD C:\\BULL\n"
                             "cnf: CM 1\n"
                             "folder: BULL\n"
                             "user: SYSOP\n"
                             "user: JOHN DOE | calls=12 up=300\n",
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, dir_, error)) << error;
    reference_ = Run({});
    ASSERT_EQ(0, reference_.status);
    ASSERT_EQ("", reference_.err);
  }
  void TearDown() override { RemoveTree(dir_); }

  KorvaRun Run(std::vector<std::pair<std::string, std::string>> env) {
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}};
    call.env.insert(call.env.end(), env.begin(), env.end());
    return RunKorvaProcess(call);
  }

  std::string dir_;
  KorvaRun reference_;
};

// A capture over a host file or a bulletin would replace it with a screen
// dump: the run's own files, by name or by device and inode, are refused as
// they are opened or created, and the report goes on.
TEST_F(ScreenSettings, ACaptureOnAFileOfTheRunIsNotMade) {
  const std::string bull = dir_ + "/BULL";
  const std::string ansi = ReadFileBytes(bull + "/7.CBS");
  const std::string plain = ReadFileBytes(bull + "/7");
  WriteBytes(dir_ + "/GTUSER.BBS", "xxSYSOP 1200\r\n");
  const struct {
    std::string label;
    std::string screen;  // below dir_
    std::string arg;
    std::string what;
  } kCases[] = {
      {"the user file", "/USER.CTL", "7", "the host file C:\\USER.CTL"},
      {"GT.CNF", "/GT.CNF", "7", "the host file C:\\GT.CNF"},
      {"GTUSER.BBS", "/GTUSER.BBS", "DOOR", "the host file C:\\GTUSER.BBS"},
      {"a hard link of the user file", "/SAME", "7",
       "the host file C:\\USER.CTL"},
      {"the ANSI bulletin", "/BULL/7.CBS", "7", "the bulletin C:\\BULL\\7.CBS"},
      {"the plain bulletin", "/BULL/7", "7", "the bulletin C:\\BULL\\7"},
      {"the plain bulletin, not there yet", "/BULL/7", "7",
       "the bulletin C:\\BULL\\7"},
      {"the file a bulletin link leads to", "/NOTE", "7",
       "the bulletin C:\\BULL\\7"},
  };
  for (const auto& c : kCases) {
    RemoveTree(dir_ + "/SAME");
    RemoveTree(dir_ + "/NOTE");
    WriteBytes(bull + "/7", plain);
    ASSERT_EQ(0, link((dir_ + "/USER.CTL").c_str(), (dir_ + "/SAME").c_str()));
    if (c.label.ends_with("not there yet")) RemoveTree(bull + "/7");
    if (c.screen == "/NOTE") {
      WriteBytes(dir_ + "/NOTE", "the sysop's notes\r\n");
      RemoveTree(bull + "/7");
      ASSERT_EQ(0, symlink("../NOTE", (bull + "/7").c_str()));
    }
    const std::string screen = dir_ + c.screen;
    const std::string before = ReadFileBytes(screen);
    KorvaCall call;
    call.args = {c.arg};
    // The door's line is its standard input, /dev/null.
    call.env = {{"GTPATH", "C:"},
                {"KORVA_DRIVE_C", dir_},
                {"KORVA_SCREEN", screen},
                {"KORVA_COM1", "-"}};
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(0, run.status) << c.label << ": " << run.err;
    EXPECT_EQ(
        "korva: KORVA_SCREEN: " + screen + ": is " + c.what + "; no capture\n",
        run.err)
        << c.label;
    // A host file as it was, a bulletin as the report made it.
    if (c.what.starts_with("the host file")) {
      EXPECT_EQ(before, ReadFileBytes(screen)) << c.label;
    } else if (c.screen == "/NOTE") {
      EXPECT_EQ("the sysop's notes\r\n", ReadFileBytes(screen)) << c.label;
    } else {
      EXPECT_EQ(c.screen.ends_with(".CBS") ? ansi : plain,
                ReadFileBytes(screen))
          << c.label;
    }
    for (const std::string& folder : {dir_, bull}) {
      for (const std::string& name : ListDir(folder)) {
        EXPECT_FALSE(name.starts_with(".korva-")) << c.label << ": " << name;
      }
    }
  }
}

// A host file that cannot be opened is still the run's: a capture made in
// its place would be read as that file by the next run.
TEST_F(ScreenSettings, ACaptureWhereAHostFileIsMissingIsNotMade) {
  const struct {
    std::string label;
    std::string screen;  // below dir_, the file removed first
    std::string arg;
    std::string what;
  } kCases[] = {
      {"the user file", "/USER.CTL", "7", "the host file C:\\USER.CTL"},
      {"GTUSER.BBS in door mode", "/GTUSER.BBS", "DOOR",
       "the host file C:\\GTUSER.BBS"},
  };
  const std::string users = ReadFileBytes(dir_ + "/USER.CTL");
  for (const auto& c : kCases) {
    const std::string screen = dir_ + c.screen;
    RemoveTree(screen);
    KorvaCall call;
    call.args = {c.arg};
    call.env = {{"GTPATH", "C:"},
                {"KORVA_DRIVE_C", dir_},
                {"KORVA_SCREEN", screen},
                {"KORVA_COM1", "-"}};
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(1, run.status) << c.label << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("korva: KORVA_SCREEN: " + screen + ": is " +
                                    c.what + "; no capture\n"))
        << c.label << ": " << run.err;
    EXPECT_FALSE(FileExists(screen)) << c.label;
    for (const std::string& name : ListDir(dir_)) {
      EXPECT_FALSE(name.starts_with(".korva-")) << c.label << ": " << name;
    }
    WriteBytes(dir_ + "/USER.CTL", users);
  }
}

TEST_F(ScreenSettings, ConsoleThatIsNotATerminalGetsOneLineAndNoView) {
  const std::string fifo = dir_ + "/fifo", file = dir_ + "/file";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  WriteBytes(file, "the sysop's notes\n");
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {fifo, "not a terminal"},
      {file, "not a terminal"},
      {dir_, "not a terminal"},
      {"/dev/null", "not a terminal"},
      {dir_ + "/missing", "No such file or directory"},
  };
  for (const auto& c : kCases) {
    KorvaRun run = Run({{"KORVA_CONSOLE", c.path}});
    ASSERT_FALSE(run.timedOut) << c.path;
    EXPECT_EQ(0, run.status) << c.path;
    EXPECT_EQ(reference_.out, run.out) << c.path;
    EXPECT_EQ(
        "korva: KORVA_CONSOLE: " + c.path + ": " + c.reason + "; no view\n",
        run.err);
  }
  EXPECT_EQ("the sysop's notes\n", ReadFileBytes(file));
}

// The pseudo-terminal's other end is never read, and what was written to it
// before the run fills it: the view stops with one line, and the run goes
// on to the end as it would without a view.
TEST_F(ScreenSettings, ConsoleThatNobodyReadsStopsTheView) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  ASSERT_EQ(0, fcntl(slave, F_SETFL, O_WRONLY | O_NONBLOCK));
  const std::string block(4096, 'x');
  std::size_t filled = 0;
  for (ssize_t n; (n = write(slave, block.data(), block.size())) > 0;) {
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(EAGAIN, errno) << "after " << filled << " bytes";

  KorvaRun run = Run({{"KORVA_CONSOLE", name}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("korva: KORVA_CONSOLE: " + std::string(name) +
                ": the terminal takes no more; the view stops\n",
            run.err);
  EXPECT_EQ(reference_.out, run.out);
  EXPECT_EQ(reference_.screen, run.screen);
  close(master);
  close(slave);
}

// Only a regular file that may be written is replaced by the capture; the
// thing named stays as it was and the run is otherwise the same.
TEST_F(ScreenSettings, ScreenThatCannotTakeTheCaptureGetsOneLine) {
  const std::string fifo = dir_ + "/fifo", link = dir_ + "/link",
                    target = dir_ + "/target", readOnly = dir_ + "/kept.bin";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  WriteBytes(target, "another user's file\n");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  WriteBytes(readOnly, "an earlier capture\n");
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));
  const struct {
    std::string path;
    std::string reason;
  } kCases[] = {
      {fifo, "is a FIFO"},
      {link, "is a symbolic link"},
      {"/dev/stdout", "is a symbolic link"},
      {dir_ + "/BULL", "is a folder"},
      {"/dev/null", "is a device"},
      {readOnly,
       readOnly + " is read-only (owner " + RunUser() + ", mode 0444)"},
      {dir_ + "/missing/screen.bin",
       "no temporary file can be made beside it: No such file or directory"},
  };
  for (const auto& c : kCases) {
    KorvaRun run = Run({{"KORVA_SCREEN", c.path}});
    ASSERT_FALSE(run.timedOut) << c.path;
    EXPECT_EQ(0, run.status) << c.path;
    EXPECT_EQ(reference_.out, run.out) << c.path;
    EXPECT_EQ(
        "korva: KORVA_SCREEN: " + c.path + ": " + c.reason + "; no capture\n",
        run.err);
    for (const std::string& name : ListDir(dir_)) {
      EXPECT_FALSE(name.starts_with(".korva-")) << c.path << ": " << name;
    }
  }
  struct stat info;
  ASSERT_EQ(0, lstat(fifo.c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(0, lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ("another user's file\n", ReadFileBytes(target));
  EXPECT_EQ("an earlier capture\n", ReadFileBytes(readOnly));
  EXPECT_TRUE(ListDir(dir_ + "/BULL").size() == 2);
}

}  // namespace
