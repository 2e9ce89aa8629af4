// A run as root (cron's) touches nothing that another user controls: a
// folder on the way that another user may write, or another user's link,
// refuses the file before it is opened, and the files such a user aimed
// at stay as they were.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/other_user.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a small host drive as root, lets a second uid plant folders or links in it
// through DoAsUser, then runs the real program and checks its exit status, its standard error and
// the bytes and modes left on disk. Prepare comes first because it wipes the drive, then the
// folders and target files are made, then the second user acts, then the program runs. Drive() and
// the VICTIMS folder under root_ are the state these steps share.
const std::string kOldAnsi = "\x1b[2Jold report\r\n";
const std::string kOldPlain = "\fold report\r\n";

HostUser Named(const std::string& name, int calls) {
  HostUser user;
  user.name = name;
  user.calls = static_cast<std::uint16_t>(calls);
  return user;
}

// A file the attacker aims at, with its bytes and mode.
struct Victim {
  std::string path;
  std::string bytes;
  mode_t mode;
};

// lstat reports a link itself and not what it points at. The mask keeps the set-ID and sticky bits
// along with the permissions, so 04755 comes back whole. A missing path leaves info zeroed and
// gives 0, which matches no victim's mode.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Drive C: is <root>/drive, of root's alone: GT.CNF and USER.CTL in BBS.
// The bulletins' folder and the user file's folder vary by row; <root>/VICTIMS
// holds root's files that the attacker, uid 65534, points links at.
class RootRunE2e : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before root_ is set, and TearDown takes the empty string to mean there is
    // nothing to remove.
    if (geteuid() != 0) GTEST_SKIP() << "the rule is a root run's";
    root_ = MakeTempDir();
    // The second user has to pass through this folder to plant links below it, but must not be
    // able to write in it.
    chmod(root_.c_str(), 0755);
  }
  void TearDown() override {
    if (!root_.empty()) RemoveTree(root_);
  }

  std::string Drive() const { return root_ + "/drive"; }

  // Both trees are removed so that one row's links and owners cannot leak into the next; call this
  // before Folder and MakeVictim.
  void Prepare(const std::vector<std::string>& config) {
    RemoveTree(Drive());
    RemoveTree(root_ + "/VICTIMS");
    fs::create_directories(Drive() + "/BBS");
    fs::create_directories(root_ + "/VICTIMS");
    WriteBytes(Drive() + "/BBS/GT.CNF", ConfigText(config));
    WriteBytes(Drive() + "/BBS/USER.CTL",
               UserFileBytes({Named("SYSOP", 0), Named("ANN", 5)}));
  }

  // A folder below the drive with the earlier bulletins, owned and moded.
  void Folder(const std::string& name, uid_t owner, gid_t group, mode_t mode,
              bool bulletins) {
    const std::string path = Drive() + "/" + name;
    fs::create_directories(path);
    // The bulletins are written before the chown, which changes the folder alone, so the files in
    // it stay root's.
    if (bulletins) {
      WriteBytes(path + "/7.CBS", kOldAnsi);
      WriteBytes(path + "/7", kOldPlain);
    }
    // A failed ASSERT here returns from Folder only; the calling test records the failure and
    // carries on.
    ASSERT_EQ(0, chown(path.c_str(), owner, group));
    // The mode is set explicitly because the umask trims what create_directories grants, and 0775
    // or 01777 must arrive in full.
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }

  Victim MakeVictim(const std::string& name, const std::string& bytes,
                    mode_t mode, uid_t owner = 0) {
    Victim victim{root_ + "/VICTIMS/" + name, bytes, mode};
    // The name may hold a subfolder: "CRON/7.CBS" makes VICTIMS/CRON first.
    fs::create_directories(fs::path(victim.path).parent_path());
    WriteBytes(victim.path, bytes);
    // Ownership comes before the mode because a chown can clear the set-ID bits: in the other
    // order 04755 could end as 0755 and the later mode check would fail. The owner's number serves
    // as the group too.
    chown(victim.path.c_str(), owner, owner);
    chmod(victim.path.c_str(), mode);
    return victim;
  }

  // Argument 7 makes the program write 7.CBS and 7, the two names the planted links use. Extra
  // settings go after the two fixed ones.
  KorvaRun Run(
      const std::vector<std::pair<std::string, std::string>>& more = {}) {
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:\\BBS"}, {"KORVA_DRIVE_C", Drive()}};
    call.env.insert(call.env.end(), more.begin(), more.end());
    return RunKorvaProcess(call);
  }

  std::string root_;
};

