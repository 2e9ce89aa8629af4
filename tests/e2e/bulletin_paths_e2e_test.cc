// Bulletin names that a cut at 79 characters, a NUL, a link or a ".." would
// lead onto another file end the run before anything is written, and drive
// paths never leave their drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

namespace fs = std::filesystem;

// The hex escape ends at the "[", and the plain text below opens with a form feed, "\f", followed
// by "old report". Neither holds "ANN", the mark by which the tests tell a new bulletin from an
// old one.
const std::string kOldAnsi = "\x1b[2Jold report\r\n";
const std::string kOldPlain = "\fold report\r\n";

// Every name below `root` with its bytes, or the target of a link.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // Links are tested first because is_regular_file() follows them and would record the bytes of
    // the file they lead to.
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      tree[name] = ReadFileBytes(entry.path().string());
    } else {
      // Folders get an entry too, so one that a run creates or removes shows in the comparison
      // even when it is empty.
      tree[name] = "folder";
    }
  }
  return tree;
}

// A screen row is 80 characters wide. `text` must not be longer, since the subtraction is
// unsigned; callers cut it to 80 first.
std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

HostUser Named(const std::string& name) {
  HostUser user;
  user.name = name;
  return user;
}

// "C:" and `tail` with enough "\." between them to fill `size` characters.
std::string Filled(const std::string& tail, std::size_t size = 79) {
  // "\." names the folder it stands in, so the path grows without leading elsewhere. It grows two
  // characters at a time and hits `size` exactly when the gap is even: a tail of 13 leaves 79 - 2
  // - 13 = 64, which is 32 pairs.
  std::string value = "C:";
  while (value.size() + tail.size() < size) value += "\\.";
  return value + tail;
}

// Drive C: is <root>/drive, holding the host in BBS and the bulletins in
// BBS/BULL; <root>/OUT lies outside every drive.
class BulletinPathsE2e : public testing::Test {
 protected:
  void SetUp() override { root_ = MakeTempDir(); }
  void TearDown() override { RemoveTree(root_); }

  // Starts a table row from a clean tree, so nothing an earlier row wrote is left. Extra files,
  // links and mounts must come after this call, which deletes root_ first.
  void Prepare(const std::vector<std::string>& config) {
    RemoveTree(root_);
    fs::create_directories(Drive() + "/BBS/BULL");
    fs::create_directories(root_ + "/OUT");
    WriteBytes(Drive() + "/BBS/GT.CNF", ConfigText(config));
    // ANN is the name the tests look for in a freshly written bulletin.
    HostUser ann;
    ann.name = "ANN";
    ann.calls = 5;
    WriteBytes(Drive() + "/BBS/USER.CTL", UserFileBytes({Named("SYSOP"), ann}));
    WriteBytes(Drive() + "/BBS/BULL/7.CBS", kOldAnsi);
    WriteBytes(Drive() + "/BBS/BULL/7", kOldPlain);
  }

  // `arg` names the pair of bulletins: "7" with DD C:\BBS\BULL gives BULL/7.CBS, the ANSI one, and
  // BULL/7, the plain one. Drive C: alone is mapped here.
  KorvaRun Run(const std::string& gtPath, const std::string& arg) {
    KorvaCall call;
    call.args = {arg};
    call.env = {{"GTPATH", gtPath}, {"KORVA_DRIVE_C", Drive()}};
    return RunKorvaProcess(call);
  }

  std::string Drive() const { return root_ + "/drive"; }
  std::string root_;
};

