// Failures around a bulletin run, end to end through the built program: a
// full disk, bulletins that cannot be created, a failing standard output,
// signals (at points of a run that waits on its output or in a rename, and
// at random points), a user file that changes under the scan, and two runs
// at once. Every trial checks the bytes of both bulletins (the earlier ones
// untouched, or both the complete new report) and that no temporary file is
// left, and each test prints its trial count. No trial waits on the clock.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostgen.h"
#include "support/expected_report.h"
#include "support/korva_process.h"
#include "support/report_model.h"
#include "support/signal_at_output.h"

namespace {

const std::string kOldAnsi = "\x1b[2Jan earlier ANSI bulletin\r\n";
const std::string kOldPlain = "\fan earlier plain bulletin\r\n";
const std::string kClear = "\x1b[2J";

// ---------------------------------------------------------------------------
// The report a host's users should give with /LN:-1, built from the
// documented layout and a plain selection, independently of the program.

struct HostReport {
  std::vector<HostUser> users;
  ExpectedBulletin want;
};

ExpectedBulletin ExpectedFor(const std::vector<HostUser>& users) {
  ModelOptions all;
  all.topCount = 65535;
  return ExpectedBulletinOutput(
      ModelReport(UserFileBytes(users), all, ColorsOf(ColorNumbers())));
}

const HostReport& ReportOf(int userCount) {
  static std::map<int, HostReport> made;
  auto found = made.find(userCount);
  if (found != made.end()) return found->second;
  HostReport& report = made[userCount];
  report.users = WorstCaseUsers(userCount);
  report.want = ExpectedFor(report.users);
  return report;
}

// ---------------------------------------------------------------------------
// What a report of unknown rows must look like: both files complete and of
// one report, every line ended by CR LF, plain lines of 78 columns (the
// totals lines wider only where a figure is), and the last line the column
// box's or the totals box's bottom. Empty when all is well.

std::vector<std::string> SplitLines(const std::string& text,
                                    std::string& problem) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      problem = "the last line has no CR LF";
      return lines;
    }
    std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) {
      problem = "a bare CR or LF inside line " + std::to_string(lines.size());
    }
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

std::string ReportProblem(const std::string& ansiFile,
                          const std::string& plainFile) {
  if (!ansiFile.starts_with(kClear)) return "ANSI bulletin without ESC[2J";
  if (!plainFile.starts_with("\f")) return "plain bulletin without form feed";
  std::string problem;
  std::vector<std::string> ansi = SplitLines(ansiFile.substr(4), problem);
  std::vector<std::string> plain = SplitLines(plainFile.substr(1), problem);
  if (!problem.empty()) return problem;
  if (ansi.size() != plain.size()) return "the bulletins differ in lines";
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (PlainForm(ansi[i]) != plain[i]) {
      return "plain line " + std::to_string(i) + " is not of the ANSI one";
    }
  }
  // The fixed lines of this report's colours.
  ExpectedReport empty;
  empty.colors = ColorsOf(ColorNumbers());
  std::vector<std::string> fixed = ExpectedReportLines(empty);
  if (ansi.size() < fixed.size()) return "too few lines";
  for (std::size_t i = 0; i < 6; ++i) {
    if (ansi[i] != fixed[i]) return "head line " + std::to_string(i);
  }
  std::size_t bottom = ansi.size() - 1;
  if (ansi[bottom] != fixed[6]) {
    // With totals: column bottom, totals top, two figure lines, bottom.
    if (ansi.size() < fixed.size() + 4 || !plain[bottom].starts_with("\xC8") ||
        !plain[bottom].ends_with("\xBC") ||
        !plain[bottom - 3].starts_with("\xC9")) {
      return "the report ends neither with the column box nor the totals box";
    }
    for (std::size_t i : {bottom - 2, bottom - 1}) {
      if (plain[i].size() < 78 || !plain[i].starts_with("\xBA") ||
          !plain[i].ends_with("\xBA")) {
        return "totals line " + std::to_string(i);
      }
    }
    bottom -= 4;
    if (ansi[bottom] != fixed[6]) return "no column box bottom";
  }
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    bool figures = i > bottom + 1 && i + 1 < ansi.size();
    if (plain[i].find('\x1b') != std::string::npos) return "ESC in plain";
    if (!figures && plain[i].size() != 78) {
      return "plain line " + std::to_string(i) + " of " +
             std::to_string(plain[i].size()) + " columns";
    }
  }
  for (std::size_t i = 6; i < bottom; ++i) {
    const std::string& row = plain[i];
    if (row[0] != '\xB3' || row[26] != '\xB3' || row[51] != '\xB3' ||
        row[77] != '\xB3') {
      return "row line " + std::to_string(i);
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Host directories and runs.

bool HasTempFile(const std::string& folder) {
  for (const std::string& name : ListDir(folder)) {
    if (name.starts_with(".korva-")) return true;
  }
  return false;
}

// Trials of one test; `lost` counts those whose bulletins were neither the
// earlier ones nor both complete new ones, or that left a temporary file.
struct Tally {
  int trials = 0;
  int lost = 0;
};

void PrintTally(const char* what, const Tally& tally, const std::string& more) {
  std::printf("[ fault    ] %s: %d trials%s, lost or corrupted: %d\n", what,
              tally.trials, more.c_str(), tally.lost);
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    bull_ = dir_ + "/BULL";
  }
  void TearDown() override { RemoveTree(dir_); }

  void WriteHost(const std::vector<HostUser>& users,
                 const std::string& bulletinFolder = "C:\\BULL") {
    HostDescription host;
    host.configLines = ColorConfigLines(ColorNumbers());
    host.configLines.push_back("DD " + bulletinFolder);
    host.users = users;
    host.folders = {"BULL"};
    std::string error;
    ASSERT_TRUE(WriteHostDirectory(host, dir_, error)) << error;
  }

  void WriteOldBulletins() {
    WriteBytes(bull_ + "/7.CBS", kOldAnsi);
    WriteBytes(bull_ + "/7", kOldPlain);
  }

  KorvaCall Call(KorvaCall call = {}) {
    call.args = {"7", "/LN:-1"};
    call.env.insert(call.env.begin(),
                    {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}});
    return call;
  }

  KorvaRun Run(KorvaCall call = {}) { return RunKorvaProcess(Call(call)); }

  bool OldBulletinsKept() {
    return ReadFileBytes(bull_ + "/7.CBS") == kOldAnsi &&
           ReadFileBytes(bull_ + "/7") == kOldPlain;
  }

  bool NewBulletins(const ExpectedBulletin& want) {
    return ReadFileBytes(bull_ + "/7.CBS") == want.ansiFile &&
           ReadFileBytes(bull_ + "/7") == want.plainFile;
  }

  // Counts a trial that must have kept the earlier bulletins.
  void ExpectKept(Tally& tally, const std::string& label) {
    ++tally.trials;
    bool kept = OldBulletinsKept() && !HasTempFile(bull_);
    if (!kept) ++tally.lost;
    EXPECT_TRUE(OldBulletinsKept()) << label << ": earlier bulletins changed";
    EXPECT_FALSE(HasTempFile(bull_)) << label << ": temporary file left";
  }

  std::string dir_, bull_;
};