// The messages under test give names, not numbers, and these differ between systems, so they are
// looked up on the host.
std::string Nobody() { return getpwuid(kNobody)->pw_name; }
std::string NoGroup() { return getgrgid(kNoGroup)->gr_name; }

TEST_F(RootRunE2e, WhatAnotherUserControlsIsRefusedBeforeItIsOpened) {
  const std::string thatUser = ": run korva as that user";
  // A row's position selects its setup in the loop below, so adding or moving a row means changing
  // the branches too. The reason must begin with $, since its first character is what gets
  // replaced.
  const struct {
    std::string label;
    std::vector<std::string> config;
    int status;
    std::string err;  // the start of standard error; $ stands for the drive
    std::string reason;
  } kCases[] = {
      {"set-ID links in the BBS account's bulletin folder",
       {"DD C:\\PUB"},
       5,
       "korva: runtime error 5 (access denied) creating C:\\PUB\\7.CBS "
       "($/PUB/7.CBS): ",
       "$/PUB is writable by " + Nobody() + thatUser},
      {"a link to another owner's file in a sticky bulletin folder",
       {"DD C:\\PUB"},
       5,
       "korva: runtime error 5 (access denied) creating C:\\PUB\\7.CBS "
       "($/PUB/7.CBS): ",
       "$/PUB/7.CBS belongs to " + Nobody()},
      {"USER.CTL linked to a root-only file",
       {"LR C:\\USERS", "DD C:\\BBS\\BULL"},
       1,
       "korva: error [5] encountered upon opening C:\\USERS\\USER.CTL "
       "(C:\\USERS\\USER.CTL is $/USERS/USER.CTL: ",
       "$/USERS is writable by the group " + NoGroup() +
           ": run korva as the BBS's account"},
      {"the bulletin folder linked away to a root-only folder",
       {"DD C:\\PUB\\BULL"},
       5,
       "korva: runtime error 5 (access denied) creating C:\\PUB\\BULL\\7.CBS "
       "($/PUB/BULL/7.CBS): ",
       "$/PUB is writable by " + Nobody() + thatUser},
  };
  for (std::size_t row = 0; row < std::size(kCases); ++row) {
    const auto& c = kCases[row];
    Prepare(c.config);
    Folder("BBS/BULL", 0, 0, 0755, true);
    std::vector<Victim> victims;
    const std::string pub = Drive() + "/PUB";
    bool attacked = false;
    // The folder itself belongs to the second user, so the refusal names the folder and not the
    // links in it.
    if (row == 0) {
      Folder("PUB", kNobody, kNoGroup, 0755, false);
      victims = {MakeVictim("SUID", "a set-user-ID program", 04755),
                 MakeVictim("SGID", "a set-group-ID program", 02755)};
      attacked = DoAsUser(kNobody, kNoGroup, [&] {
        return symlink(victims[0].path.c_str(), (pub + "/7").c_str()) == 0 &&
               symlink(victims[1].path.c_str(), (pub + "/7.CBS").c_str()) == 0;
      });
    } else if (row == 1) {
      // A sticky folder of root's is accepted although all may write in it, so the refusal falls
      // on the link. The reason names the link's owner, not uid 65533, who owns the target.
      Folder("PUB", 0, 0, 01777, false);
      victims = {MakeVictim("THEIRS", "another user's file", 0600, 65533)};
      attacked = DoAsUser(kNobody, kNoGroup, [&] {
        return symlink(victims[0].path.c_str(), (pub + "/7.CBS").c_str()) == 0;
      });
    } else if (row == 2) {
      Folder("USERS", 0, kNoGroup, 0775, false);
      // The target is a well-formed user file, so a followed link would put SECRET in the report,
      // which the check on standard output would catch.
      victims = {MakeVictim(
          "SECRET", UserFileBytes({Named("SYSOP", 0), Named("SECRET", 9)}),
          0600)};
      const std::string users = Drive() + "/USERS/USER.CTL";
      attacked = DoAsUser(kNobody, kNoGroup, [&] {
        return symlink(victims[0].path.c_str(), users.c_str()) == 0;
      });
    } else {
      // PUB's owner may rename BULL and put a link in its place. The targets are called 7.CBS and
      // 7, so a followed link would overwrite exactly these files.
      Folder("PUB", kNobody, kNoGroup, 0755, false);
      Folder("PUB/BULL", kNobody, kNoGroup, 0755, true);
      victims = {MakeVictim("CRON/7.CBS", "a root job", 0644),
                 MakeVictim("CRON/7", "another root job", 0644)};
      chmod((root_ + "/VICTIMS/CRON").c_str(), 0700);
      const std::string cron = root_ + "/VICTIMS/CRON";
      attacked = DoAsUser(kNobody, kNoGroup, [&] {
        return rename((pub + "/BULL").c_str(), (pub + "/OLD").c_str()) == 0 &&
               symlink(cron.c_str(), (pub + "/BULL").c_str()) == 0;
      });
    }
    // Without the planted links the row would prove nothing, so a failed setup stops the test.
    ASSERT_TRUE(attacked) << c.label;
    KorvaRun run = Run();
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    std::string err = c.err, reason = c.reason;
    // Each expected text holds one $, so "($/PUB/7.CBS): " becomes the real path under Drive().
    err.replace(err.find('$'), 1, Drive());
    reason.replace(0, 1, Drive());
    EXPECT_TRUE(run.err.starts_with(err + reason))
        << c.label << ": " << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("ANN")) << c.label;
    EXPECT_EQ(std::string::npos, run.out.find("SECRET")) << c.label;
    for (const Victim& victim : victims) {
      EXPECT_EQ(victim.bytes, ReadFileBytes(victim.path)) << c.label;
      EXPECT_EQ(victim.mode, ModeOf(victim.path)) << c.label;
    }
    // In the USER.CTL row this is the configured bulletin folder, so the old bytes show that the
    // run ended before replacing any bulletin.
    EXPECT_EQ(kOldAnsi, ReadFileBytes(Drive() + "/BBS/BULL/7.CBS")) << c.label;
    EXPECT_EQ(kOldPlain, ReadFileBytes(Drive() + "/BBS/BULL/7")) << c.label;
  }
}

