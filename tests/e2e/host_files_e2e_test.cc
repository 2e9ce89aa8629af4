// Host files that cannot be used end the built program on the error screen
// with their exact message, exit status 1 and the message on stderr, and
// the bulletins of an earlier run stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

namespace fs = std::filesystem;

// The two old bulletins hold different bytes, so a run that overwrote one with the other's text
// would show up as well as one that wrote a new report.
const std::string kOldAnsi = "\x1b[1;37;44mold report\r\n";
const std::string kOldPlain = "old report\r\n";

// Rows are filled by position, so the field order matters. An empty optional means the file is not
// created at all, which differs from a file with nothing in it. The last two fields have defaults
// so that most rows can stop at the message or the detail.
struct Case {
  std::string label;
  std::optional<std::vector<std::string>> config;  // GT.CNF lines, or none
  std::optional<std::string> caller;               // GTUSER.BBS, or none
  std::optional<std::string> users;                // USER.CTL bytes, or none
  std::vector<std::string> folders;
  std::string gtPath;
  std::string arg;
  std::string message;
  std::string detail = "";  // on standard error only; $DIR is the host folder
  // More files: path under the host folder, bytes.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// Zero-filled records are enough here, since these cases turn on whether the file opens and how
// many records it has. Records(4097) is one past the maximum of 4096, and Records(65536) would
// wrap to 0 in a 16-bit count and look like an empty file.
std::string Records(std::size_t count) {
  return std::string(count * userctl::kRecordSize, '\0');
}

// Fills a text out to the 80 columns of a screen row, so that comparing it also proves the rest of
// the row blank. The text must not be longer than 80 characters: the subtraction is unsigned and
// would wrap to a huge count.
std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

class HostFilesE2e : public testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { RemoveTree(dir_); }

  // Rebuilds the host folder from nothing under the same path, so no file of an earlier case
  // reaches the next one. Only the file and folder fields are used; gtPath, arg, message and
  // detail are left to the caller.
  void Prepare(const Case& c) {
    RemoveTree(dir_);
    fs::create_directories(dir_ + "/BULL");
    WriteBytes(dir_ + "/BULL/7.CBS", kOldAnsi);
    WriteBytes(dir_ + "/BULL/7", kOldPlain);
    // Folders come before the files, because some rows put files inside them. A folder may also
    // take the name of a host file, as in the "GT.CNF a folder" row, which must then leave config
    // empty.
    for (const std::string& folder : c.folders) {
      fs::create_directories(dir_ + "/" + folder);
    }
    if (c.config) WriteBytes(dir_ + "/GT.CNF", ConfigText(*c.config));
    if (c.caller) WriteBytes(dir_ + "/GTUSER.BBS", *c.caller + "\r\n");
    if (c.users) WriteBytes(dir_ + "/USER.CTL", *c.users);
    for (const auto& [name, bytes] : c.files)
      WriteBytes(dir_ + "/" + name, bytes);
  }

  std::string dir_;
};