std::string RuntimeErrorLine(int code, const char* site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\r\n", code, site);
  return line;
}

// The code location of the runtime error report at the end of `out`.
std::string SiteOf(const std::string& out) {
  std::size_t at = out.rfind("Runtime error ");
  if (at == std::string::npos || out.size() < at + 31) return "none";
  return out.substr(at + 21, 9);
}

// ---------------------------------------------------------------------------
// A full disk: the bulletin folder is a small tmpfs, filled so that the
// space runs out at the point each case names.

struct Tmpfs {
  std::string path;
  int error = 0;
};

void MountTmpfs(Tmpfs& fs, const std::string& path, std::size_t bytes) {
  fs.path = path;
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    fs.error = errno;
  }
}

void UnmountTmpfs(Tmpfs& fs) {
  if (fs.error == 0) umount2(fs.path.c_str(), MNT_DETACH);
  fs.error = EINVAL;
}

std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs info;
  if (statvfs(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// tmpfs counts whole pages.
std::size_t PageSize(const std::string& path) {
  struct statvfs info;
  return statvfs(path.c_str(), &info) == 0 ? info.f_frsize : 4096;
}

class FullDiskTest : public FaultInjectionTest {
 protected:
  void SetUp() override {
    FaultInjectionTest::SetUp();
    ASSERT_EQ(0, mkdir(bull_.c_str(), 0755));
    MountTmpfs(fs_, bull_, 4 << 20);
    page_ = PageSize(bull_);
  }
  void TearDown() override {
    UnmountTmpfs(fs_);
    FaultInjectionTest::TearDown();
  }

  // Empties the folder, writes the earlier bulletins and a filler that
  // leaves exactly `freePages` pages.
  void FillTo(std::size_t freePages) {
    for (const std::string& name : ListDir(bull_)) {
      unlink((bull_ + "/" + name).c_str());
    }
    WriteOldBulletins();
    std::uint64_t free = FreeBytes(bull_);
    ASSERT_GE(free, freePages * page_);
    WriteBytes(bull_ + "/filler", std::string(free - freePages * page_, 'f'));
    ASSERT_EQ(freePages * page_, FreeBytes(bull_)) << "filler off";
  }

  // One run that must fail with 101 at one of `sites`, or finish when
  // `sites` is empty.
  void Trial(std::size_t freePages, const ExpectedBulletin& want,
             const std::set<std::string>& sites, Tally& tally,
             std::set<std::string>* seen = nullptr) {
    FillTo(freePages);
    KorvaRun run = Run();
    std::string label = std::to_string(freePages) + " pages free";
    ASSERT_FALSE(run.timedOut) << label;
    if (run.status == 0 && (sites.empty() || seen != nullptr)) {
      ++tally.trials;
      bool good = NewBulletins(want) && !HasTempFile(bull_);
      tally.lost += good ? 0 : 1;
      EXPECT_TRUE(good) << label << ": finished but the bulletins are wrong";
      if (seen) seen->insert("finished");
      return;
    }
    EXPECT_EQ(101, run.status) << label << "\n" << run.out.substr(0, 200);
    std::string site = SiteOf(run.out);
    if (seen) seen->insert(site);
    if (!sites.empty()) {
      EXPECT_TRUE(sites.count(site)) << label << ": failed at " << site;
    }
    EXPECT_TRUE(run.out.ends_with(RuntimeErrorLine(101, site.c_str())))
        << label;
    ExpectKept(tally, label);
  }

  std::size_t Pages(std::size_t bytes) const {
    return (bytes + page_ - 1) / page_;
  }

  Tmpfs fs_;
  std::size_t page_ = 4096;
};

// Both bulletins of a report below one write block (32 KiB: 200 users give
// some 31 KB and 17 KB) go out when they are closed, the ANSI one first: so
// the space can be made to run out at the first byte or in the middle of
// either.
TEST_F(FullDiskTest, EachBulletinAtItsFirstByteAndInTheMiddle) {
  if (fs_.error != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(fs_.error)
                 << "); the full-disk trials need root";
  }
  const HostReport& report = ReportOf(200);
  WriteHost(report.users);
  ASSERT_LT(report.want.ansiFile.size(), 32u << 10) << "within one block";
  std::size_t ansi = Pages(report.want.ansiFile.size());
  std::size_t plain = Pages(report.want.plainFile.size());
  ASSERT_GE(ansi, 4u);
  ASSERT_GE(plain, 4u);
  const std::set<std::string> ansiSites = {"0004:0060", "0004:0080"};
  const std::set<std::string> plainSites = {"0004:0070", "0004:0090"};
  Tally tally;
  Trial(0, report.want, ansiSites, tally);
  Trial(ansi / 2, report.want, ansiSites, tally);
  Trial(ansi - 1, report.want, ansiSites, tally);
  Trial(ansi, report.want, plainSites, tally);
  Trial(ansi + plain / 2, report.want, plainSites, tally);
  Trial(ansi + plain - 1, report.want, plainSites, tally);
  Trial(ansi + plain, report.want, {}, tally);
  PrintTally("full disk, small report", tally, "");
  EXPECT_EQ(0, tally.lost);
}

// A report of 4096 users writes its bulletins block by block while the
// lines go out: the space runs out at every step of the way.
TEST_F(FullDiskTest, LargeReportRunsOutAnywhere) {
  if (fs_.error != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(fs_.error)
                 << "); the full-disk trials need root";
  }
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  std::size_t total =
      Pages(report.want.ansiFile.size()) + Pages(report.want.plainFile.size());
  Tally tally;
  std::set<std::string> seen;
  Trial(0, report.want, {"0004:0060"}, tally);
  for (std::size_t free = 1; free < total + 8; free += 12) {
    Trial(free, report.want, {}, tally, &seen);
  }
  Trial(total + 8, report.want, {}, tally);
  std::string where;
  for (const std::string& site : seen) where += " " + site;
  PrintTally("full disk, 4096 users", tally, " (ended at" + where + ")");
  EXPECT_EQ(0, tally.lost);
  EXPECT_TRUE(seen.count("0004:0060")) << "never failed in the ANSI bulletin";
  EXPECT_TRUE(seen.count("0004:0070")) << "never failed in the plain bulletin";
}

// ---------------------------------------------------------------------------
// Bulletins that cannot be created fail where the host's own create would,
// before any line, and leave the earlier bulletins alone.

TEST_F(FaultInjectionTest, BulletinsThatCannotBeCreated) {
  const HostReport& report = ReportOf(5);
  struct Case {
    const char* label;
    const char* folder;    // the DD value
    const char* readOnly;  // made 0444, or ""
    const char* asFolder;  // made a folder instead of a bulletin, or ""
    int code;
    const char* site;
  } cases[] = {
      {"missing folder", "C:\\NOWHERE", "", "", 3, "0004:0010"},
      {"read-only 7.CBS", "C:\\BULL", "7.CBS", "", 5, "0004:0010"},
      {"read-only 7", "C:\\BULL", "7", "", 5, "0004:0020"},
      {"7.CBS a folder", "C:\\BULL", "", "7.CBS", 5, "0004:0010"},
      {"7 a folder", "C:\\BULL", "", "7", 5, "0004:0020"},
  };
  Tally tally;
  for (const Case& c : cases) {
    RemoveTree(dir_);
    ASSERT_EQ(0, mkdir(dir_.c_str(), 0700));
    WriteHost(report.users, c.folder);
    WriteOldBulletins();
    std::string asFolder = c.asFolder;
    if (!asFolder.empty()) {
      ASSERT_EQ(0, unlink((bull_ + "/" + asFolder).c_str()));
      ASSERT_EQ(0, mkdir((bull_ + "/" + asFolder).c_str(), 0755));
    }
    if (*c.readOnly) chmod((bull_ + "/" + c.readOnly).c_str(), 0444);

    KorvaRun run = Run();
    EXPECT_EQ(c.code, run.status) << c.label;
    EXPECT_EQ(kClear + RuntimeErrorLine(c.code, c.site), run.out) << c.label;
    bool kept =
        ListDir(bull_) == std::vector<std::string>{"7", "7.CBS"} &&
        (asFolder == "7.CBS" || ReadFileBytes(bull_ + "/7.CBS") == kOldAnsi) &&
        (asFolder == "7" || ReadFileBytes(bull_ + "/7") == kOldPlain) &&
        (asFolder.empty() || ListDir(bull_ + "/" + asFolder).empty());
    ++tally.trials;
    if (!kept) ++tally.lost;
    EXPECT_TRUE(kept) << c.label << ": the bulletin folder holds "
                      << ListDir(bull_).size() << " names";
  }
  PrintTally("bulletins that cannot be created", tally, "");
  EXPECT_EQ(0, tally.lost);
}

// ---------------------------------------------------------------------------
// A failing standard output ends the run with its error number and leaves
// the earlier bulletins, also when it fails mid-way through the report.

// Opens the FIFO for reading, takes `keep` bytes and goes away.
void ReadThenLeave(const std::string& fifo, std::size_t keep,
                   std::size_t& got) {
  int fd = open(fifo.c_str(), O_RDONLY);
  if (fd < 0) return;
  char buffer[65536];
  while (got < keep) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, keep - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
}

TEST_F(FaultInjectionTest, FailingStandardOutput) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  std::string fifo = dir_ + "/stdout.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  Tally tally;

  WriteOldBulletins();
  KorvaCall closed;
  closed.closeStdout = true;
  EXPECT_EQ(6, Run(closed).status) << "closed";
  ExpectKept(tally, "closed");

  if (FileExists("/dev/full")) {
    KorvaCall full;
    full.stdoutPath = "/dev/full";
    EXPECT_EQ(101, Run(full).status) << "/dev/full";
    ExpectKept(tally, "/dev/full");
  }

  // The reader leaves at once, or after 100 KB of the report, while the
  // bulletins are half written.
  for (std::size_t keep : {std::size_t{0}, std::size_t{100000}}) {
    std::string label = "reader gone after " + std::to_string(keep);
    std::size_t got = 0;
    std::thread reader(ReadThenLeave, fifo, keep, std::ref(got));
    KorvaCall pipe;
    pipe.stdoutPath = fifo;
    KorvaRun run = Run(pipe);
    reader.join();
    EXPECT_EQ(160, run.status) << label;
    EXPECT_EQ(keep, got) << label;
    ExpectKept(tally, label);
  }

  // A report that waits whole in standard output's buffer fails only as the
  // buffer is flushed, which must come before the renames. In UTF-8 standard
  // output is larger than either bulletin: a file size limit between the
  // two fails it alone.
  WriteHost(ReportOf(3).users);
  KorvaCall utf8;
  utf8.stdoutPath = dir_ + "/stdout";
  utf8.env = {{"KORVA_CHARSET", "utf8"}};
  ASSERT_EQ(0, Run(utf8).status);
  const std::size_t bulletin = ReadFileBytes(bull_ + "/7.CBS").size();
  const std::size_t output = ReadFileBytes(dir_ + "/stdout").size();
  ASSERT_LT(bulletin + 2, output);
  WriteOldBulletins();
  KorvaCall limited = utf8;
  limited.fileSizeLimit = static_cast<long>((bulletin + output) / 2);
  EXPECT_EQ(101, Run(limited).status) << "output over the limit at its flush";
  ExpectKept(tally, "output over the limit at its flush");
  PrintTally("failing standard output", tally, "");
}

// Takes 100 KB of the report from the FIFO, turns bulletin 7 into a folder
// while the run is under way, then reads on to the end.
void ReadAndSpoilThePlainBulletin(const std::string& fifo,
                                  const std::string& bull, bool& spoiled) {
  int fd = open(fifo.c_str(), O_RDONLY);
  if (fd < 0) return;
  char buffer[65536];
  std::size_t got = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    got += static_cast<std::size_t>(n);
    if (got >= 100000 && !spoiled) {
      spoiled = unlink((bull + "/7").c_str()) == 0 &&
                mkdir((bull + "/7").c_str(), 0755) == 0;
    }
  }
  close(fd);
}