// The capture gets its line and no file where another user could change
// the way to it; the report itself goes on.
TEST_F(RootRunE2e, ACaptureWhereAnotherUserMayWriteIsNotMade) {
  Prepare({"DD C:\\BBS\\BULL"});
  Folder("BBS/BULL", 0, 0, 0755, true);
  Folder("SCREENS", kNobody, kNoGroup, 0755, false);
  const std::string screen = Drive() + "/SCREENS/screen.bin";
  KorvaRun run = Run({{"KORVA_SCREEN", screen}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(0, run.status) << run.err;
  // The whole of standard error is compared, so a second warning would fail the test as well.
  EXPECT_EQ("korva: KORVA_SCREEN: " + screen + ": " + Drive() +
                "/SCREENS is writable by " + Nobody() +
                ": run korva as that user; no capture\n",
            run.err);
  EXPECT_TRUE(ListDir(Drive() + "/SCREENS").empty());
  // The earlier bulletin has no ANN in it, so finding the name proves that a new report was
  // written.
  EXPECT_NE(std::string::npos,
            ReadFileBytes(Drive() + "/BBS/BULL/7").find("ANN"));
}

// The caller's line and the console view are devices a root run opens
// too: none behind a folder or a link another user controls.
TEST_F(RootRunE2e, NoDeviceBehindAnotherUsersFolderOrLinkIsOpened) {
  Prepare({"CM 1", "DD C:\\BBS\\BULL"});
  // Door mode reads its caller from this file and ends on the error screen without it.
  WriteBytes(Drive() + "/BBS/GTUSER.BBS", "xxSYSOP 1200\r\n");
  Folder("BBS/BULL", 0, 0, 0755, true);
  Folder("DEVS", kNobody, kNoGroup, 0755, false);
  Folder("LINKS", 0, 0, 01777, false);
  const std::string line = Drive() + "/DEVS/line";
  const std::string tty = Drive() + "/LINKS/tty";
  // Both entries are made under the second uid so that they belong to it. The link leads to
  // /dev/null, so its owner is the only ground for refusing it.
  ASSERT_TRUE(DoAsUser(kNobody, kNoGroup, [&] {
    WriteBytes(line, "\x03");
    return symlink("/dev/null", tty.c_str()) == 0;
  }));
  const struct {
    std::string label;
    std::string arg;
    std::pair<std::string, std::string> setting;
    std::string err;
  } kCases[] = {
      {"the caller's line in a folder of another user",
       "DOOR",
       {"KORVA_COM1", line},
       "korva: KORVA_COM1: cannot open " + line + ": " + Drive() +
           "/DEVS is writable by " + Nobody() +
           ": run korva as that user; going on without carrier\n"},
      {"the console view through another user's link",
       "7",
       {"KORVA_CONSOLE", tty},
       "korva: KORVA_CONSOLE: " + tty + ": " + tty + " belongs to " + Nobody() +
           "; no view\n"},
  };
  for (const auto& c : kCases) {
    // The call is built by hand because Run always passes 7, and the first row needs DOOR. Each
    // run gets just one of the two device settings.
    KorvaCall call;
    call.args = {c.arg};
    call.env = {{"GTPATH", "C:\\BBS"}, {"KORVA_DRIVE_C", Drive()}, c.setting};
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(0, run.status) << c.label << ": " << run.err;
    EXPECT_EQ(c.err, run.err) << c.label;
  }
}

// What another user puts in place of a checked entry between the check and
// the open: a link to root's file, or a FIFO or file of their own; or a
// file of root's, as a second run at once puts its bulletin there.
enum class SwapIn { kLink, kFifo, kFile, kRootsFile };

// The kinds of open a root run makes of a checked path, each of an entry in
// the sticky folder C:\PUB (root's, mode 1777): the COM line (missing until
// it is swapped in), the console (a device node), USER.CTL, the capture and
// the bulletin, each root's, and the earlier bulletin where it is copied
// aside (no exchange, no hard link).
enum class Opened {
  kComLine,
  kConsole,
  kHostFile,
  kCapture,
  kBulletin,
  kEarlierBulletin
};

// Watches `path` for opens, from now on.
int WatchOpens(const std::string& path) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) inotify_add_watch(watch, path.c_str(), IN_OPEN);
  return watch;
}

