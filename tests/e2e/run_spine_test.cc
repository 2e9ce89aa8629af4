// The run from start to end as the built program does it: the host
// directory from GTPATH, the clear-screen code and banner, the choice of
// mode by word 1, the switches as the report shows them, and the exit
// statuses of a keyboard break and of a failing standard output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/signal_at_output.h"

namespace {

const std::string kClear = "\x1b[2J";
const std::string kCursorBelow = "\x1b[19H";
const std::string kReset = "\x1b[0;37;40m";
const std::string kBannerStart = "KORVA 2.2 ";

// ---------------------------------------------------------------------------
// The error screen, built from its documented texts.

struct UsageLine {
  int column, row;
  const char* text;
};

const UsageLine kUsage[] = {
    {2, 4, "KORVA bulletin|DOOR [/LN:number] [/EX:access_levels] [/NT] [/NF]"},
    {4, 6, "\xFE bulletin is the bulletin number (without pathname or"},
    {6, 7, "extension)  which  KORVA  creates  the  report  into"},
    {4, 8, "\xFE number is the number of top users to  display in the"},
    {6, 9, "report; default=11"},
    {4, 10, "\xFE access_levels are the access levels to exclude while"},
    {6, 11, "creating  the report;  listed as /EX:0WX,  or  /EX:0"},
    {4, 12, "\xFE the /NT parameter will force it to NOT construct the"},
    {4, 13, "  totals box at the end of the report"},
    {4, 14, "\xFE the /NF parameter replaces periods with blank spaces"},
    {0, 16, "if you  are having any  trouble or  do not  understand the"},
};
const std::string kContactLead =
    "parameter  syntax,  leave  a  netmail  message to  ";

std::string TrimEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The screen after FatalError(message). The banner's notice and the contact
// address are the program's own wording, so they are taken from `got` once
// their documented start is found there.
std::string ErrorScreen(const std::string& message, bool banner,
                        const std::string& got) {
  std::string screen = BlankScreen();
  if (banner) {
    std::string row0 = TrimEnd(ScreenRowText(got, 0));
    EXPECT_TRUE(row0.starts_with(kBannerStart)) << "banner: " << row0;
    PutScreenText(screen, 0, 0, 7, row0);
  }
  PutScreenText(screen, 0, 2, 14, message);
  for (const UsageLine& line : kUsage) {
    PutScreenText(screen, line.column, line.row, 7, line.text);
  }
  std::string row17 = TrimEnd(ScreenRowText(got, 17));
  EXPECT_TRUE(row17.starts_with(kContactLead) &&
              row17.size() > kContactLead.size())
      << "last usage line: " << row17;
  PutScreenText(
      screen, 0, 17, 7,
      kContactLead + row17.substr(std::min(row17.size(), kContactLead.size())));
  return screen;
}

// ---------------------------------------------------------------------------
// Host directories and runs.

class RunSpineTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir(); }
  void TearDown() override { RemoveTree(dir_); }

  void WriteHost(const HostDescription& host) {
    std::string error;
    ASSERT_TRUE(WriteHostDirectory(host, dir_, error)) << error;
  }

  // Runs with GTPATH=C: and drive C: on the host directory.
  KorvaRun Run(std::vector<std::string> args, KorvaCall call = {}) {
    call.args = std::move(args);
    call.env.insert(call.env.begin(),
                    {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}});
    return RunKorvaProcess(call);
  }

  std::string dir_;
};

// `detail` follows the message on standard error only.
void ExpectErrorScreenRun(const KorvaRun& run, const std::string& message,
                          bool cleared, const std::string& label,
                          const std::string& detail = "") {
  ASSERT_FALSE(run.timedOut) << label;
  EXPECT_EQ(1, run.status) << label;
  EXPECT_EQ((cleared ? kClear : "") + kCursorBelow, run.out) << label;
  EXPECT_EQ(
      "korva: " + message + (detail.empty() ? "" : " (" + detail + ")") + "\n",
      run.err)
      << label;
  ASSERT_EQ(4000u + 1 + 128, run.screen.size()) << label;
  EXPECT_EQ("",
            ScreenDiff(ErrorScreen(message, cleared, run.screen), run.screen))
      << label;
}