TEST_F(HostFilesE2e, OpenFailuresEndOnTheErrorScreen) {
  const std::vector<std::string> withDd = {"CM 1", "DD C:\\BULL"};
  // Long enough to push the message past one row: 33 characters of text, 3 for the drive, 45 for
  // the folder and 7 for \GT.CNF make 88, so 80 land on row 2 and 8 on row 3.
  const std::string longFolder(45, 'P');
  const std::string oneUser = Records(2);
  // The argument decides which files matter: with 7 a missing GTUSER.BBS goes unnoticed and the
  // run gets as far as USER.CTL, while DOOR needs the caller file first. Failures on USER.CTL put
  // the error number in square brackets, the other two files do not.
  const std::vector<Case> cases = {
      {"GT.CNF missing",
       std::nullopt,
       std::nullopt,
       oneUser,
       {},
       "C:",
       "7",
       "error 2 encountered upon opening C:\\GT.CNF",
       "C:\\GT.CNF is $DIR/GT.CNF: No such file or directory"},
      {"GT.CNF a folder",
       std::nullopt,
       std::nullopt,
       oneUser,
       {"GT.CNF"},
       "C:",
       "7",
       "error 5 encountered upon opening C:\\GT.CNF",
       "C:\\GT.CNF is $DIR/GT.CNF: a folder"},
      {"unmapped drive",
       withDd,
       std::nullopt,
       oneUser,
       {},
       "Q:",
       "7",
       "error 3 encountered upon opening Q:\\GT.CNF",
       "drive Q: has no KORVA_DRIVE_Q"},
      // DOS cuts each name to 8.3 and cannot see the longer host folders.
      {"long GTPATH",
       withDd,
       std::nullopt,
       oneUser,
       {longFolder},
       "C:\\" + longFolder,
       "7",
       "error 3 encountered upon opening C:\\" + longFolder + "\\GT.CNF",
       "folder $DIR/PPPPPPPP not found; the host has $DIR/" + longFolder +
           ", which DOS does not see under that name",
       {{longFolder + "/GT.CNF", ConfigText(withDd)}}},
      {"GTUSER.BBS beside the long GTPATH folder only",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"GTSYSTEM", "GTSYSTEMS"},
       "C:\\GTSYSTEMS",
       "DOOR",
       "error 2 encountered upon opening C:\\GTSYSTEMS\\GTUSER.BBS",
       "C:\\GTSYSTEMS\\GTUSER.BBS is $DIR/GTSYSTEM/GTUSER.BBS: No such file or "
       "directory",
       {{"GTSYSTEM/GT.CNF", ConfigText(withDd)},
        {"GTSYSTEM/USER.CTL", oneUser},
        {"GTSYSTEMS/GTUSER.BBS", "xxJOHN DOE 1200\r\n"}}},
      {"LR a long folder",
       std::vector<std::string>{"LR C:\\USERFILES", "DD C:\\BULL"},
       std::nullopt,
       std::nullopt,
       {"USERFILES"},
       "C:",
       "7",
       "error [3] encountered upon opening C:\\USERFILES\\USER.CTL",
       "folder $DIR/USERFILE not found; the host has $DIR/USERFILES, which DOS "
       "does not see under that name",
       {{"USERFILES/USER.CTL", oneUser}}},
      {"no DD line",
       std::vector<std::string>{"CM 0"},
       std::nullopt,
       oneUser,
       {},
       "C:",
       "7",
       "no DD line in C:\\GT.CNF"},
      {"GTUSER.BBS missing",
       withDd,
       std::nullopt,
       oneUser,
       {},
       "C:",
       "DOOR",
       "error 2 encountered upon opening C:\\GTUSER.BBS",
       "C:\\GTUSER.BBS is $DIR/GTUSER.BBS: No such file or directory"},
      {"USER.CTL missing",
       withDd,
       "xxJOHN DOE 1200",
       std::nullopt,
       {},
       "C:",
       "DOOR",
       "error [2] encountered upon opening C:\\USER.CTL",
       "C:\\USER.CTL is $DIR/USER.CTL: No such file or directory"},
      {"USER.CTL a folder",
       withDd,
       std::nullopt,
       std::nullopt,
       {"USER.CTL"},
       "C:",
       "7",
       "error [5] encountered upon opening C:\\USER.CTL",
       "C:\\USER.CTL is $DIR/USER.CTL: a folder"},
      {"LR folder missing",
       std::vector<std::string>{"LR C:\\NOWHERE", "DD C:\\BULL"},
       std::nullopt,
       oneUser,
       {},
       "C:",
       "7",
       "error [3] encountered upon opening C:\\NOWHERE\\USER.CTL",
       "folder $DIR/NOWHERE not found"},
      {"4097 records",
       withDd,
       std::nullopt,
       Records(4097),
       {},
       "C:",
       "7",
       "too many records in the user.ctl file [maximum of 4096]"},
      {"65536 records",
       withDd,
       std::nullopt,
       Records(65536),
       {},
       "C:",
       "7",
       "too many records in the user.ctl file [maximum of 4096]"},
  };
  for (const Case& c : cases) {
    Prepare(c);
    KorvaCall call;
    call.args = {c.arg};
    call.env = {{"GTPATH", c.gtPath}, {"KORVA_DRIVE_C", dir_}};
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(1, run.status) << c.label;
    std::string detail = c.detail;
    // The temporary folder is known only at run time, so it is put in here. The search resumes
    // after the inserted path, so each $DIR is replaced once; the long GTPATH row has two.
    for (std::size_t at = detail.find("$DIR"); at != std::string::npos;
         at = detail.find("$DIR", at + dir_.size())) {
      detail.replace(at, 4, dir_);
    }
    // The whole of standard error is compared, so an extra line fails too. A row without detail,
    // such as "no DD line", expects no parentheses.
    EXPECT_EQ("korva: " + c.message +
                  (detail.empty() ? "" : " (" + detail + ")") + "\n",
              run.err)
        << c.label;
    // The output must finish by moving the cursor to row 19, below the message.
    EXPECT_TRUE(run.out.ends_with("\x1b[19H")) << c.label;
    // The message from row 2 on, running into row 3 past 80 characters.
    const std::string row2 = c.message.substr(0, 80);
    const std::string row3 = c.message.size() > 80 ? c.message.substr(80) : "";
    EXPECT_EQ(Padded(row2), ScreenRowText(run.screen, 2)) << c.label;
    EXPECT_EQ(Padded(row3), ScreenRowText(run.screen, 3)) << c.label;
    // Cells count on across the row end: cell 79 is the last column of row 2, cell 80 is column 0
    // of row 3.
    for (int cell = 0; cell < static_cast<int>(c.message.size()); ++cell) {
      EXPECT_EQ(14, ScreenAttr(run.screen, cell % 80, 2 + cell / 80))
          << c.label << " cell " << cell;
    }
    // The first cell after the message must be back to attribute 7, so the colour does not spill
    // over. For the 88-character message that is column 8 of row 3.
    const int after = static_cast<int>(c.message.size());
    EXPECT_EQ(7, ScreenAttr(run.screen, after % 80, 2 + after / 80)) << c.label;
    EXPECT_TRUE(ScreenRowText(run.screen, 4).starts_with("  KORVA bulletin|"))
        << c.label;
    // An exact listing also catches a temporary or partly written file left beside the bulletins.
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(dir_ + "/BULL"))
        << c.label;
    EXPECT_EQ(kOldAnsi, ReadFileBytes(dir_ + "/BULL/7.CBS")) << c.label;
    EXPECT_EQ(kOldPlain, ReadFileBytes(dir_ + "/BULL/7")) << c.label;
  }
}