bool WasOpened(int watch) {
  char events[4096];
  bool opened = read(watch, events, sizeof events) > 0;
  close(watch);
  return opened;
}

// A root run checks the way to a path and then opens it: another user who
// makes the entry a link (or a file of theirs) in between is refused with
// the check's own reason, and root's file behind the link is never opened;
// a file of root's put there meanwhile is used.
// The preloaded shim swaps the entry in at the very open, after the check.
TEST_F(RootRunE2e, AnEntrySwappedInAfterTheCheckIsRefusedAtTheOpen) {
  const struct {
    Opened opened;
    SwapIn swapIn;
  } kCases[] = {
      {Opened::kComLine, SwapIn::kLink},
      {Opened::kComLine, SwapIn::kFifo},
      {Opened::kComLine, SwapIn::kFile},
      {Opened::kConsole, SwapIn::kLink},
      {Opened::kConsole, SwapIn::kFifo},
      {Opened::kConsole, SwapIn::kFile},
      {Opened::kHostFile, SwapIn::kLink},
      {Opened::kHostFile, SwapIn::kFifo},
      {Opened::kHostFile, SwapIn::kFile},
      {Opened::kCapture, SwapIn::kLink},
      {Opened::kCapture, SwapIn::kFile},
      {Opened::kBulletin, SwapIn::kLink},
      {Opened::kBulletin, SwapIn::kFifo},
      {Opened::kBulletin, SwapIn::kFile},
      {Opened::kBulletin, SwapIn::kRootsFile},
      {Opened::kEarlierBulletin, SwapIn::kLink},
      {Opened::kEarlierBulletin, SwapIn::kFifo},
      {Opened::kEarlierBulletin, SwapIn::kFile},
  };
  const char* kOpened[] = {"the COM line", "the console",
                           "a host file",  "the capture",
                           "a bulletin",   "the earlier bulletin"};
  const char* kSwapIn[] = {"a link", "a FIFO", "a file", "root's file"};
  const std::string users = UserFileBytes({Named("SYSOP", 0), Named("ANN", 5)});
  for (const auto& c : kCases) {
    const std::string label = std::string(kOpened[int(c.opened)]) + ", " +
                              kSwapIn[int(c.swapIn)] + " swapped in";
    const bool bulletin =
        c.opened == Opened::kBulletin || c.opened == Opened::kEarlierBulletin;
    Prepare(
        {"CM 1", "LR C:\\PUB", bulletin ? "DD C:\\PUB" : "DD C:\\BBS\\BULL"});
    WriteBytes(Drive() + "/BBS/GTUSER.BBS", "xxSYSOP 1200\r\n");
    Folder("BBS/BULL", 0, 0, 0755, true);
    Folder("PUB", 0, 0, 01777, bulletin);
    const std::string pub = Drive() + "/PUB";
    WriteBytes(pub + "/USER.CTL", users);
    Victim device = MakeVictim("DEVICE", "a device of root's", 0600);
    chmod((root_ + "/VICTIMS").c_str(), 0700);
    std::string entry;
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:\\BBS"}, {"KORVA_DRIVE_C", Drive()}};
    if (c.opened == Opened::kComLine) {
      entry = pub + "/line";
      call.args = {"DOOR"};
      call.env.push_back({"KORVA_COM1", entry});
    } else if (c.opened == Opened::kConsole) {
      entry = pub + "/tty";
      ASSERT_EQ(0, mknod(entry.c_str(), S_IFCHR | 0600, makedev(1, 3)));
      call.env.push_back({"KORVA_CONSOLE", entry});
    } else if (c.opened == Opened::kHostFile) {
      entry = pub + "/USER.CTL";
    } else if (c.opened == Opened::kCapture) {
      entry = pub + "/screen.bin";
      WriteBytes(entry, "an earlier capture");
      call.env.push_back({"KORVA_SCREEN", entry});
    } else {
      entry = pub + "/7.CBS";
    }
    if (c.opened == Opened::kEarlierBulletin) {
      // Its first open looks at its attributes; the second copies it.
      call.env.insert(call.env.end(), {{"KORVA_SHIM_NO_EXCHANGE", "1"},
                                       {"KORVA_SHIM_NO_LINK", "1"},
                                       {"KORVA_SHIM_SWAP_AFTER", "1"}});
    }
    const std::string swap = pub + "/swap";
    const bool roots = c.swapIn == SwapIn::kRootsFile;
    if (roots) {
      WriteBytes(swap, kOldAnsi);
    } else {
      ASSERT_TRUE(DoAsUser(kNobody, kNoGroup, [&] {
        if (c.swapIn == SwapIn::kLink) {
          return symlink(device.path.c_str(), swap.c_str()) == 0;
        }
        if (c.swapIn == SwapIn::kFifo) return mkfifo(swap.c_str(), 0644) == 0;
        WriteBytes(swap, UserFileBytes({Named("SYSOP", 0), Named("EVE", 9)}));
        return true;
      })) << label;
    }
    call.env.insert(call.env.end(), {{"LD_PRELOAD", KORVA_RENAME_SHIM},
                                     {"KORVA_SHIM_SWAP_AT", entry},
                                     {"KORVA_SHIM_SWAP_IN", swap}});
    int watch = WatchOpens(device.path);
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << label;
    EXPECT_FALSE(WasOpened(watch)) << label << ": root's file was opened";
    EXPECT_FALSE(FileExists(swap)) << label << ": nothing was swapped in";
    std::string reason = entry + " belongs to " + Nobody();
    if (c.swapIn != SwapIn::kLink) reason += ": run korva as that user";
    std::string want;
    int status = 0;
    switch (c.opened) {
      case Opened::kComLine:
        want = "korva: KORVA_COM1: cannot open " + entry + ": " + reason +
               "; going on without carrier\n";
        break;
      case Opened::kConsole:
        want = "korva: KORVA_CONSOLE: " + entry + ": " + reason + "; no view\n";
        break;
      case Opened::kHostFile:
        status = 1;
        want =
            "korva: error [5] encountered upon opening C:\\PUB\\USER.CTL "
            "(C:\\PUB\\USER.CTL is " +
            entry + ": " + reason + ")\n";
        break;
      case Opened::kCapture:
        want =
            "korva: KORVA_SCREEN: " + entry + ": " + reason + "; no capture\n";
        break;
      case Opened::kBulletin:
      case Opened::kEarlierBulletin:
        status = 5;
        want = "korva: runtime error 5 (access denied) " +
               std::string(c.opened == Opened::kBulletin ? "creating"
                                                         : "replacing") +
               " C:\\PUB\\7.CBS (" + entry + "): " + reason + "\n";
        break;
    }
    if (roots) {
      want.clear();
      status = 0;
    }
    EXPECT_EQ(status, run.status) << label << ": " << run.err;
    EXPECT_EQ(want, run.err) << label;
    EXPECT_EQ(device.bytes, ReadFileBytes(device.path)) << label;
    EXPECT_EQ(std::string::npos, run.out.find("EVE")) << label;
    if (bulletin && !roots) {
      EXPECT_EQ(kOldPlain, ReadFileBytes(pub + "/7")) << label;
    } else if (roots) {
      EXPECT_NE(std::string::npos, ReadFileBytes(pub + "/7").find("ANN"))
          << label;
    }
    for (const std::string& name : ListDir(pub)) {
      EXPECT_FALSE(name.starts_with(".korva-")) << label << ": " << name;
    }
  }
}