// When the second bulletin cannot be moved into place, the first one, though
// already moved, goes back (or away, when there was none before): the
// earlier bulletins stay as they were.
TEST_F(FaultInjectionTest, FailedSecondRenamePutsTheFirstBulletinBack) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  std::string fifo = dir_ + "/stdout.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (bool earlierAnsi : {true, false}) {
    std::string label = earlierAnsi ? "with an earlier 7.CBS" : "without";
    RemoveTree(bull_ + "/7");
    WriteOldBulletins();
    if (!earlierAnsi) unlink((bull_ + "/7.CBS").c_str());
    bool spoiled = false;
    std::thread reader(ReadAndSpoilThePlainBulletin, fifo, bull_,
                       std::ref(spoiled));
    KorvaCall call;
    call.stdoutPath = fifo;
    KorvaRun run = Run(call);
    reader.join();
    ASSERT_TRUE(spoiled) << label;
    EXPECT_EQ(5, run.status) << label;
    if (earlierAnsi) {
      EXPECT_TRUE(ReadFileBytes(bull_ + "/7.CBS") == kOldAnsi)
          << "7.CBS replaced though 7 could not be";
      EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(bull_));
    } else {
      EXPECT_EQ(std::vector<std::string>{"7"}, ListDir(bull_))
          << "7.CBS left though 7 could not be replaced";
    }
    EXPECT_TRUE(ListDir(bull_ + "/7").empty()) << label;
  }
}