// A host file that is a FIFO with no writer would hold up the open, and a
// device could give bytes for ever or act on being opened (a serial line
// raises DTR): both are refused at once, without being opened.
TEST_F(HostFilesE2e, HostFilesThatAreNotRegularFilesAreAccessDenied) {
  const struct {
    const char* label;
    const char* file;
    bool fifo;  // else a link to /dev/zero
    const char* arg;
    const char* message;
  } kCases[] = {
      {"GT.CNF a FIFO", "GT.CNF", true, "7",
       "error 5 encountered upon opening C:\\GT.CNF"},
      {"GT.CNF a device", "GT.CNF", false, "7",
       "error 5 encountered upon opening C:\\GT.CNF"},
      {"GTUSER.BBS a FIFO", "GTUSER.BBS", true, "DOOR",
       "error 5 encountered upon opening C:\\GTUSER.BBS"},
      {"USER.CTL a FIFO", "USER.CTL", true, "7",
       "error [5] encountered upon opening C:\\USER.CTL"},
      {"USER.CTL a device", "USER.CTL", false, "DOOR",
       "error [5] encountered upon opening C:\\USER.CTL"},
  };
  for (const auto& c : kCases) {
    // All three host files start out usable, so the one swapped below is the only reason for the
    // run to fail.
    Prepare({c.label,
             std::vector<std::string>{"CM 1", "DD C:\\BULL"},
             "xxJOHN DOE 1200",
             Records(2),
             {},
             "C:",
             c.arg,
             c.message});
    std::string path = dir_ + "/" + c.file;
    // The regular file has to go first: neither mkfifo nor create_symlink replaces an existing
    // name.
    fs::remove(path);
    if (c.fifo) {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0644)) << c.label;
    } else {
      fs::create_symlink("/dev/zero", path);
    }
    // The preloaded library writes its log in the host folder but outside BULL.
    const std::string opens = dir_ + "/opens";
    KorvaCall call;
    call.args = {c.arg};
    call.env = {{"GTPATH", "C:"},
                {"KORVA_DRIVE_C", dir_},
                {"LD_PRELOAD", KORVA_RENAME_SHIM},
                {"KORVA_SHIM_OPEN_LOG", opens}};
    KorvaRun run = RunKorvaProcess(call);
    // Opening a FIFO for reading blocks until a writer comes, so a program that tried it would
    // show up here as a timeout.
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(1, run.status) << c.label;
    // Every open that could reach a device, by the name it was given.
    const std::string log = ReadFileBytes(opens);
    fs::remove(opens);
    // Both names are looked for, since a device could be opened through the link or through the
    // path it resolves to.
    EXPECT_EQ(std::string::npos, log.find(c.file)) << c.label << ": " << log;
    EXPECT_EQ(std::string::npos, log.find("zero")) << c.label << ": " << log;
    EXPECT_EQ("korva: " + std::string(c.message) + " (C:\\" + c.file + " is " +
                  dir_ + "/" + c.file + ": not a regular file)\n",
              run.err)
        << c.label;
    EXPECT_EQ(kOldAnsi, ReadFileBytes(dir_ + "/BULL/7.CBS")) << c.label;
    EXPECT_EQ(kOldPlain, ReadFileBytes(dir_ + "/BULL/7")) << c.label;
  }
}