// A temporary file's name that another user took with a link in a sticky
// folder is passed over, never followed: root's file behind it stays, and
// so does the link, which is not the run's.
TEST_F(RootRunE2e, ATemporaryNameTakenByALinkIsNotFollowed) {
  for (const bool capture : {false, true}) {
    const std::string label = capture ? "the capture" : "a bulletin";
    Prepare({"CM 1", "DD C:\\PUB"});
    Folder("PUB", 0, 0, 01777, true);
    const std::string pub = Drive() + "/PUB";
    Victim device = MakeVictim("DEVICE", "a device of root's", 0600);
    chmod((root_ + "/VICTIMS").c_str(), 0700);
    std::vector<std::pair<std::string, std::string>> more = {
        {"LD_PRELOAD", KORVA_RENAME_SHIM},
        {"KORVA_SHIM_PLANT_LINK", device.path},
        {"KORVA_SCREEN", capture ? pub + "/screen.bin" : ""}};
    int watch = WatchOpens(device.path);
    KorvaRun run = Run(more);
    ASSERT_FALSE(run.timedOut) << label;
    EXPECT_FALSE(WasOpened(watch)) << label << ": root's file was opened";
    EXPECT_EQ(0, run.status) << label << ": " << run.err;
    EXPECT_EQ("", run.err) << label;
    EXPECT_EQ(device.bytes, ReadFileBytes(device.path)) << label;
    EXPECT_NE(std::string::npos, ReadFileBytes(pub + "/7").find("ANN"))
        << label;
    EXPECT_EQ(capture, FileExists(pub + "/screen.bin")) << label;
    int links = 0;
    for (const std::string& name : ListDir(pub)) {
      if (!name.starts_with(".korva-")) continue;
      EXPECT_TRUE(fs::is_symlink(pub + "/" + name)) << label << ": " << name;
      ++links;
    }
    EXPECT_EQ(1, links) << label << ": the link planted";
  }
}