TEST_F(RunSpineTest, NoGtPathShowsTheErrorScreenOverTheUntouchedScreen) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> env;
  } kCases[] = {
      {"absent", {}},
      {"empty", {{"GTPATH", ""}}},
      {"another name", {{"GTPATHS", "C:"}, {"GT_PATH", "C:"}}},
  };
  for (const auto& c : kCases) {
    KorvaCall call;
    call.args = {"7"};
    call.env = c.env;
    call.env.push_back({"KORVA_DRIVE_C", dir_});
    ExpectErrorScreenRun(RunKorvaProcess(call),
                         "GTPATH variable not found in environment", false,
                         c.label);
  }
}

TEST_F(RunSpineTest, NoArgumentsClearsShowsTheBannerThenTheErrorScreen) {
  WriteHost({});
  ExpectErrorScreenRun(Run({}), "no output bulletin filename specified", true,
                       "GTPATH");
  KorvaCall lower;
  lower.env = {{"gtpath", "C:"}, {"KORVA_DRIVE_C", dir_}};
  ExpectErrorScreenRun(RunKorvaProcess(lower),
                       "no output bulletin filename specified", true, "gtpath");
  // Blanks and tabs alone make no word.
  ExpectErrorScreenRun(Run({" ", "\t", ""}),
                       "no output bulletin filename specified", true,
                       "blank words");
}

TEST_F(RunSpineTest, PathCharactersInWordOneAreRefusedInBothModes) {
  WriteHost({});  // no GT.CNF needed: the refusal comes first
  for (const char* word : {"7.BBS", "BULL\\7", ".", "\\", "/", "/NT", "A/B",
                           "D:\\X", "door.x", "d/"}) {
    ExpectErrorScreenRun(
        Run({word, "/LN:3"}),
        "pathnames and extensions are not allowed as the bulletin number", true,
        word);
  }
}

// A word 1 that starts with "-" and is no info option is a mistyped option,
// never a bulletin: the error screen before any host file is read, and
// nothing written (the bulletin folder exists and would take "--hlep").
TEST_F(RunSpineTest, UnknownOptionsEndOnTheErrorScreen) {
  HostDescription host;
  host.configLines = {"DD C:\\BULL"};
  host.folders = {"BULL"};
  WriteHost(host);
  // Were GT.CNF read, its absence would be the error.
  ASSERT_EQ(0, unlink((dir_ + "/GT.CNF").c_str()));
  const auto before = ListDir(dir_ + "/BULL");
  for (const char* word :
       {"--hlep", "-", "-v", "--HELP", "-H", "--version=2", "-7.CBS", "-\\x"}) {
    ExpectErrorScreenRun(Run({word, "/LN:3"}),
                         std::string("unknown option: ") + word, true, word);
    EXPECT_EQ(before, ListDir(dir_ + "/BULL")) << word;
  }
}

TEST_F(RunSpineTest, GtPathIsUsedAsFoundCutTo79) {
  // A long value: the GT.CNF path is cut to 79 as well, so it is the host
  // directory alone, asked for as DOS cuts it; the message of 112 characters
  // runs on into row 3.
  const std::string longPath = "C:\\" + std::string(100, 'A');
  const struct {
    std::string gtPath;
    std::string message;
    std::string detail;
  } kCases[] = {
      {longPath, "error 2 encountered upon opening " + longPath.substr(0, 79),
       longPath.substr(0, 79) + " is " + dir_ + "/" + std::string(8, 'A') +
           ": No such file or directory"},
      {"Q:\\", "error 3 encountered upon opening Q:\\\\GT.CNF",
       "drive Q: has no KORVA_DRIVE_Q"},
      {" C:", "error 3 encountered upon opening  C:\\GT.CNF",
       "folder \" C:\" not found"},
      {"C:\\NOPE", "error 2 encountered upon opening C:\\NOPE\\GT.CNF",
       "C:\\NOPE\\GT.CNF is " + dir_ +
           "/NOPE/GT.CNF: No such file or directory"},
  };
  std::filesystem::create_directory(dir_ + "/NOPE");
  for (const auto& c : kCases) {
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", c.gtPath}, {"KORVA_DRIVE_C", dir_}};
    call.workDir = dir_;
    ExpectErrorScreenRun(RunKorvaProcess(call), c.message, true, c.gtPath,
                         c.detail);
  }
}