TEST_F(BulletinPathsE2e, NamesOnAnotherFileAreFatalBeforeAnyWrite) {
  const std::string lr = "C:\\" + std::string(69, 'L');  // 72 characters
  const std::string lrFolder = Drive() + "/LLLLLLLL";    // as DOS cuts it
  const std::string nul(1, '\0');
  const struct {
    std::string label;
    std::vector<std::string> config;
    std::string arg;
    std::string link;  // a bulletin made a link: "name=target", in BULL
    std::string message;
  } kCases[] = {
      {"the cut would leave both names on USER.CTL",
       {"DD " + Filled("\\BBS\\USER.CTL")},
       "7",
       "",
       "bulletin path too long: " + Filled("\\BBS\\USER.CTL") + "\\7.CBS"},
      {"a NUL leaves both names on USER.CTL",
       {"DD C:\\BBS\\USER.CTL" + nul + "\\BULL"},
       "7",
       "",
       "both bulletins would be one file: C:\\BBS\\USER.CTL" + nul +
           "\\BULL\\7.CBS"},
      {"the cut would leave both names on another file",
       {"DD " + Filled("\\BBS\\NOTE.TXT")},
       "7",
       "",
       "bulletin path too long: " + Filled("\\BBS\\NOTE.TXT") + "\\7.CBS"},
      {"the cut would shorten the ANSI name alone",
       {"DD " + Filled("\\BBS", 76)},
       "7",
       "",
       "bulletin path too long: " + Filled("\\BBS", 76) + "\\7.CBS"},
      {"the plain bulletin a link to the ANSI one",
       {"DD C:\\BBS\\BULL"},
       "7",
       "7=7.CBS",
       "both bulletins would be one file: C:\\BBS\\BULL\\7.CBS"},
      {"the ANSI name cut onto the user file the LR cut named",
       {"LR " + lr, "DD " + lr},
       "USER",
       "",
       "bulletin path too long: " + lr + "\\USER.CBS"},
      {"the plain bulletin a link to GT.CNF",
       {"DD C:\\BBS\\BULL"},
       "7",
       "7=../GT.CNF",
       "bulletin would replace a host file: C:\\BBS\\BULL\\7"},
  };
  for (const auto& c : kCases) {
    Prepare(c.config);
    WriteBytes(Drive() + "/BBS/NOTE.TXT", "the sysop's notes\r\n");
    fs::create_directories(lrFolder);
    WriteBytes(lrFolder + "/USER.C",
               UserFileBytes({Named("SYSOP"), Named("BOB")}));
    if (!c.link.empty()) {
      std::string name = c.link.substr(0, c.link.find('='));
      fs::remove(Drive() + "/BBS/BULL/" + name);
      fs::create_symlink(c.link.substr(name.size() + 1),
                         Drive() + "/BBS/BULL/" + name);
    }
    const auto before = Tree(root_);
    KorvaRun run = Run("C:\\BBS", c.arg);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(1, run.status) << c.label;
    EXPECT_TRUE(run.err.starts_with("korva: " +
                                    c.message.substr(0, c.message.find('\0'))))
        << c.label << ": " << run.err;
    EXPECT_EQ(Padded(c.message.substr(0, 80)), ScreenRowText(run.screen, 2))
        << c.label;
    if (c.message.size() > 80) {
      EXPECT_TRUE(
          ScreenRowText(run.screen, 3).starts_with(c.message.substr(80)))
          << c.label;
    }
    EXPECT_EQ(before, Tree(root_)) << c.label;
  }
}

// The same folder mounted again as drive D: has another device, so no
// check of device and inode could tell that a cut bulletin name on D: is
// the user file on C:; a cut name is never used at all.
TEST_F(BulletinPathsE2e, ACutNameOnAnOverlayOfTheUserFileIsFatal) {
  const std::string folder(69, 'L');
  const std::string lr = "C:\\" + folder, dd = "D:\\" + folder;
  Prepare({"LR " + lr, "DD " + dd});
  // The folder under the name DOS asks for.
  const std::string hostFolder = "LLLLLLLL";
  const std::string users = Drive() + "/" + hostFolder + "/USER.C";
  fs::create_directories(Drive() + "/" + hostFolder);
  const std::string userBytes = UserFileBytes({Named("SYSOP"), Named("BOB")});
  WriteBytes(users, userBytes);
  const std::string mounted = root_ + "/D", upper = root_ + "/UP";
  for (const std::string& name : {mounted, upper, root_ + "/WORK"}) {
    fs::create_directories(name);
  }
  const std::string options = "lowerdir=" + Drive() + ",upperdir=" + upper +
                              ",workdir=" + root_ + "/WORK";
  if (mount("overlay", mounted.c_str(), "overlay", 0, options.c_str()) != 0) {
    std::cout << "mount -t overlay refused here (" << std::strerror(errno)
              << "), passed over\n";
    GTEST_SKIP();
  }
  struct stat onC {
  }, onD{};
  stat(users.c_str(), &onC);
  stat((mounted + "/" + hostFolder + "/USER.C").c_str(), &onD);
  EXPECT_NE(onC.st_dev, onD.st_dev) << "the overlay shows the same device";

  KorvaCall call;
  call.args = {"USER"};
  call.env = {{"GTPATH", "C:\\BBS"},
              {"KORVA_DRIVE_C", Drive()},
              {"KORVA_DRIVE_D", mounted}};
  KorvaRun run = RunKorvaProcess(call);
  umount2(mounted.c_str(), MNT_DETACH);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_TRUE(run.err.starts_with("korva: bulletin path too long: " + dd +
                                  "\\USER.CBS\n"))
      << run.err;
  EXPECT_EQ(userBytes, ReadFileBytes(users));
  EXPECT_TRUE(ListDir(upper).empty()) << "written through the overlay";
}