// A way the check cannot walk (a folder missing from a sticky folder) is
// not opened by its name instead: another user could make that folder a
// link by then.
TEST_F(RootRunE2e, AWayTheCheckCannotWalkIsNotOpenedByName) {
  Prepare({"CM 1", "DD C:\\BBS\\BULL"});
  WriteBytes(Drive() + "/BBS/GTUSER.BBS", "xxSYSOP 1200\r\n");
  Folder("BBS/BULL", 0, 0, 0755, true);
  Folder("PUB", 0, 0, 01777, false);
  Victim device = MakeVictim("DEVICE", "a device of root's", 0600);
  chmod((root_ + "/VICTIMS").c_str(), 0700);
  const std::string folder = Drive() + "/PUB/DEVS";
  const std::string swap = Drive() + "/PUB/swap";
  const std::string line = folder + "/DEVICE";
  ASSERT_TRUE(DoAsUser(kNobody, kNoGroup, [&] {
    return symlink((root_ + "/VICTIMS").c_str(), swap.c_str()) == 0;
  }));
  KorvaCall call;
  call.args = {"DOOR"};
  call.env = {{"GTPATH", "C:\\BBS"},          {"KORVA_DRIVE_C", Drive()},
              {"KORVA_COM1", line},           {"LD_PRELOAD", KORVA_RENAME_SHIM},
              {"KORVA_SHIM_SWAP_AT", folder}, {"KORVA_SHIM_SWAP_IN", swap}};
  int watch = WatchOpens(device.path);
  KorvaRun run = RunKorvaProcess(call);
  ASSERT_FALSE(run.timedOut);
  EXPECT_FALSE(WasOpened(watch)) << "root's file was opened";
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("korva: KORVA_COM1: cannot open " + line + ": " + folder +
                ": No such file or directory; going on without carrier\n",
            run.err);
}