// ---------------------------------------------------------------------------
// Every signal that ends a run, at random moments of a large run.

struct EndingSignal {
  const char* name;
  int number;
};

// SIGINT exits 255; the others end the process by themselves.
const EndingSignal kEndingSignals[] = {
    {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},
    {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},
    {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL},       {"SIGSEGV", SIGSEGV},
    {"SIGTRAP", SIGTRAP},
};

// The signals the trials send. qemu-user now and then takes a SIGILL or
// SIGFPE that another process sent for a fault of the program's own and
// ends it by SIGSEGV without its handler (always while the run holds its
// signals), so under qemu those two are left out and the other 14 sent.
std::vector<EndingSignal> SentSignals() {
  std::vector<EndingSignal> sent;
  for (const EndingSignal& signal : kEndingSignals) {
#ifdef KORVA_UNDER_QEMU
    if (signal.number == SIGILL || signal.number == SIGFPE) continue;
#endif
    sent.push_back(signal);
  }
  return sent;
}

// The fault signals come after SIGXCPU: no capture for them.
bool IsFault(int number) {
  return number == SIGABRT || number == SIGBUS || number == SIGFPE ||
         number == SIGILL || number == SIGSEGV || number == SIGTRAP;
}

// Empty when `run` ended as `number` must end it.
std::string WrongEnd(const KorvaRun& run, int number) {
  // Before its handler is in place SIGINT ends the process itself.
  bool right = run.signaled && run.signal == number;
  if (number == SIGINT) right = right || run.status == 255;

  if (right) return "";
  return "status " + std::to_string(run.status) + " signal " +
         std::to_string(run.signal);
}

