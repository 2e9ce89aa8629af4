// Whole runs of the built program: the report on standard output and in both
// bulletins, byte for byte, against reports built from the documented layout
// and from the host files' figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hostgen.h"
#include "support/expected_report.h"
#include "support/korva_process.h"
#include "support/report_model.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// "" when the texts agree, else the first line (CR LF separated) in which
// they differ, both ways, so that a failure stays readable on big reports.
std::string TextDiff(const std::string& want, const std::string& got) {
  // Equal texts give "", which is what the callers compare against; otherwise the first differing
  // byte is found and the line around it is cut out of both texts.
  if (want == got) return "";
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // The search for the preceding line end starts one byte before the difference, so that a
  // difference at an LF is shown with the line that LF ends. At byte 0 there is no byte before,
  // and at - 1 would wrap.
  std::size_t start = want.rfind('\n', at == 0 ? 0 : at - 1);
  // No LF before the difference means the first line. For "ab\r\ncd" against "ab\r\ncx" the
  // difference is at byte 5, the LF at 3, so start is 4 and the line number 2.
  start = start == std::string::npos || at == 0 ? 0 : start + 1;
  int line =
      static_cast<int>(std::count(want.begin(), want.begin() + start, '\n')) +
      1;
  // start is at most at, and at is within both texts, so neither substr can throw. When one text
  // is only the beginning of the other, the sizes at the end show it.
  return "line " + std::to_string(line) + " (byte " + std::to_string(at) +
         ")\n want: " + want.substr(start, 160) +
         "\n  got: " + got.substr(start, 160) + "\n sizes " +
         std::to_string(want.size()) + " and " + std::to_string(got.size());
}

// Large figures, so that a sysop wrongly ranked or added to the totals shows at once; the worked
// example's 812 users and 17600 calls leave this record out.
HostUser Sysop() {
  HostUser sysop;
  sysop.name = "SYSOP";
  sysop.calls = sysop.uploadKb = sysop.downloadKb = 50000;
  sysop.filesUploaded = sysop.filesDownloaded = 50000;
  return sysop;
}

// The file counts are derived from the kilobytes, with one more for downloads, so equal kilobytes
// still give different counts and swapped columns are noticed. A user with no kilobytes at all
// still has one downloaded file.
HostUser User(const std::string& name, std::uint16_t calls,
              std::uint16_t uploadKb, std::uint16_t downloadKb) {
  HostUser user;
  user.name = name;
  user.calls = calls;
  user.uploadKb = uploadKb;
  user.downloadKb = downloadKb;
  user.filesUploaded = static_cast<std::uint16_t>(uploadKb / 10);
  user.filesDownloaded = static_cast<std::uint16_t>(downloadKb / 10 + 1);
  return user;
}

// The sysop, then `count` users with figures from small ranges (ties and
// zeros in every column) and every third one passed over in some way.
std::vector<HostUser> Roster(int count) {
  std::vector<HostUser> users = {Sysop()};
  for (int i = 1; i <= count; ++i) {
    // The products are taken before the remainders: member 1 gets 7 % 5 = 2 calls, 3 % 4 * 100 =
    // 300k up and 1 % 3 * 25 = 25k down.
    HostUser user = User("MEMBER " + std::to_string(i),
                         static_cast<std::uint16_t>(i * 7 % 5),
                         static_cast<std::uint16_t>(i * 3 % 4 * 100),
                         static_cast<std::uint16_t>(i % 3 * 25));
    user.accessLevel = "aAbB"[i % 4];
    // In each nine members the fourth is passed over by midFlag and the seventh by rankFlag.
    // Roster(5) thus loses only member 4 and lists four rows.
    if (i % 9 == 4) user.midFlag = 1;
    if (i % 9 == 7) user.rankFlag = 0;
    users.push_back(user);
  }
  return users;
}