// ---------------------------------------------------------------------------
// The report as the documented layout builds it, for a host whose GT.CNF
// sets no colours: the ANSI form is then the plain form plus the two reset
// sequences.

struct Pick {
  std::uint16_t value;
  std::string name;
};

std::string Cells(char left, char middle, char right) {
  return left + std::string(25, '\xC4') + middle + std::string(24, '\xC4') +
         middle + std::string(25, '\xC4') + right;
}

std::string Right(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string Right5(std::uint16_t n) { return Right(std::to_string(n), 5); }

std::string RowLine(const Pick& up, const Pick& calls, const Pick& down) {
  return "\xB3 " + Right5(up.value) + "k " + up.name + " \xB3 " +
         Right5(calls.value) + " " + calls.name + " \xB3 " +
         Right5(down.value) + "k " + down.name + " \xB3";
}

std::string Megabytes(std::uint32_t kb) {
  std::uint32_t tenths = kb / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// What a run should show.
struct Expect {
  bool door = false;
  bool ansi = true;  // the ANSI form on standard output
  std::uint16_t topCount = 11;
  bool totals = true;
  char fill = '.';
  std::string excluded;
  std::string caller;  // door mode: the caller's name as read
};

Expect Bulletin() { return Expect(); }

// The door caller of the report host, USER 03 (level w), takes no ANSI.
Expect Door() {
  Expect e;
  e.door = true;
  e.ansi = false;
  e.topCount = 9;
  e.caller = "USER 03";
  return e;
}

Expect Rows(Expect e, std::uint16_t topCount) {
  e.topCount = topCount;
  return e;
}

Expect NoTotals(Expect e) {
  e.totals = false;
  return e;
}

Expect Blanks(Expect e) {
  e.fill = ' ';
  return e;
}

Expect Excluding(Expect e, const std::string& levels) {
  e.excluded = levels;
  return e;
}

std::string FilledName(const std::string& name, char fill) {
  std::string shown = name.substr(0, std::min<std::size_t>(16, name.size()));
  return shown + std::string(16 - shown.size(), fill);
}

struct Listed {
  std::string name;
  std::uint16_t up, calls, down;
};

enum class Column { kUp, kCalls, kDown };

std::uint16_t FigureOf(const Listed& l, Column column) {
  if (column == Column::kUp) return l.up;
  if (column == Column::kCalls) return l.calls;
  return l.down;
}

bool Higher(const Pick& a, const Pick& b) { return a.value > b.value; }

// A column's picks row by row: users with a figure above 0, highest first,
// ties in file order; the placeholder once they are used up.
std::vector<Pick> ColumnPicks(const std::vector<Listed>& table, Column column,
                              std::size_t rows) {
  std::vector<Pick> picks;
  for (const Listed& l : table) {
    if (FigureOf(l, column) > 0) picks.push_back({FigureOf(l, column), l.name});
  }
  std::stable_sort(picks.begin(), picks.end(), Higher);
  picks.resize(std::max(rows, picks.size()), Pick{0, std::string(16, '\xC4')});
  return picks;
}

// Standard output of a finished run over `users` (record 1 first, set aside).
std::string ExpectedOutput(const std::vector<HostUser>& users,
                           const Expect& e) {
  std::vector<Listed> table;
  std::uint32_t calls = 0, upKb = 0, downKb = 0, upFiles = 0, downFiles = 0;
  Listed caller{FilledName(e.caller, e.fill), 0, 0, 0};
  for (std::size_t i = 1; i < users.size(); ++i) {
    const HostUser& u = users[i];
    calls += u.calls;
    upKb += u.uploadKb;
    downKb += u.downloadKb;
    upFiles += u.filesUploaded;
    downFiles += u.filesDownloaded;
    if (e.door && u.name == e.caller) {
      caller.up = u.uploadKb;
      caller.calls = u.calls;
      caller.down = u.downloadKb;
    }
    if (e.excluded.find(u.accessLevel) != std::string::npos) continue;
    table.push_back(
        {FilledName(u.name, e.fill), u.uploadKb, u.calls, u.downloadKb});
  }
  std::size_t rows = std::min<std::size_t>(e.topCount, table.size());
  std::vector<Pick> ups = ColumnPicks(table, Column::kUp, rows);
  std::vector<Pick> callers = ColumnPicks(table, Column::kCalls, rows);
  std::vector<Pick> downs = ColumnPicks(table, Column::kDown, rows);

  std::vector<std::string> lines;
  lines.push_back("\xC9" + std::string(76, '\xCD') + "\xBB");
  lines.push_back("\xBA" + std::string(11, ' ') +
                  "Top User Report created with KORVA 2.2 by X.Q. Dorvane" +
                  std::string(11, ' ') + "\xBA");
  lines.push_back("\xC8" + std::string(76, '\xCD') + "\xBC");
  lines.push_back(Cells('\xDA', '\xC2', '\xBF'));
  lines.push_back(
      "\xB3      Top Uploaders      \xB3       Top Callers      \xB3"
      "     Top Downloaders     \xB3");
  lines.push_back(Cells('\xC3', '\xC5', '\xB4'));
  for (std::size_t row = 0; row < rows; ++row) {
    lines.push_back(RowLine(ups[row], callers[row], downs[row]));
  }
  if (e.door) {
    lines.push_back(Cells('\xC3', '\xC5', '\xB4'));
    lines.push_back(RowLine({caller.up, caller.name},
                            {caller.calls, caller.name},
                            {caller.down, caller.name}));
  }
  const std::string reset = e.ansi ? kReset : "";
  lines.push_back(Cells('\xC0', '\xC1', '\xD9') + reset);
  if (e.totals) {
    const std::string divider = "\xBA\xFA\xBA\xFA\xBA";
    lines.push_back("\xC9" + std::string(27, '\xCD') + "\xCB\xCD\xCB\xCD\xCB" +
                    std::string(44, '\xCD') + "\xBB");
    lines.push_back(
        "\xBA  Number of users: " + Right(std::to_string(users.size() - 1), 6) +
        "  " + divider +
        "    Files uploaded: " + Right(std::to_string(upFiles), 7) + "  [" +
        Right(Megabytes(upKb), 7) + " meg]  \xBA");
    lines.push_back(
        "\xBA  Number of calls: " + Right(std::to_string(calls), 6) + "  " +
        divider + "  Files downloaded: " + Right(std::to_string(downFiles), 7) +
        "  [" + Right(Megabytes(downKb), 7) + " meg]  \xBA");
    lines.push_back("\xC8" + std::string(27, '\xCD') + "\xCA\xCD\xCA\xCD\xCA" +
                    std::string(44, '\xCD') + "\xBC" + reset);
  }
  std::string out = kClear;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The line of `text` that starts at `start`, bytes outside ASCII as \xNN.
std::string LineFrom(const std::string& text, std::size_t start) {
  if (start >= text.size()) return "(end)";
  std::string shown;
  for (char ch : text.substr(start, text.find("\r\n", start) - start)) {
    auto code = static_cast<unsigned char>(ch);
    if (code >= 32 && code < 127) {
      shown += ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += std::string("\\x") + kHex[code >> 4] + kHex[code & 15];
    }
  }
  return shown;
}

// Tells the first line in which two outputs differ.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  std::size_t line = std::count(want.begin(), want.begin() + at, '\n') + 1;
  std::size_t start = want.rfind('\n', at == 0 ? 0 : at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return "first difference at byte " + std::to_string(at) + ", line " +
         std::to_string(line) + "\n want |" + LineFrom(want, start) +
         "|\n  got |" + LineFrom(got, start) + "|";
}

// Twenty users after the sysop: columns in different orders, ties, zeros,
// and the access levels w and W.
std::vector<HostUser> ReportUsers() {
  std::vector<HostUser> users;
  HostUser sysop;
  sysop.name = "SYSOP";
  sysop.calls = 9999;
  sysop.uploadKb = 9999;
  users.push_back(sysop);
  for (int i = 1; i <= 20; ++i) {
    HostUser u;
    u.name = std::string("USER ") + (i < 10 ? "0" : "") + std::to_string(i);
    u.accessLevel = i == 3 ? 'w' : i == 5 ? 'W' : 'A';
    u.calls = static_cast<std::uint16_t>(100 + (i * 7) % 20);
    u.uploadKb = static_cast<std::uint16_t>(i % 4 == 0 ? 0 : 1000 + i * 150);
    u.downloadKb = static_cast<std::uint16_t>((i * 13) % 9 * 1000);
    u.filesUploaded = static_cast<std::uint16_t>(i);
    u.filesDownloaded = static_cast<std::uint16_t>(2 * i);
    users.push_back(u);
  }
  return users;
}

TEST_F(RunSpineTest, ModeAndSwitchesAsTheReportShowsThem) {
  HostDescription host;
  host.configLines = {"CM 0", "DD C:\\BULL"};
  host.callerLine = "xxUSER 03 1200 NOANSI";
  host.users = ReportUsers();
  host.folders = {"BULL"};
  WriteHost(host);
  const std::string fifty(50, 'Z');
  // The warnings of these runs; what the run does stays as it was.
  const std::string noPort =
      "korva: CM in C:\\GT.CNF is 0, not a port from 1 to 4: the caller "
      "cannot stop the report\n";
  auto oddCount = [](const char* word) {
    return std::string("korva: the value of ") + word +
           " is not a whole decimal or $ hex number; it counts as 0 rows\n";
  };

  const struct {
    std::vector<std::string> args;
    Expect want;
    std::string err = "";
  } kCases[] = {
      {{"7"}, Bulletin()},
      {{"d"}, Door(), noPort},
      {{"Door"}, Door(), noPort},
      {{"DEMO"}, Door(), noPort},
      {{"D7"}, Door(), noPort},
      {{"DOOR", "/LN:20"}, Rows(Door(), 20), noPort},
      {{"door", "/ln:3", "/nf"}, Blanks(Rows(Door(), 3)), noPort},
      {{"DOOR", "/ex:w"}, Excluding(Door(), "w"), noPort},
      {{"7", "/LN:15", "/LN:3"}, Rows(Bulletin(), 3)},
      {{"7", "/LN:"}, Rows(Bulletin(), 0), oddCount("/LN:")},
      {{"7", "/LN:abc"}, Rows(Bulletin(), 0), oddCount("/LN:abc")},
      {{"7", "/LN:5x"}, Rows(Bulletin(), 0), oddCount("/LN:5x")},
      {{"7", "/LN:-1"}, Rows(Bulletin(), 65535)},
      {{"7", "/LN:70000"}, Rows(Bulletin(), 4464)},
      {{"7", "/LN:$10"}, Rows(Bulletin(), 16)},
      {{"7", "/nt"}, NoTotals(Bulletin())},
      {{"7", "/Nt"}, NoTotals(Bulletin())},
      {{"7", "/NTX"}, NoTotals(Bulletin())},
      {{"7", "x/NT"},
       Bulletin(),
       "korva: x/NT is not a switch (/LN:number, /EX:levels, /NT, /NF); "
       "passed over\n"},
      {{"7", "/nf"}, Blanks(Bulletin())},
      {{"7", "/ex:w"}, Excluding(Bulletin(), "w")},
      {{"7", "/EX:W"}, Excluding(Bulletin(), "W")},
      {{"7", "/ex:w", "/EX:"}, Bulletin()},
      {{"7", "/EX:" + fifty + "A"}, Excluding(Bulletin(), fifty)},
      {{"7 /ln:4\t/NF", "/nT"}, NoTotals(Blanks(Rows(Bulletin(), 4)))},
  };
  for (const auto& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    KorvaRun run = Run(c.args);
    ASSERT_FALSE(run.timedOut) << label;
    EXPECT_EQ(0, run.status) << label << run.err;
    EXPECT_EQ(c.err, run.err) << label;
    std::string want = ExpectedOutput(host.users, c.want);
    EXPECT_TRUE(want == run.out) << label << FirstDifference(want, run.out);
    std::string row0 = ScreenRowText(run.screen, 0);
    EXPECT_TRUE(row0.starts_with(kBannerStart)) << label << row0;
    for (int col = 0; col < static_cast<int>(TrimEnd(row0).size()); ++col) {
      EXPECT_EQ(7, ScreenAttr(run.screen, col, 0)) << label << " col " << col;
    }
  }
}

TEST_F(RunSpineTest, DoorModeNeedsTheCallerFile) {
  HostDescription host;
  host.configLines = {"CM 1"};
  host.users = ReportUsers();
  WriteHost(host);
  for (const char* word : {"d", "Door", "DEMO", "D7"}) {
    ExpectErrorScreenRun(
        Run({word}), "error 2 encountered upon opening C:\\GTUSER.BBS", true,
        word,
        "C:\\GTUSER.BBS is " + dir_ + "/GTUSER.BBS: No such file or directory");
  }
  // Bulletin mode does without it.
  host.configLines.push_back("DD C:\\");
  WriteHost(host);
  EXPECT_EQ(0, Run({"7"}).status);
}

// ---------------------------------------------------------------------------
// Ends that are not the program's own choice.

// A keyboard break ends with status 255; a terminating signal ends the run
// by that signal once the cleanup is done. Either way the earlier bulletins
// stay as they were and no temporary file is left.
TEST_F(RunSpineTest, SignalsMidRunCleanUpAndEndAsDocumented) {
  HostDescription host;
  host.configLines = {"DD C:\\BULL"};
  host.users = WorstCaseUsers(4096);
  host.folders = {"BULL"};
  WriteHost(host);
  WriteBytes(dir_ + "/BULL/7.CBS", "old ansi");
  WriteBytes(dir_ + "/BULL/7", "old plain");

  // The signal comes once the clear-screen code has been read from the FIFO
  // that is standard output, and nobody reads on: the run is past its start
  // and waits there on its output, so the signal surely comes mid-run.
  std::string fifo = dir_ + "/stdout.fifo";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    KorvaCall call;
    call.args = {"7", "/LN:-1"};
    call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}};
    call.signalNumber = signal;
    SignalAtOutput at;
    KorvaRun run = RunSignalledAtOutput(call, fifo, at);

    ASSERT_FALSE(run.timedOut) << signal;
    ASSERT_TRUE(at.sent) << signal << ": the run ended first";
    if (signal == SIGINT) {
      EXPECT_FALSE(run.signaled) << "ended by signal " << run.signal;
      EXPECT_EQ(255, run.status);
    } else {
      EXPECT_TRUE(run.signaled) << signal << " gave status " << run.status;
      EXPECT_EQ(signal, run.signal);
    }
    EXPECT_EQ("", run.err) << signal;
    EXPECT_EQ(4000u + 1 + 128, run.screen.size()) << signal << " no capture";
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(dir_ + "/BULL"))
        << signal;
    EXPECT_EQ("old ansi", ReadFileBytes(dir_ + "/BULL/7.CBS")) << signal;
    EXPECT_EQ("old plain", ReadFileBytes(dir_ + "/BULL/7")) << signal;
  }
}