// A run as another user checks no way, but opens what it looked at all the
// same: never through a link to a bulletin, and a host file only when it is
// the regular file it looked at.
TEST_F(RootRunE2e, AnotherUsersRunOpensOnlyWhatItLookedAt) {
  const struct {
    std::string label;
    std::string entry;  // below C:\PUB
    SwapIn swapIn;
    int status;
    std::string err;  // $ stands for the entry's host path
  } kCases[] = {
      {"a FIFO in place of USER.CTL", "USER.CTL", SwapIn::kFifo, 1,
       "korva: error [5] encountered upon opening C:\\PUB\\USER.CTL "
       "(C:\\PUB\\USER.CTL is $: not a regular file)\n"},
      {"another file in place of USER.CTL", "USER.CTL", SwapIn::kFile, 1,
       "korva: error [5] encountered upon opening C:\\PUB\\USER.CTL "
       "(C:\\PUB\\USER.CTL is $: replaced while it was opened)\n"},
      {"a link in place of the bulletin", "7.CBS", SwapIn::kLink, 0, ""},
  };
  const std::string shim = root_ + "/shim.so";
  WriteBytes(shim, ReadFileBytes(KORVA_RENAME_SHIM));
  chmod(shim.c_str(), 0755);
  for (const auto& c : kCases) {
    Prepare({"LR C:\\PUB", "DD C:\\PUB"});
    Folder("PUB", kNobody, kNoGroup, 0755, true);
    const std::string pub = Drive() + "/PUB";
    const std::string entry = pub + "/" + c.entry;
    const std::string swap = pub + "/swap";
    const std::string theirs = root_ + "/THEIRS";
    WriteBytes(pub + "/USER.CTL",
               UserFileBytes({Named("SYSOP", 0), Named("ANN", 5)}));
    ASSERT_EQ(0, system(("chown -R 65534:65534 " + Drive()).c_str()));
    ASSERT_TRUE(DoAsUser(kNobody, kNoGroup, [&] {
      if (c.swapIn == SwapIn::kLink) {
        return symlink(theirs.c_str(), swap.c_str()) == 0;
      }
      if (c.swapIn == SwapIn::kFifo) return mkfifo(swap.c_str(), 0644) == 0;
      WriteBytes(swap, UserFileBytes({Named("SYSOP", 0), Named("EVE", 9)}));
      return true;
    })) << c.label;
    WriteBytes(theirs, "a file of the BBS's account");
    ASSERT_EQ(0, chown(theirs.c_str(), kNobody, kNoGroup));
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:\\BBS"},        {"KORVA_DRIVE_C", Drive()},
                {"LD_PRELOAD", shim},         {"KORVA_SHIM_SWAP_AT", entry},
                {"KORVA_SHIM_SWAP_IN", swap}, {"KORVA_SHIM_SWAP_AT_ONCE", "1"}};
    int watch = WatchOpens(theirs);
    KorvaRun run = RunKorvaAs(call, kNobody, kNoGroup, {});
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_FALSE(WasOpened(watch)) << c.label << ": the link was followed";
    EXPECT_FALSE(FileExists(swap)) << c.label << ": nothing was swapped in";
    std::string err = c.err;
    if (!err.empty()) err.replace(err.find('$'), 1, entry);
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    EXPECT_EQ(err, run.err) << c.label;
    EXPECT_EQ(std::string::npos, run.out.find("EVE")) << c.label;
    EXPECT_EQ("a file of the BBS's account", ReadFileBytes(theirs)) << c.label;
    RemoveTree(theirs);
  }
}