// Each test gets its own temporary folder as drive C and a host description to fill in; Run writes
// that description to disk just before it starts the program, so users and callerLine must be set
// first.
struct ReportHost : testing::Test {
  std::string dir;
  HostDescription host;
  ColorNumbers numbers;
  // Initialized from numbers, which therefore has to be declared above it. The expected colours
  // and the host's configuration come from the same numbers.
  ReportColors colors = ColorsOf(numbers);

  void SetUp() override {
    dir = MakeTempDir();
    host.configLines = ColorConfigLines(numbers);
    host.configLines.push_back("DD C:\\BULL");
    host.folders = {"BULL"};
  }
  void TearDown() override { RemoveTree(dir); }

  // The host files are written anew for every run, so a test may change host between two runs.
  // Bulletins already in BULL have to survive this, as the test with too little heap relies on it.
  // The check is an EXPECT because ASSERT needs a function that returns void.
  KorvaRun Run(const std::vector<std::string>& args, const Env& env = {}) {
    std::string error;
    EXPECT_TRUE(WriteHostDirectory(host, dir, error)) << error;
    KorvaCall call;
    call.args = args;
    call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir}};
    call.env.insert(call.env.end(), env.begin(), env.end());
    return RunKorvaProcess(call);
  }

  std::string Bulletin(const std::string& name) const {
    return ReadFileBytes(dir + "/BULL/" + name);
  }

  // One expected report gives all three texts: standard output, the ANSI bulletin and the plain
  // one. Standard error must match exactly too, so an unexpected warning fails the run.
  void ExpectBulletinRun(const KorvaRun& run, const ExpectedReport& report,
                         const std::string& err = "") {
    ExpectedBulletin want = ExpectedBulletinOutput(report);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(err, run.err);
    EXPECT_EQ("", TextDiff(want.out, run.out)) << "standard output";
    EXPECT_EQ("", TextDiff(want.ansiFile, Bulletin("7.CBS"))) << "7.CBS";
    EXPECT_EQ("", TextDiff(want.plainFile, Bulletin("7"))) << "7";
    // The exact listing also catches a temporary file left beside the bulletins.
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(dir + "/BULL"));
  }
};

// ---- The worked example of the report layout ----

// The example as printed, plain form, in UTF-8.
const char* const kWorkedExample[] = {
    "╔═════════════════════════════════════════════════════════════════════════"
    "═══╗",
    "║           Top User Report created with KORVA 2.2 by X.Q. Dorvane        "
    "   ║",
    "╚═════════════════════════════════════════════════════════════════════════"
    "═══╝",
    "┌─────────────────────────┬────────────────────────┬──────────────────────"
    "───┐",
    "│      Top Uploaders      │       Top Callers      │     Top Downloaders  "
    "   │",
    "├─────────────────────────┼────────────────────────┼──────────────────────"
    "───┤",
    "│   950k USER ONE........ │   812 USER TWO........ │    64k USER "
    "THREE...... │",
    "│     0k ──────────────── │     0 ──────────────── │     0k "
    "──────────────── │",
    "├─────────────────────────┼────────────────────────┼──────────────────────"
    "───┤",
    "│   120k THE CALLER...... │    33 THE CALLER...... │     7k THE "
    "CALLER...... │",
    "└─────────────────────────┴────────────────────────┴──────────────────────"
    "───┘",
    "╔═══════════════════════════╦═╦═╦═════════════════════════════════════════"
    "═══╗",
    "║  Number of users:    812  ║·║·║    Files uploaded:    1536  [   45.6 "
    "meg]  ║",
    "║  Number of calls:  17600  ║·║·║  Files downloaded:    6789  [    0.0 "
    "meg]  ║",
    "╚═══════════════════════════╩═╩═╩═════════════════════════════════════════"
    "═══╝",
};