TEST_F(BulletinPathsE2e, DrivePathsResolveDotsInTheText) {
  // NOPE is not created, so looking it up on disk would fail; dropping "NOPE\.." from the text
  // leaves C:\BBS\BULL. In C:\BBS\..\..\OUT the first ".." reaches the root and the second would
  // leave the drive.
  const struct {
    std::string label;
    std::string gtPath;
    std::string dd;
    int status;
    std::string err;  // the start of standard error
  } kCases[] = {
      {"DD above the drive's root", "C:\\BBS", "C:\\..\\OUT", 3, ""},
      {"DD climbing out past the root", "C:\\BBS", "C:\\BBS\\..\\..\\OUT", 3,
       ""},
      {"GTPATH above the drive's root", "C:\\..\\OUT", "C:\\BBS\\BULL", 1,
       "korva: error 3 encountered upon opening C:\\..\\OUT\\GT.CNF"},
      {".. inside the path, past a folder that does not exist", "C:\\BBS",
       "C:\\NOPE\\..\\BBS\\BULL", 0, ""},
      {". components", "C:\\.\\BBS\\.", "C:\\.\\BBS\\.\\BULL\\.", 0, ""},
  };
  for (const auto& c : kCases) {
    Prepare({"DD " + c.dd});
    // What a climb out of the drive would find.
    WriteBytes(root_ + "/OUT/GT.CNF", ConfigText({"DD C:\\BBS\\BULL"}));
    auto want = Tree(root_);
    KorvaRun run = Run(c.gtPath, "7");
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    // An empty `err` matches whatever was printed, so those rows rest on the status and the tree.
    EXPECT_TRUE(run.err.starts_with(c.err)) << c.label << ": " << run.err;
    if (c.status == 0) {
      EXPECT_TRUE(run.out.find("ANN") != std::string::npos) << c.label;
      // The new bytes are taken over into `want`, so the comparison at the end allows a change in
      // these two files and nowhere else. The checks that follow are needed because an unwritten
      // bulletin would match itself.
      want["drive/BBS/BULL/7.CBS"] = ReadFileBytes(Drive() + "/BBS/BULL/7.CBS");
      want["drive/BBS/BULL/7"] = ReadFileBytes(Drive() + "/BBS/BULL/7");
      EXPECT_NE(kOldAnsi, want["drive/BBS/BULL/7.CBS"]) << c.label;
      EXPECT_TRUE(want["drive/BBS/BULL/7"].find("ANN") != std::string::npos)
          << c.label;
    }
    EXPECT_EQ(want, Tree(root_)) << c.label;
  }
}

// Of two names that differ only in case, neither all upper nor all lower
// case, the first in byte order is the one: "Bull" before "bULL", whichever
// the folder lists first (the shim lists it in the reverse order too).
TEST_F(BulletinPathsE2e, OfTwoMixedCaseNamesTheFirstInByteOrderWins) {
  for (bool reversed : {false, true}) {
    Prepare({"DD C:\\BBS\\BULL"});
    fs::rename(Drive() + "/BBS/BULL", Drive() + "/BBS/Bull");
    fs::create_directory(Drive() + "/BBS/bULL");
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:\\BBS"},
                {"KORVA_DRIVE_C", Drive()},
                {"LD_PRELOAD", KORVA_RENAME_SHIM}};
    if (reversed) call.env.push_back({"KORVA_SHIM_REVERSE_READDIR", "1"});
    KorvaRun run = RunKorvaProcess(call);
    const char* order = reversed ? "listed reversed" : "listed as it is";
    ASSERT_FALSE(run.timedOut) << order;
    EXPECT_EQ(0, run.status) << order << ": " << run.err;
    EXPECT_NE(kOldAnsi, ReadFileBytes(Drive() + "/BBS/Bull/7.CBS")) << order;
    EXPECT_TRUE(ReadFileBytes(Drive() + "/BBS/Bull/7").find("ANN") !=
                std::string::npos)
        << order;
    EXPECT_TRUE(fs::is_empty(Drive() + "/BBS/bULL")) << order;
  }
}