// Each signal, sent as the run waits on its standard output at the start,
// half-way and near the end of the report: the run ends as documented,
// with the earlier bulletins and no temporary file. The report is far
// larger than what the FIFO and the run's own buffer hold, so a run that
// nobody reads cannot have got past the point.
TEST_F(FaultInjectionTest, SignalsStopARunUnderWay) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  const std::size_t total = report.want.out.size();
  const std::string fifo = dir_ + "/stdout.fifo";
  Tally tally;
  for (const EndingSignal& sent : SentSignals()) {
    for (std::size_t after : {std::size_t{1}, total / 2, total - 200000}) {
      std::string label =
          std::string(sent.name) + " after " + std::to_string(after) + " bytes";
      WriteOldBulletins();
      KorvaCall call;
      call.signalNumber = sent.number;
      SignalAtOutput at;
      at.after = after;
      KorvaRun run = RunSignalledAtOutput(Call(call), fifo, at);
      ASSERT_FALSE(run.timedOut) << label;
      ASSERT_TRUE(at.sent) << label << ": the run ended first";
      // What the FIFO and the run's write block hold before it waits.
      ASSERT_LT(after + at.capacity + (64u << 10), total) << label;
      EXPECT_EQ("", WrongEnd(run, sent.number)) << label;
      EXPECT_EQ(IsFault(sent.number) ? 0u : 4129u, run.screen.size()) << label;
      ExpectKept(tally, label);
    }
  }
  PrintTally("signals under way", tally, "");
}

// Signals at random points of the run, from its first instruction to the
// moment after the last byte of the report, when the bulletins are being
// put in place: whatever the point, both bulletins are the earlier ones or
// both the new ones, and no temporary file stays. How many trials land where
// is left to chance, so how each run ends is not judged here (the trials
// above do that where the point is known): a signal before the handlers
// meets the default action or a sanitizer's handler, and qemu-user hands
// a held SIGFPE or SIGILL on as a SIGSEGV.
TEST_F(FaultInjectionTest, SignalsAtRandomMoments) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  const std::size_t total = report.want.out.size();
  const std::string fifo = dir_ + "/stdout.fifo";
  std::mt19937 random(20261222);
  Tally tally;
  int finished = 0, interrupted = 0, replacedFirst = 0;
  const std::vector<EndingSignal> signals = SentSignals();
  const int kSignalCount = static_cast<int>(signals.size());
  for (int trial = 0; trial < 8 * kSignalCount; ++trial) {
    const EndingSignal& sent = signals[trial % kSignalCount];
    std::size_t after = trial < kSignalCount       ? 0
                        : trial < 2 * kSignalCount ? total
                                                   : random() % (total + 1);
    WriteOldBulletins();
    KorvaCall call;
    call.signalNumber = sent.number;
    SignalAtOutput at;
    at.after = after;
    at.stall = false;
    KorvaRun run = RunSignalledAtOutput(Call(call), fifo, at);
    std::string label =
        std::string(sent.name) + " after " + std::to_string(after) + " bytes";
    ASSERT_FALSE(run.timedOut) << label;
    bool old = OldBulletinsKept(), now = NewBulletins(report.want);
    bool temp = HasTempFile(bull_);
    ++tally.trials;
    if ((!old && !now) || temp) ++tally.lost;
    EXPECT_TRUE(old || now) << label << ": bulletins neither old nor new";
    EXPECT_FALSE(temp) << label << ": temporary file left";
    if (run.status == 0 && !run.signaled) {
      ++finished;
      EXPECT_TRUE(now) << label << ": finished without the new bulletins";
      continue;
    }
    ++interrupted;
    if (now) ++replacedFirst;
  }
  PrintTally("signals", tally,
             " (" + std::to_string(kSignalCount) + " signals; finished " +
                 std::to_string(finished) + ", interrupted " +
                 std::to_string(interrupted) + " of which " +
                 std::to_string(replacedFirst) + " after the replacement)");
  EXPECT_EQ(0, tally.lost);
}