TEST_F(ReportHost, WorkedExampleOfTheLayout) {
  // 812 users: the three at the top, the caller passed over, one passed-over
  // user who carries the rest of the totals, and 807 listed users with no
  // figures, so that the second row finds nothing left.
  std::vector<HostUser> users = {Sysop(), User("USER ONE", 0, 950, 0),
                                 User("USER TWO", 812, 0, 0),
                                 User("USER THREE", 0, 0, 64)};
  // midFlag keeps the caller out of the ranking, yet the door report still finds the record for
  // the caller's own row, and its figures count in the totals.
  HostUser caller = User("THE CALLER", 33, 120, 7);
  caller.midFlag = 1;
  users.push_back(caller);
  // Carries what the others lack: 16755 calls and 44608k uploaded, for totals of 17600 and 45678k.
  // The report shows the latter as 45.6 meg, so thousands are divided off and the rest is cut, not
  // rounded. The 71k downloaded come out as 0.0 meg.
  HostUser rest = User("THE REST", 17600 - 812 - 33, 45678 - 950 - 120, 0);
  rest.headFlag = 1;
  users.push_back(rest);
  // Three leaders, the caller, the rest and these 807 make the 812 users shown. Having no figures,
  // they leave the second row to the filler of dashes.
  for (int i = 0; i < 807; ++i) users.push_back(User("QUIET", 0, 0, 0));
  // User gives everyone at least one downloaded file, which would add to the total of 6789; all
  // counts are cleared and record 5, THE REST, then holds both totals alone.
  for (HostUser& user : users) user.filesUploaded = user.filesDownloaded = 0;
  users[5].filesUploaded = 1536;
  users[5].filesDownloaded = 6789;
  host.users = users;
  host.callerLine = "xxTHE CALLER 1200 19:45";

  KorvaRun run = Run({"DOOR", "/LN:2"});
  ASSERT_EQ(0, run.status) << run.err;
  ASSERT_EQ(0u, run.out.rfind("\x1b[2J", 0));
  std::vector<std::string> lines;
  // Starts behind the four bytes of the clear-screen code. Each line has to end in CR LF; a
  // missing end stops the test before at could be computed from npos.
  for (std::size_t at = 4; at < run.out.size();) {
    std::size_t end = run.out.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 2;
  }
  // Must hold before the loop, which indexes the printed example by the line number of the output.
  ASSERT_EQ(std::size(kWorkedExample), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(kWorkedExample[i], ReportTextAsUtf8(PlainForm(lines[i])))
        << "line " << i + 1;
  }
  const std::string& f = colors.frame;
  const std::string& d = colors.data;
  // The plain comparison drops the colours, so one data row is checked with them: bars in the
  // frame colour, cells in the data colour.
  EXPECT_EQ(f + "\xB3" + d + "   950k USER ONE........ " + f + "\xB3" + d +
                "   812 USER TWO........ " + f + "\xB3" + d +
                "    64k USER THREE...... " + f + "\xB3",
            lines[6]);
  // 78 visible characters and seven colour sequences of ten bytes each.
  EXPECT_EQ(148u, lines[6].size());
  EXPECT_TRUE(ListDir(dir + "/BULL").empty()) << "door mode writes no file";

  // The same output is compared with the model as well, which ties the model that the other tests
  // rely on to an example written out by hand.
  ModelOptions e;
  e.topCount = 2;
  e.door = true;
  e.callerName = "THE CALLER";
  EXPECT_EQ("",
            TextDiff(ExpectedDoorOutput(
                         ModelReport(UserFileBytes(users), e, colors), true),
                     run.out));
}

// ---- Bulletin mode ----

struct BulletinCase {
  // e says for the model what args says for the program; the two are kept in step by hand.
  const char* label;
  std::vector<HostUser> users;
  std::vector<std::string> args;
  ModelOptions e;
  std::string err = "";  // the run's warning
};

// Sets the bytes of the name field directly, for names whose NUL is missing or oddly placed. The
// same figure goes into calls and both kilobyte columns.
HostUser Raw(const std::string& field, std::uint16_t calls) {
  HostUser user = User("", calls, calls, calls);
  user.rawNameField = field;
  return user;
}

// Adds a case with the default expectation and returns it for changes.
ModelOptions* AddCase(std::vector<BulletinCase>& cases, const char* label,
                      std::vector<HostUser> users,
                      std::vector<std::string> args) {
  // The pointer leads into the vector, and the next push_back may move the elements; callers use
  // it at once and do not keep it.
  cases.push_back({label, std::move(users), std::move(args), {}});
  return &cases.back().e;
}