TEST_F(RunSpineTest, FailingStandardOutputEndsWithItsErrorNumber) {
  HostDescription host;
  host.configLines = {"DD C:\\BULL"};
  host.users = ReportUsers();
  host.folders = {"BULL"};
  host.callerLine = "xxUSER 03 1200";
  WriteHost(host);
  for (const char* word : {"7", "DOOR"}) {
    KorvaCall full;
    full.stdoutPath = "/dev/full";
    KorvaRun run = Run({word}, full);
    EXPECT_EQ(101, run.status) << word << " to /dev/full";

    KorvaCall closed;
    closed.closeStdout = true;
    run = Run({word}, closed);
    EXPECT_EQ(6, run.status) << word << " with stdout closed";
  }
  EXPECT_EQ(std::vector<std::string>{}, ListDir(dir_ + "/BULL"));

  // The error screen's cursor code fails the same way, after the message.
  KorvaCall noGtPath;
  noGtPath.args = {"7"};
  noGtPath.stdoutPath = "/dev/full";
  KorvaRun run = RunKorvaProcess(noGtPath);
  EXPECT_EQ(101, run.status);
  EXPECT_EQ(
      "korva: GTPATH variable not found in environment\n"
      "korva: runtime error 101 (disk write error) writing standard output: "
      "No space left on device\n",
      run.err);
  noGtPath.stdoutPath.clear();
  noGtPath.closeStdout = true;
  EXPECT_EQ(6, RunKorvaProcess(noGtPath).status);
}

}  // namespace