// A signal that comes while the bulletins are being moved into place waits
// until both are: the rename shim stops the run in a rename, the signal is
// sent there, and once the rename goes on the run ends by it with both new
// bulletins and no temporary file, whichever way the first one was placed.

struct RenameStall {
  int watch = -1;    // the stall FIFO, open for reading and writing
  std::string fifo;  // its name; the shim waits on fifo + ".go"
  int request = -1;  // asks the call for its signal
  int stalls = 0;
  bool sent = false;  // the signal was sent while the run stood still
};

// Answers each stall of the shim by having the signal sent, then lets the
// rename go on; ends at the byte 'E'.
void SignalInTheStall(RenameStall& s) {
  char byte;
  while (read(s.watch, &byte, 1) == 1 && byte != 'E') {
    ++s.stalls;
    s.sent = AskForSignal(s.request);
    int go = open((s.fifo + ".go").c_str(), O_WRONLY | O_CLOEXEC);
    if (go >= 0) close(go);
  }
}

TEST_F(FaultInjectionTest, SignalsWaitUntilBothBulletinsAreInPlace) {
  const HostReport& report = ReportOf(200);
  WriteHost(report.users);
  const std::string fifo = dir_ + "/stall";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, mkfifo((fifo + ".go").c_str(), 0600));
  const struct {
    const char* label;
    bool earlierAnsi, exchange;
    const char* stalled;  // the call of rename to stop in
  } kCases[] = {
      {"exchanged, before the second rename", true, true, "1"},
      {"no earlier 7.CBS, after the first rename", false, true, "2"},
      {"linked aside, before the first rename", true, false, "1"},
      {"linked aside, before the second rename", true, false, "2"},
  };
  Tally tally;
  for (const auto& c : kCases) {
    for (const EndingSignal& sent : SentSignals()) {
      std::string label = std::string(c.label) + ", " + sent.name;
      WriteOldBulletins();
      if (!c.earlierAnsi) {
        ASSERT_EQ(0, unlink((bull_ + "/7.CBS").c_str()));
      }
      int pair[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
      RenameStall stall;
      stall.fifo = fifo;
      stall.watch = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(stall.watch, 0);
      stall.request = pair[1];
      std::thread watcher(SignalInTheStall, std::ref(stall));
      KorvaCall call;
      call.env = {{"LD_PRELOAD", KORVA_RENAME_SHIM},
                  {"KORVA_SHIM_STALL_RENAMES", c.stalled},
                  {"KORVA_SHIM_STALL_FIFO", fifo}};
      if (!c.exchange) call.env.push_back({"KORVA_SHIM_NO_EXCHANGE", "1"});
      call.signalNumber = sent.number;
      call.signalRequestFd = pair[0];
      KorvaRun run = Run(call);
      // Ends the watcher, and frees it should a stall be left half done.
      ASSERT_EQ(1, write(stall.watch, "E", 1));
      int go = open((fifo + ".go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      watcher.join();
      if (go >= 0) close(go);
      close(stall.watch);
      close(pair[0]);
      close(pair[1]);

      ASSERT_FALSE(run.timedOut) << label;
      ASSERT_EQ(1, stall.stalls) << label;
      ASSERT_TRUE(stall.sent) << label << ": the run ended first";
      EXPECT_EQ("", WrongEnd(run, sent.number)) << label;
      EXPECT_EQ(IsFault(sent.number) ? 0u : 4129u, run.screen.size()) << label;
      ++tally.trials;
      bool good = NewBulletins(report.want) && !HasTempFile(bull_);
      if (!good) ++tally.lost;
      EXPECT_TRUE(NewBulletins(report.want)) << label << ": not both new";
      EXPECT_FALSE(HasTempFile(bull_)) << label << ": temporary file left";
    }
  }
  PrintTally("signals in the renames", tally, "");
  EXPECT_EQ(0, tally.lost);
}

// A door run stopped while it waits on a full standard output, the caller's
// line raw: each signal leaves the line's settings as they were, and no
// temporary capture file; the capture is written but after a fault.
TEST_F(FaultInjectionTest, SignalsRestoreTheCallersLine) {
  HostDescription host;
  host.configLines = {"CM 1"};
  host.callerLine = "xxNOBODY 1200 NOANSI";
  host.users = ReportOf(4096).users;
  std::string error;
  ASSERT_TRUE(WriteHostDirectory(host, dir_, error)) << error;
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  termios before{};
  ASSERT_EQ(0, tcgetattr(slave, &before));
  const std::string fifo = dir_ + "/stdout.fifo";
  const std::string screens = dir_ + "/screens";
  ASSERT_EQ(0, mkdir(screens.c_str(), 0755));
  KorvaCall call;
  call.args = {"DOOR", "/LN:-1"};
  call.env = {{"GTPATH", "C:"},
              {"KORVA_DRIVE_C", dir_},
              {"KORVA_COM1", name},
              {"KORVA_SCREEN", screens + "/screen.bin"}};
  KorvaRun clean = RunKorvaProcess(call);
  ASSERT_EQ(0, clean.status) << clean.err;
  const std::size_t total = clean.out.size();

  for (const EndingSignal& sent : SentSignals()) {
    RemoveTree(screens + "/screen.bin");
    call.signalNumber = sent.number;
    SignalAtOutput at;
    at.after = 20000;
    at.watchLine = slave;
    KorvaRun run = RunSignalledAtOutput(call, fifo, at);
    ASSERT_FALSE(run.timedOut) << sent.name;
    ASSERT_TRUE(at.sent) << sent.name << ": the run ended first";
    ASSERT_LT(at.after + at.capacity + (64u << 10), total) << sent.name;
    EXPECT_EQ(0u, at.lineAtSignal.c_lflag & ICANON)
        << sent.name << ": the line was not raw";
    EXPECT_EQ("", WrongEnd(run, sent.number)) << sent.name;
    termios after{};
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_EQ(before.c_iflag, after.c_iflag) << sent.name;
    EXPECT_EQ(before.c_lflag, after.c_lflag) << sent.name;
    EXPECT_EQ(0, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc))
        << sent.name;
    std::vector<std::string> want;
    if (!IsFault(sent.number)) want = {"screen.bin"};
    EXPECT_EQ(want, ListDir(screens)) << sent.name;
    if (!want.empty()) {
      EXPECT_EQ(4129u, ReadFileBytes(screens + "/screen.bin").size())
          << sent.name;
    }
  }
  close(master);
  close(slave);
}

// A signal ignored when the run starts (nohup, a shell's background job)
// stays ignored: sent once the report is under way, it does not end the run.
TEST_F(FaultInjectionTest, SignalsIgnoredAtStartStayIgnored) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  const std::string fifo = dir_ + "/stdout.fifo";
  for (const EndingSignal& sent :
       {kEndingSignals[0], kEndingSignals[2], kEndingSignals[3]}) {
    WriteOldBulletins();
    KorvaCall call;
    call.program = "/bin/sh";
    call.args = {"-c", "trap '' HUP INT QUIT; exec \"$0\" 7 /LN:-1",
                 KORVA_BINARY};
    call.env = {{"GTPATH", "C:"}, {"KORVA_DRIVE_C", dir_}};
    call.signalNumber = sent.number;
    SignalAtOutput at;
    at.after = 20000;
    at.stall = false;
    KorvaRun run = RunSignalledAtOutput(call, fifo, at);
    ASSERT_FALSE(run.timedOut) << sent.name;
    ASSERT_TRUE(at.sent) << sent.name << ": the run ended first";
    EXPECT_EQ(0, run.status) << sent.name << ": signal " << run.signal;
    EXPECT_EQ(report.want.out.size(), at.total) << sent.name;
    EXPECT_TRUE(NewBulletins(report.want)) << sent.name;
    EXPECT_FALSE(HasTempFile(bull_)) << sent.name;
  }
}