// The test of the model picks cases out of this list by position, so a new case belongs at the
// end, or the indices there have to be changed too.
std::vector<BulletinCase> BulletinCases() {
  std::vector<BulletinCase> cases;
  AddCase(cases, "11 rows from more users", Roster(30), {"7"});
  AddCase(cases, "fewer users than rows", Roster(5), {"7"});
  AddCase(cases, "/LN:0", Roster(30), {"7", "/LN:0"})->topCount = 0;
  // A count of -1 is expected to act as 65535, its value in 16 unsigned bits, which is more than
  // the users there are. The option is in lower case here to cover that spelling as well.
  AddCase(cases, "/LN:-1", Roster(30), {"7", "/ln:-1"})->topCount = 65535;
  AddCase(cases, "/NT", Roster(12), {"7", "/NT"})->totals = false;
  AddCase(cases, "/NF", Roster(12), {"7", "/NF"})->periods = false;
  AddCase(cases, "/EX: with mixed-case levels", Roster(30), {"7", "/EX:aB"})
      ->excluded = "aB";
  // The flag is 2 here and 1 in the worked example: either value passes a record over. The report
  // must still be written, with no rows.
  std::vector<HostUser> passed = Roster(20);
  for (std::size_t i = 1; i < passed.size(); ++i) passed[i].headFlag = 2;
  AddCase(cases, "every record passed over", passed, {"7"});
  AddCase(
      cases, "one user at the top of all three",
      {Sysop(), User("A", 3, 3, 3), User("TOP", 9, 9, 9), User("B", 1, 0, 2)},
      {"7"});
  // The lengths are given because a string built from the bare literal would stop at the NUL and
  // lose the bytes behind it. 31 bytes fill the name field, leaving no room for a NUL.
  AddCase(
      cases, "names with no NUL and with NUL first",
      {Sysop(), Raw(std::string(31, 'N'), 5), Raw(std::string("\0AB", 3), 6),
       Raw(std::string("AFTER\0NUL", 9), 4)},
      {"7"});
  std::vector<HostUser> full = {Sysop()};
  for (const HostUser& user : WorstCaseUsers(4095)) full.push_back(user);
  AddCase(cases, "4096 records all listed", full, {"7", "/LN:-1"})->topCount =
      65535;
  // Six heading lines and 4095 rows put the first line of figures in the totals box at 6 + 4095 +
  // 3 = 4104. The fourth digit of the user count has no part in the row layout; only this totals
  // line is reported.
  cases.back().err =
      "korva: report line 4104 is 79 characters wide, wider than its box of "
      "78 (a figure too wide for its column); it is written as it is\n";
  std::vector<HostUser> wide = {Sysop()};
  for (int i = 0; i < 2000; ++i) {
    HostUser user = User("BIG " + std::to_string(i), 65535, 65535, 65535);
    user.filesUploaded = user.filesDownloaded = 65535;
    wide.push_back(user);
  }
  AddCase(cases, "totals wider than their fields", wide, {"7", "/LN:3"})
      ->topCount = 3;
  cases.back().err =
      "korva: report line 12 is 81 characters wide, wider than its box of 78 "
      "(a figure too wide for its column); it is written as it is\n";
  return cases;
}

// All cases share one folder, so from the second case on each run also has to replace the
// bulletins of the case before.
TEST_F(ReportHost, BulletinRuns) {
  for (const BulletinCase& c : BulletinCases()) {
    SCOPED_TRACE(c.label);
    host.users = c.users;
    ExpectBulletinRun(Run(c.args),
                      ModelReport(UserFileBytes(c.users), c.e, colors), c.err);
  }
}