// A folder that cannot be listed is not taken for one without the file,
// and says why: a listing cut short may have lost the name in another case.
TEST_F(HostFilesE2e, AFolderThatCannotBeReadIsReportedWithItsReason) {
  Prepare({"gt.cnf in lower case",
           std::vector<std::string>{"CM 0", "DD C:\\BULL"},
           std::nullopt,
           Records(2),
           {},
           "C:",
           "7",
           ""});
  // With only the lower-case name on disk, an exact lookup of GT.CNF misses on a case-sensitive
  // file system, and the folder has to be listed to find it.
  fs::rename(dir_ + "/GT.CNF", dir_ + "/gt.cnf");
  KorvaCall call;
  call.args = {"7"};
  call.env = {{"GTPATH", "C:"},
              {"KORVA_DRIVE_C", dir_},
              {"LD_PRELOAD", KORVA_RENAME_SHIM},
              {"KORVA_SHIM_FAIL_READDIR", "1"}};
  KorvaRun run = RunKorvaProcess(call);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(1, run.status);
  // Error 161 with the reason, not the error 2 that a missing GT.CNF gives.
  EXPECT_EQ("korva: error 161 encountered upon opening C:\\GT.CNF (folder " +
                dir_ + " cannot be read: Input/output error)\n",
            run.err);
  EXPECT_EQ(kOldAnsi, ReadFileBytes(dir_ + "/BULL/7.CBS"));
  EXPECT_EQ(kOldPlain, ReadFileBytes(dir_ + "/BULL/7"));
}

}  // namespace