// ---------------------------------------------------------------------------
// USER.CTL rewritten, grown and truncated by another process while the scan
// reads it.

struct Rewriter {
  std::string path;
  std::string records;  // well-formed records
  std::string noise;
  std::uint32_t seed = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
};

void WriteWhole(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
}

void KeepChanging(Rewriter& w) {
  std::mt19937 random(w.seed);
  const std::size_t most = w.records.size();
  while (!w.stop.load()) {
    std::size_t size = random() % (most + 1);
    std::size_t at = random() % (most + 1);
    switch (random() % 5) {
      case 0:  // cut short or grown with zeros, at any byte
        truncate(w.path.c_str(), static_cast<off_t>(size));
        break;
      case 1:  // rewritten whole
        WriteWhole(w.path, std::string_view(w.records).substr(0, size));
        break;
      case 2: {  // garbage over a stretch of records
        int fd = open(w.path.c_str(), O_WRONLY);
        if (fd >= 0) {
          std::size_t n = std::min(w.noise.size(), size % 20000);
          (void)!pwrite(fd, w.noise.data(), n, static_cast<off_t>(at));
          close(fd);
        }
        break;
      }
      case 3: {  // grown by appended records
        int fd = open(w.path.c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
          (void)!write(fd, w.records.data() + at, (most - at) % 50000);
          close(fd);
        }
        break;
      }
      default: {  // replaced by a new file under the same name
        std::string fresh = w.path + ".new";
        WriteWhole(fresh,
                   std::string_view(w.records).substr(at, size % 400000));
        rename(fresh.c_str(), w.path.c_str());
        break;
      }
    }
    ++w.changes;
  }
}