// Root's own links are followed however many there are, each from the
// folder the one before led to; one of another user's among them refuses.
TEST_F(RootRunE2e, AChainOfRootsLinksIsFollowedToTheEnd) {
  const struct {
    std::string label;
    uid_t thirdOwner;
    int status;
  } kCases[] = {
      {"four links of root's", 0, 0},
      {"the third link another user's", kNobody, 1},
  };
  for (const auto& c : kCases) {
    Prepare({"LR C:\\USERS", "DD C:\\BBS\\BULL"});
    Folder("BBS/BULL", 0, 0, 0755, true);
    for (const char* folder : {"USERS", "A", "B", "B/C", "D"}) {
      Folder(folder, 0, 0, 0755, false);
    }
    WriteBytes(Drive() + "/D/REAL.CTL",
               UserFileBytes({Named("SYSOP", 0), Named("ANN", 5)}));
    // USER.CTL -> ../A/ONE -> <drive>/B/TWO -> C/THREE -> ../../D/REAL.CTL
    const std::string three = Drive() + "/B/C/THREE";
    fs::create_symlink("../A/ONE", Drive() + "/USERS/USER.CTL");
    fs::create_symlink(Drive() + "/B/TWO", Drive() + "/A/ONE");
    fs::create_symlink("C/THREE", Drive() + "/B/TWO");
    fs::create_symlink("../../D/REAL.CTL", three);
    ASSERT_EQ(0, lchown(three.c_str(), c.thirdOwner, c.thirdOwner));
    KorvaRun run = Run();
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ("", run.err) << c.label;
      EXPECT_NE(std::string::npos,
                ReadFileBytes(Drive() + "/BBS/BULL/7").find("ANN"))
          << c.label;
    } else {
      EXPECT_NE(std::string::npos,
                run.err.find(three + " belongs to " + Nobody() + ")"))
          << c.label << ": " << run.err;
    }
  }
}

}  // namespace