TEST_F(ReportHost, ModelAgreesWithTheCasesItIsMeantFor) {
  // The model itself, on cases whose outcome is plain to see.
  std::vector<BulletinCase> cases = BulletinCases();
  // Rows are collected in the order of BulletinCases, and the numbers below are positions in that
  // list: 7 is the case with every record passed over, 10 the one with 4096 records.
  std::vector<std::vector<ReportRow>> modelRows;
  for (const BulletinCase& c : cases) {
    modelRows.push_back(ModelReport(UserFileBytes(c.users), c.e, colors).rows);
  }
  EXPECT_EQ(11u, modelRows[0].size());
  EXPECT_EQ(4u, modelRows[1].size());  // member 4 is passed over
  EXPECT_EQ(0u, modelRows[2].size());
  EXPECT_EQ(0u, modelRows[7].size());
  ASSERT_EQ(3u, modelRows[8].size());
  EXPECT_EQ(FilledName("TOP", true), modelRows[8][0].uploads.name);
  EXPECT_EQ(FilledName("TOP", true), modelRows[8][0].calls.name);
  EXPECT_EQ(FilledName("TOP", true), modelRows[8][0].downloads.name);
  EXPECT_EQ(std::string(16, '.'), modelRows[9][0].calls.name);  // no NUL: empty
  EXPECT_EQ(4095u, modelRows[10].size());
  ExpectedReport wide =
      ModelReport(UserFileBytes(cases[11].users), cases[11].e, colors);
  std::vector<std::string> lines = ExpectedReportLines(wide);
  // The last line closes the box, so the third and second from the end are the two lines of
  // totals.
  EXPECT_LT(78u, PlainForm(lines[lines.size() - 3]).size());
  EXPECT_LT(78u, PlainForm(lines[lines.size() - 2]).size());
}

// ---- Door mode ----