TEST_F(FaultInjectionTest, UserFileChangingUnderTheScan) {
  const HostReport& report = ReportOf(4096);
  WriteHost(report.users);
  std::string userFile = UserFileBytes(report.users);
  std::mt19937 random(7);
  std::string noise(20000, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  // Up to 4600 records: a run that opens more than 4096 is refused.
  const std::string records = UserFileBytes(WorstCaseUsers(4600));

  Tally tally;
  int finished = 0, refused = 0, changes = 0;
  for (int trial = 0; trial < 40; ++trial) {
    std::string label = "trial " + std::to_string(trial);
    WriteBytes(dir_ + "/USER.CTL", userFile);
    WriteOldBulletins();
    Rewriter w;
    w.path = dir_ + "/USER.CTL";
    w.records = records;
    w.noise = noise;
    w.seed = static_cast<std::uint32_t>(trial);
    std::thread changer(KeepChanging, std::ref(w));
    // Most runs open the file as some change left it.
    while (w.changes.load() < trial % 4) std::this_thread::yield();
    KorvaRun run = Run();
    w.stop = true;
    changer.join();
    changes += w.changes;

    ASSERT_FALSE(run.timedOut) << label;
    ++tally.trials;
    bool temp = HasTempFile(bull_);
    EXPECT_FALSE(temp) << label << ": temporary file left";
    std::string ansi = ReadFileBytes(bull_ + "/7.CBS");
    std::string plain = ReadFileBytes(bull_ + "/7");
    if (run.status == 0) {
      ++finished;
      std::string problem = ReportProblem(ansi, plain);
      EXPECT_EQ("", problem) << label;
      if (!problem.empty() || temp) ++tally.lost;
    } else {
      ++refused;
      EXPECT_EQ(1, run.status) << label << "\n" << run.err;
      // A file replaced between the look and the open is refused too; a
      // slow machine (or qemu) meets that window now and then.
      EXPECT_TRUE(run.err.find("too many records") != std::string::npos ||
                  run.err.find("replaced while it was opened") !=
                      std::string::npos)
          << label << "\n"
          << run.err;
      if (!OldBulletinsKept() || temp) ++tally.lost;
      EXPECT_TRUE(OldBulletinsKept()) << label;
    }
  }
  PrintTally("user file changing under the scan", tally,
             " (" + std::to_string(changes) + " changes; finished " +
                 std::to_string(finished) + ", refused as too large " +
                 std::to_string(refused) + ")");
  EXPECT_EQ(0, tally.lost);
}

// ---------------------------------------------------------------------------
// Two runs of two hosts writing the same bulletin number at once.

void RunWhenBothReady(std::latch& ready, const KorvaCall& call, KorvaRun& run) {
  ready.arrive_and_wait();
  run = RunKorvaProcess(call);
}

KorvaCall HostCall(const std::string& drive, const std::string& host) {
  KorvaCall call;
  call.args = {"7", "/LN:-1"};
  call.env = {{"GTPATH", "C:\\" + host}, {"KORVA_DRIVE_C", drive}};
  return call;
}

TEST_F(FaultInjectionTest, TwoRunsReplacingTheSameBulletin) {
  // Hosts A and B on drive C, both with DD C:\BULL.
  const HostReport& a = ReportOf(4096);
  const HostReport& b = ReportOf(3000);
  ASSERT_NE(a.want.ansiFile, b.want.ansiFile);
  ASSERT_EQ(0, mkdir(bull_.c_str(), 0755));
  HostDescription host;
  host.configLines = ColorConfigLines(ColorNumbers());
  host.configLines.push_back("DD C:\\BULL");
  std::string error;
  host.users = a.users;
  ASSERT_TRUE(WriteHostDirectory(host, dir_ + "/A", error)) << error;
  host.users = b.users;
  ASSERT_TRUE(WriteHostDirectory(host, dir_ + "/B", error)) << error;
  const KorvaCall callA = HostCall(dir_, "A"), callB = HostCall(dir_, "B");

  Tally tally;
  int mixed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    std::string label = "trial " + std::to_string(trial);
    WriteOldBulletins();
    KorvaRun runA, runB;
    std::latch ready(2);
    std::thread first(RunWhenBothReady, std::ref(ready), std::cref(callA),
                      std::ref(runA));
    std::thread second(RunWhenBothReady, std::ref(ready), std::cref(callB),
                       std::ref(runB));
    first.join();
    second.join();
    EXPECT_EQ(0, runA.status) << label << ": " << runA.err;
    EXPECT_EQ(0, runB.status) << label << ": " << runB.err;
    std::string ansi = ReadFileBytes(bull_ + "/7.CBS");
    std::string plain = ReadFileBytes(bull_ + "/7");
    bool ansiWhole = ansi == a.want.ansiFile || ansi == b.want.ansiFile;
    bool plainWhole = plain == a.want.plainFile || plain == b.want.plainFile;
    bool temp = HasTempFile(bull_);
    ++tally.trials;
    if (!ansiWhole || !plainWhole || temp) ++tally.lost;
    if ((ansi == a.want.ansiFile) != (plain == a.want.plainFile)) ++mixed;
    EXPECT_TRUE(ansiWhole) << label << ": 7.CBS is not one complete report";
    EXPECT_TRUE(plainWhole) << label << ": 7 is not one complete report";
    EXPECT_FALSE(temp) << label << ": temporary file left";
  }
  PrintTally("two runs at once", tally,
             " (pairs from different runs: " + std::to_string(mixed) + ")");
  EXPECT_EQ(0, tally.lost);
}

}  // namespace