// Names on a drive are DOS names: the bulletins are made under the 8.3 names
// a DOS host asks for, in the folder DOS sees (never in one under a longer
// name), padding blanks are dropped, and a name DOS cannot have ends the run
// on its error with the earlier bulletins untouched.
TEST_F(BulletinPathsE2e, DriveNamesAreDosNames) {
  const struct {
    std::string label;
    std::string gtPath;
    std::string dd;
    std::string arg;
    int status;
    std::string err;                // "$" stands for the drive folder
    std::vector<std::string> made;  // the bulletins written, in BBS
  } kCases[] = {
      {"a long bulletin name",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "TOPUSERS1",
       0,
       "",
       {"BULL/TOPUSERS", "BULL/TOPUSERS.CBS"}},
      {"padding blanks",
       "C:\\BBS  ",
       "C:\\BBS \\BULL   ",
       "7",
       0,
       "",
       {"BULL/7", "BULL/7.CBS"}},
      {"a long folder name beside its DOS form",
       "C:\\BBS",
       "C:\\BBS\\BULLETINS",
       "7",
       0,
       "",
       {"BULLETIN/7", "BULLETIN/7.CBS"}},
      {"a long folder name alone",
       "C:\\BBS",
       "C:\\BBS\\NEWSLETTERS",
       "7",
       3,
       "korva: runtime error 3 (path not found) creating "
       "C:\\BBS\\NEWSLETTERS\\7.CBS: folder $/BBS/NEWSLETT not found; the host "
       "has $/BBS/NEWSLETTERS, which DOS does not see under that name\n",
       {}},
      {"a wildcard",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "A*B",
       3,
       "korva: runtime error 3 (path not found) creating "
       "C:\\BBS\\BULL\\A*B.CBS: not a DOS name: '*'\n",
       {}},
      {"a quote",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "x\"y",
       3,
       "korva: runtime error 3 (path not found) creating "
       "C:\\BBS\\BULL\\x\"y.CBS: not a DOS name: '\"'\n",
       {}},
      {"a device",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "NUL",
       5,
       "korva: runtime error 5 (access denied) creating "
       "C:\\BBS\\BULL\\NUL.CBS ($/BBS/BULL/NUL.CBS): a DOS device name\n",
       {}},
      {"a device in lower case",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "com1",
       5,
       "korva: runtime error 5 (access denied) creating "
       "C:\\BBS\\BULL\\com1.CBS ($/BBS/BULL/com1.CBS): a DOS device name\n",
       {}},
      {"a driver's device",
       "C:\\BBS",
       "C:\\BBS\\BULL",
       "EMMXXXX0",
       5,
       "korva: runtime error 5 (access denied) creating "
       "C:\\BBS\\BULL\\EMMXXXX0.CBS ($/BBS/BULL/EMMXXXX0.CBS): a DOS device "
       "name\n",
       {}},
      {"a folder with two dots",
       "C:\\BBS",
       "C:\\BBS\\BULL.OLD.1",
       "7",
       3,
       "korva: runtime error 3 (path not found) creating "
       "C:\\BBS\\BULL.OLD.1\\7.CBS: not a DOS name: a second '.'\n",
       {}},
      {"GTPATH with a control code",
       "C:\\BBS\x01",
       "C:\\BBS\\BULL",
       "7",
       1,
       "korva: error 3 encountered upon opening C:\\BBS\\x01\\GT.CNF (not a "
       "DOS name: '\\x01')\n",
       {}},
  };
  for (const auto& c : kCases) {
    Prepare({"DD " + c.dd});
    fs::create_directories(Drive() + "/BBS/BULL.OLD.1");
    fs::create_directories(Drive() + "/BBS/BULLETIN");
    // Folders DOS does not see under these names, one with bulletins.
    fs::create_directories(Drive() + "/BBS/NEWSLETTERS");
    fs::create_directories(Drive() + "/BBS/BULLETINS");
    WriteBytes(Drive() + "/BBS/BULLETINS/7.CBS", kOldAnsi);
    WriteBytes(Drive() + "/BBS/BULLETINS/7", kOldPlain);
    auto want = Tree(root_);
    KorvaRun run = Run(c.gtPath, c.arg);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    std::string err = c.err;
    for (std::size_t at = err.find('$'); at != std::string::npos;
         at = err.find('$', at + Drive().size())) {
      err.replace(at, 1, Drive());
    }
    EXPECT_EQ(err, run.err) << c.label;
    for (const std::string& name : c.made) {
      std::string bytes = ReadFileBytes(Drive() + "/BBS/" + name);
      EXPECT_NE(std::string::npos, bytes.find("ANN")) << c.label << " " << name;
      want["drive/BBS/" + name] = bytes;
    }
    EXPECT_EQ(want, Tree(root_)) << c.label;
  }
}

}  // namespace