TEST_F(ReportHost, DoorCallerFoundNotFoundFoundTwiceAndNoAnsi) {
  // "jane doe" in the second case shows that the caller's name is matched with its letter case:
  // JANE DOE must count as not found.
  const struct {
    const char* label;
    const char* callerLine;
    const char* callerName;
    bool ansi;
    std::vector<HostUser> users;
  } cases[] = {
      {"found",
       "xxJOHN DOE 1200",
       "JOHN DOE",
       true,
       {Sysop(), User("JOHN DOE", 4, 5, 6), User("SUE", 1, 1, 1)}},
      {"not found",
       "xxJANE DOE 1200",
       "JANE DOE",
       true,
       {Sysop(), User("JOHN DOE", 4, 5, 6), User("jane doe", 1, 1, 1)}},
      {"found twice",
       "xxJOHN DOE 1200",
       "JOHN DOE",
       true,
       {Sysop(), User("JOHN DOE", 4, 5, 6), User("SUE", 1, 1, 1),
        User("JOHN DOE", 7, 8, 9)}},
      {"NOANSI",
       "xxJOHN DOE 1200 NOANSI",
       "JOHN DOE",
       false,
       {Sysop(), User("JOHN DOE", 4, 5, 6), User("SUE", 1, 1, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host.users = c.users;
    host.callerLine = c.callerLine;
    ModelOptions e;
    // Without /LN a door run lists nine rows, where a bulletin run lists eleven.
    e.topCount = 9;
    e.door = true;
    e.callerName = c.callerName;
    KorvaRun run = Run({"door"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", TextDiff(ExpectedDoorOutput(
                               ModelReport(UserFileBytes(c.users), e, colors),
                               c.ansi),
                           run.out));
    if (!c.ansi) {
      EXPECT_EQ(1u, std::count(run.out.begin(), run.out.end(), '\x1b'))
          << "only the opening clear-screen code";
    }
    EXPECT_TRUE(ListDir(dir + "/BULL").empty());
  }
}

// ---- Names with control characters ----

TEST_F(ReportHost, ControlCharactersInNamesKeepTheBulletinsSafe) {
  // The falling figures fix the order of the rows, so each awkward name has its own known line.
  host.users = {Sysop(), User("ESC\x1b[2J", 9, 9, 9), User("CR\rHERE", 8, 8, 8),
                User("LF\nHERE\x7f", 7, 7, 7), User("TAB\tBEL\x07", 6, 6, 6)};
  ModelOptions e;
  ExpectBulletinRun(Run({"7"}),
                    ModelReport(UserFileBytes(host.users), e, colors));

  // The checks from here on do not use the model, so a control character that the model and the
  // program both let through would still be caught.
  const std::string plain = Bulletin("7");
  ASSERT_EQ('\f', plain[0]);
  std::size_t lines = 0;
  for (std::size_t at = 1; at < plain.size(); ++lines) {
    std::size_t end = plain.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    std::string line = plain.substr(at, end - at);
    EXPECT_EQ(78u, line.size()) << line;
    for (char ch : line) {
      // Without the cast, the box-drawing characters above 127 would be negative where char is
      // signed, and would fail the test for 32 and up.
      auto code = static_cast<unsigned char>(ch);
      EXPECT_TRUE(code >= 32 && code != 127) << "byte " << int{code};
    }
    at = end + 2;
  }
  // Six heading lines, four users and five closing lines.
  EXPECT_EQ(15u, lines);

  // In the ANSI form every ESC starts one of the five colour sequences, and
  // no other control character appears but the line ends.
  const std::string ansi = Bulletin("7.CBS");
  ASSERT_EQ(0u, ansi.rfind("\x1b[2J", 0));
  const std::string known[] = {colors.heading, colors.data, colors.title,
                               colors.frame, "\x1b[0;37;40m"};
  // Starts at byte 4 because the opening clear-screen code is an ESC sequence that is not among
  // the known five.
  for (std::size_t at = 4; at < ansi.size(); ++at) {
    auto code = static_cast<unsigned char>(ansi[at]);
    if (code == 27) {
      bool found = false;
      for (const std::string& seq : known) {
        found = found || ansi.compare(at, seq.size(), seq) == 0;
      }
      EXPECT_TRUE(found) << "stray ESC at " << at;
    } else if (code == '\r') {
      // Should the CR be the last byte, index at + 1 equals the size, where a std::string yields a
      // NUL, so the check fails without reading out of range.
      EXPECT_EQ('\n', ansi[at + 1]) << "lone CR at " << at;
    } else if (code == '\n') {
      EXPECT_EQ('\r', ansi[at - 1]) << "lone LF at " << at;
    } else {
      EXPECT_TRUE(code >= 32 && code != 127) << "byte " << int{code};
    }
  }
}

// ---- Status display on the screen capture ----

TEST_F(ReportHost, StatusDisplayReusesRowFiveAfterSixteenPassedOver) {
  // 120 records: 119 turns, every sixth user passed over (19 of them).
  std::vector<HostUser> users = {Sysop()};
  for (int turn = 1; turn <= 119; ++turn) {
    HostUser user = User("U" + std::to_string(turn), 1, 1, 1);
    if (turn % 6 == 0) {
      // The byte behind the NUL is there to show that the screen gets the whole name field and not
      // just the name.
      user.rawNameField = "OUT " + std::to_string(turn) + std::string("\0x", 2);
      user.midFlag = 9;
    }
    users.push_back(user);
  }
  host.users = users;
  KorvaRun run = Run({"7", "/LN:1"});
  ASSERT_EQ(0, run.status) << run.err;

  std::string want = BlankScreen();
  // The banner is copied from the run itself, which takes it out of the comparison; only its
  // beginning is checked. A row is 80 cells of a character and an attribute, 160 bytes.
  want.replace(0, 160, run.screen.substr(0, 160));  // the banner
  EXPECT_EQ(0u, ScreenRowText(run.screen, 0).rfind("KORVA 2.2 ", 0));
  PutScreenText(want, 0, 2, 7, "Record:");
  PutScreenText(want, 14, 2, 7, "Memory:");
  PutScreenText(want, 0, 3, 7, "Passed:");
  // passLine starts at its last value so that the first user passed over wraps it to 0, screen row
  // 5. The sixteenth lands on row 20, and the last three reuse rows 5 to 7.
  int added = 0, passed = 0, passLine = 15;
  for (int turn = 1; turn <= 119; ++turn) {
    // The figures are drawn before the user of this turn is counted. Of the 99 turns before, 16
    // were passed over and 83 added, so memory reads 655360 - 16384 - 23 * 84 = 637044.
    if (turn == 100) {
      PutScreenText(want, 8, 2, 15, "100");
      PutScreenText(want, 22, 2, 15,
                    std::to_string(655360 - 16384 - 23 * (1 + added)));
    }
    if (turn % 6 == 0) {
      ++passed;
      passLine = passLine == 15 ? 0 : passLine + 1;
      PutScreenText(want, 8, 3, 15, std::to_string(passed));
      std::string field = *users[static_cast<std::size_t>(turn)].rawNameField;
      // The name field is 31 bytes, and the line shows the unused ones as NULs, not as spaces.
      field.resize(31, '\0');
      PutScreenText(want, 0, passLine + 5, 15, "passing...  " + field);
    } else {
      ++added;
    }
  }
  ASSERT_EQ(19, passed);
  EXPECT_EQ("", ScreenDiff(want, run.screen));
}

// ---- Memory ----

TEST_F(ReportHost, TooLittleHeapForTheTable) {
  host.users = Roster(5);
  std::string error;
  // Written here already, because the earlier bulletin needs the BULL folder to exist before Run
  // is called.
  ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  WriteBytes(dir + "/BULL/7", "earlier");
  // One byte short of the 16407 that the table takes before any user is added.
  KorvaRun run = Run({"7"}, {{"KORVA_HEAP", "16406"}});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("korva: ERROR: not enough memory to initialize user table\n",
            run.err);
  EXPECT_EQ("\x1b[2J\x1b[19H", run.out);
  std::string row2 = ScreenRowText(run.screen, 2);
  EXPECT_EQ(0u,
            row2.rfind("ERROR: not enough memory to initialize user table", 0))
      << row2;
  EXPECT_EQ(14, ScreenAttr(run.screen, 0, 2));
  // A blank row 3 shows that the run ended before the status display put up its "Passed:" label.
  EXPECT_EQ(std::string(80, ' '), ScreenRowText(run.screen, 3));
  EXPECT_EQ(std::vector<std::string>{"7"}, ListDir(dir + "/BULL"));
  EXPECT_EQ("earlier", Bulletin("7"));
}

TEST_F(ReportHost, HeapRunsOutWhileTheTableFills) {
  // Three users fit in 16407 + 3 x 23 bytes; the fourth does not. Sixteen
  // users passed over before it fill the passing lines of rows 5 to 20.
  std::vector<HostUser> users = {Sysop()};
  for (int i = 1; i <= 16; ++i) {
    HostUser user = User("SKIPPED " + std::to_string(i), 1, 1, 1);
    user.rankFlag = 0;
    users.push_back(user);
    // Inserted after the fifth, tenth and fifteenth, which makes exactly three listed users before
    // the one that does not fit. Users passed over take no heap.
    if (i % 5 == 0) users.push_back(User("FITS", 2, 2, 2));
  }
  users.push_back(User("DOES NOT FIT", 3, 3, 3));
  users.push_back(User("NEVER SEEN", 3, 3, 3));
  host.users = users;
  KorvaRun run = Run({"7"}, {{"KORVA_HEAP", std::to_string(16407 + 3 * 23)}});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("korva: ERROR: not enough memory to add to user table\n", run.err);
  EXPECT_EQ("\x1b[2J\x1b[19H", run.out);
  EXPECT_TRUE(ListDir(dir + "/BULL").empty());

  std::string want = BlankScreen();
  // The message is long enough to cover the Record and Memory labels of the same row, so those are
  // not drawn into the expected screen.
  PutScreenText(want, 0, 2, 14,
                "ERROR: not enough memory to add to user table");
  PutScreenText(want, 0, 3, 7, "Passed:");
  PutScreenText(want, 8, 3, 15, "16");
  for (int i = 1; i <= 16; ++i) {
    std::string field = "SKIPPED " + std::to_string(i);
    field.resize(31, '\0');
    PutScreenText(want, 0, i + 4, 15, "passing...  " + field);
  }
  // Only these rows are compared: the message, the count, and the passing lines of users 1, 11,
  // 14, 15 and 16.
  for (int row : {2, 3, 5, 15, 18, 19, 20}) {
    EXPECT_EQ(want.substr(static_cast<std::size_t>(row) * 160, 160),
              run.screen.substr(static_cast<std::size_t>(row) * 160, 160))
        << "row " << row;
  }

  // With room for exactly the five listed users the run finishes.
  run = Run({"7"}, {{"KORVA_HEAP", std::to_string(16407 + 5 * 23)}});
  EXPECT_EQ(0, run.status) << run.err;
  // The limit is exact: 16522 bytes hold the table and five users, 16521 do not.
  run = Run({"7"}, {{"KORVA_HEAP", std::to_string(16407 + 5 * 23 - 1)}});
  EXPECT_EQ(1, run.status) << run.err;
}

// ---- Charsets ----

TEST_F(ReportHost, Charsets) {
  host.users = Roster(12);
  host.callerLine = "xxMEMBER 2 1200";
  ModelOptions bulletin;
  ExpectedReport report =
      ModelReport(UserFileBytes(host.users), bulletin, colors);
  ExpectedBulletin cp437 = ExpectedBulletinOutput(report);

  // Bulletin files are code page 437 whatever standard output takes.
  KorvaRun run = Run({"7"}, {{"KORVA_CHARSET", "utf8"}});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", TextDiff(ReportTextAsUtf8(cp437.out), run.out));
  EXPECT_EQ("", TextDiff(cp437.ansiFile, Bulletin("7.CBS")));
  EXPECT_EQ("", TextDiff(cp437.plainFile, Bulletin("7")));

  // Not a terminal: code page 437 by default, even in a UTF-8 locale.
  ExpectBulletinRun(Run({"7"}, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}),
                    report);
  ExpectBulletinRun(Run({"7"}, {{"KORVA_CHARSET", "cp437"}}), report);

  // An unknown name is not fatal: one line on standard error names the variable, and the report
  // goes out in code page 437.
  run = Run({"7"}, {{"KORVA_CHARSET", "bogus"}});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("KORVA_CHARSET")) << run.err;
  EXPECT_EQ("", TextDiff(cp437.out, run.out));

  ModelOptions door;
  door.topCount = 9;
  door.door = true;
  door.callerName = "MEMBER 2";
  std::string doorOut = ExpectedDoorOutput(
      ModelReport(UserFileBytes(host.users), door, colors), true);
  run = Run({"D"}, {{"KORVA_CHARSET", "utf8"}});
  EXPECT_EQ("", TextDiff(ReportTextAsUtf8(doorOut), run.out));
  run = Run({"D"});
  EXPECT_EQ("", TextDiff(doorOut, run.out));
}

// ---- Replacing earlier bulletins ----

TEST_F(ReportHost, BulletinRunReplacesEarlierBulletinsWhole) {
  host.users = Roster(30);
  ModelOptions e;
  ExpectBulletinRun(Run({"7"}),
                    ModelReport(UserFileBytes(host.users), e, colors));
  // Two different modes, so that a run which gave one bulletin the other's permissions would be
  // noticed.
  chmod((dir + "/BULL/7").c_str(), 0604);
  chmod((dir + "/BULL/7.CBS").c_str(), 0640);

  // The second report is shorter, with fewer rows and no totals, so any remainder of the first one
  // would show up in the comparison.
  host.users = Roster(3);
  e.totals = false;
  ExpectBulletinRun(Run({"7", "/NT"}),
                    ModelReport(UserFileBytes(host.users), e, colors));
  struct stat info;
  ASSERT_EQ(0, stat((dir + "/BULL/7").c_str(), &info));
  EXPECT_EQ(0604u, info.st_mode & 07777);
  ASSERT_EQ(0, stat((dir + "/BULL/7.CBS").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

}  // namespace
