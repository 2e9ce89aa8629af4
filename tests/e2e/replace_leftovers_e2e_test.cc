// Replacing the bulletins leaves nothing behind without a word: a file the
// run made and could not remove, or an earlier bulletin it could not put
// back, is named on standard error (normal end, failure, signal); no
// bulletin name stands empty where names can neither be exchanged nor
// linked; a descriptor that takes nothing for ever ends the run as a write
// fault; a signal handler never waits on a full standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/signal_at_output.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldAnsi = "\x1b[2Jold report\r\n";
const std::string kOldPlain = "\fold report\r\n";

// Drive C: holds GT.CNF, USER.CTL (`users` callers after the sysop) and the
// earlier bulletins in BULL.
class ReplaceLeftoversE2e : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    bull_ = dir_ + "/BULL";
    fs::create_directories(bull_);
    WriteBytes(dir_ + "/GT.CNF", ConfigText({"DD C:\\BULL"}));
    WriteUsers(2);
  }
  void TearDown() override { RemoveTree(dir_); }

  void WriteUsers(int count) {
    std::vector<HostUser> users(1);
    users[0].name = "SYSOP";
    for (int i = 0; i < count; ++i) {
      HostUser user;
      user.name = "CALLER " + std::to_string(i);
      user.calls = static_cast<std::uint16_t>(i + 1);
      users.push_back(user);
    }
    WriteBytes(dir_ + "/USER.CTL", UserFileBytes(users));
  }

  // Only the earlier bulletins in BULL, `ansi` with 7.CBS.
  void Reset(bool ansi = true) {
    for (const std::string& name : ListDir(bull_)) {
      unlink((bull_ + "/" + name).c_str());
    }
    if (ansi) WriteBytes(bull_ + "/7.CBS", kOldAnsi);
    WriteBytes(bull_ + "/7", kOldPlain);
  }

  // Through the shim, without a capture (its file is not what is tried).
  KorvaCall Call(std::vector<std::pair<std::string, std::string>> shim) const {
    KorvaCall call;
    call.args = {"7"};
    call.env = {{"GTPATH", "C:"},
                {"KORVA_DRIVE_C", dir_},
                {"KORVA_SCREEN", ""},
                {"LD_PRELOAD", KORVA_RENAME_SHIM}};
    for (auto& setting : shim) call.env.push_back(std::move(setting));
    return call;
  }

  // The temporary names in BULL.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const std::string& name : ListDir(bull_)) {
      if (name.starts_with(".korva-")) left.push_back(bull_ + "/" + name);
    }
    return left;
  }

  bool IsNew(const std::string& name) const {
    return ReadFileBytes(bull_ + "/" + name).find("CALLER") !=
           std::string::npos;
  }

  std::string dir_, bull_;
};

TEST_F(ReplaceLeftoversE2e, FilesThatCannotBeRemovedAreNamed) {
  const std::string kUnlinkFails = ": Input/output error\n";
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> shim;
    bool earlierAnsi;
    int status;
    // What stays, and the line that names it (%L the leftover's path).
    bool earlierLeft;  // the earlier 7.CBS, else the new 7 under t2
    const char* line;
  } kCases[] = {
      {"exchanged, the earlier 7.CBS not removed",
       {{"KORVA_SHIM_FAIL_UNLINKS", "1"}},
       true,
       0,
       true,
       "the earlier C:\\BULL\\7.CBS (%B/7.CBS) could not be removed and is "
       "kept as %L"},
      {"linked aside, the link not removed",
       {{"KORVA_SHIM_NO_EXCHANGE", "1"}, {"KORVA_SHIM_FAIL_UNLINKS", "1"}},
       true,
       0,
       true,
       "the earlier C:\\BULL\\7.CBS (%B/7.CBS) could not be removed and is "
       "kept as %L"},
      {"copied aside, the copy not removed",
       {{"KORVA_SHIM_NO_EXCHANGE", "1"},
        {"KORVA_SHIM_NO_LINK", "1"},
        {"KORVA_SHIM_FAIL_UNLINKS", "1"}},
       true,
       0,
       true,
       "the earlier C:\\BULL\\7.CBS (%B/7.CBS) could not be removed and is "
       "kept as %L"},
      {"the second rename failing, its temporary file not removed",
       {{"KORVA_SHIM_FAIL_RENAMES", "1"}, {"KORVA_SHIM_FAIL_UNLINKS", "1"}},
       true,
       162,
       false,
       "the temporary file %L (for %B/7) could not be removed"},
  };
  for (const auto& c : kCases) {
    Reset(c.earlierAnsi);
    KorvaRun run = RunKorvaProcess(Call(c.shim));
    ASSERT_FALSE(run.timedOut) << c.label;
    EXPECT_EQ(c.status, run.status) << c.label << ": " << run.err;
    std::vector<std::string> left = Leftovers();
    ASSERT_EQ(1u, left.size()) << c.label << ": " << run.err;
    if (c.earlierLeft) {
      EXPECT_EQ(kOldAnsi, ReadFileBytes(left[0])) << c.label;
    } else {
      EXPECT_NE(std::string::npos, ReadFileBytes(left[0]).find("CALLER"))
          << c.label;
    }
    std::string line = c.line;
    line.replace(line.find("%B"), 2, bull_);
    line.replace(line.find("%L"), 2, left[0]);
    EXPECT_NE(std::string::npos, run.err.find("korva: " + line + kUnlinkFails))
        << c.label << ": " << run.err;
    if (c.status == 0) {
      EXPECT_TRUE(IsNew("7.CBS") && IsNew("7")) << c.label;
    } else {
      EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.label;
      EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.label;
    }
  }
}

// The folder turning read-only between the two renames, with no earlier
// 7.CBS: the new one cannot be taken away again, so it stands beside the
// earlier 7, and the line says so.
TEST_F(ReplaceLeftoversE2e, ANewFirstBulletinThatCannotBeRemovedIsNamed) {
  Reset(false);
  // Rename 1 puts the new 7.CBS where none was, 2 fails on 7; unlink 1
  // would take the new 7.CBS away again.
  KorvaRun run = RunKorvaProcess(Call(
      {{"KORVA_SHIM_FAIL_RENAMES", "2"}, {"KORVA_SHIM_FAIL_UNLINKS", "1"}}));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(162, run.status) << run.err;
  EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(bull_));
  EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7"));
  EXPECT_NE(std::string::npos,
            run.err.find("korva: the new C:\\BULL\\7.CBS (" + bull_ +
                         "/7.CBS) could not be removed: Input/output error\n"))
      << run.err;
}

// What a run's stalled renames found: for each stall, the two bulletins'
// bytes ("" for a missing name).
struct Stalls {
  std::vector<std::string> ansi, plain;
};

// Answers the shim's stalls on `fifo` (held open for reading and writing
// by `fd`, so that it never blocks the shim) until the byte 'E' comes.
void WatchStalls(int fd, const std::string& fifo, const std::string& bull,
                 Stalls& seen) {
  char byte;
  while (read(fd, &byte, 1) == 1 && byte != 'E') {
    seen.ansi.push_back(ReadFileBytes(bull + "/7.CBS"));
    seen.plain.push_back(ReadFileBytes(bull + "/7"));
    int go = open((fifo + ".go").c_str(), O_WRONLY | O_CLOEXEC);
    if (go >= 0) close(go);
  }
}

// Where names can neither be exchanged nor linked, the earlier 7.CBS is
// copied aside, not renamed away: at each moment between the steps both
// names lead to a whole bulletin, and afterwards nothing is left.
TEST_F(ReplaceLeftoversE2e, NoNameStandsEmptyWithoutExchange) {
  const std::string fifo = dir_ + "/stall";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, mkfifo((fifo + ".go").c_str(), 0600));
  const struct {
    const char* label;
    bool noLink;
  } kCases[] = {{"linked aside", false}, {"copied aside", true}};
  for (const auto& c : kCases) {
    Reset();
    int watch = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    Stalls seen;
    std::thread watcher(WatchStalls, watch, fifo, bull_, std::ref(seen));
    std::vector<std::pair<std::string, std::string>> shim = {
        {"KORVA_SHIM_NO_EXCHANGE", "1"},
        {"KORVA_SHIM_STALL_RENAMES", "1,2"},
        {"KORVA_SHIM_STALL_FIFO", fifo}};
    if (c.noLink) shim.push_back({"KORVA_SHIM_NO_LINK", "1"});
    KorvaRun run = RunKorvaProcess(Call(shim));
    // Ends the watcher, and frees it should a stall be left half done.
    ASSERT_EQ(1, write(watch, "E", 1));
    int go = open((fifo + ".go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    watcher.join();
    if (go >= 0) close(go);
    close(watch);

    ASSERT_EQ(0, run.status) << c.label << ": " << run.err;
    ASSERT_EQ(2u, seen.ansi.size()) << c.label;
    // Before the new 7.CBS moves in, and between the two bulletins.
    EXPECT_EQ(kOldAnsi, seen.ansi[0]) << c.label;
    EXPECT_NE(std::string::npos, seen.ansi[1].find("CALLER")) << c.label;
    EXPECT_EQ(kOldPlain, seen.plain[0]) << c.label;
    EXPECT_EQ(kOldPlain, seen.plain[1]) << c.label;
    EXPECT_TRUE(IsNew("7.CBS") && IsNew("7")) << c.label;
    EXPECT_EQ((std::vector<std::string>{"7", "7.CBS"}), ListDir(bull_))
        << c.label << ": the earlier 7.CBS kept aside was left";
    EXPECT_EQ("", run.err) << c.label;
  }
}

// Asks for the call's signal at each stall of the shim on `fifo` (held
// open by `fd`), then lets the rename go on; ends at the byte 'E'.
void SignalAtStalls(int fd, const std::string& fifo, int request, int& sent) {
  char byte;
  while (read(fd, &byte, 1) == 1 && byte != 'E') {
    if (AskForSignal(request)) ++sent;
    int go = open((fifo + ".go").c_str(), O_WRONLY | O_CLOEXEC);
    if (go >= 0) close(go);
  }
}

// A signal that comes while the bulletins move into place waits until they
// are; the earlier 7.CBS that could then not be removed is named before the
// signal ends the run.
TEST_F(ReplaceLeftoversE2e, ALeftoverIsNamedBeforeASignalHeldInTheRenames) {
  const std::string fifo = dir_ + "/stall";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, mkfifo((fifo + ".go").c_str(), 0600));
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> shim;
  } kCases[] = {
      {"exchanged", {{"KORVA_SHIM_STALL_RENAMES", "1"}}},
      {"linked aside",
       {{"KORVA_SHIM_NO_EXCHANGE", "1"}, {"KORVA_SHIM_STALL_RENAMES", "2"}}},
  };
  for (const auto& c : kCases) {
    Reset();
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
    int watch = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    int sent = 0;
    std::thread watcher(SignalAtStalls, watch, fifo, pair[1], std::ref(sent));
    KorvaCall call = Call(c.shim);
    call.env.push_back({"KORVA_SHIM_STALL_FIFO", fifo});
    call.env.push_back({"KORVA_SHIM_FAIL_UNLINKS", "1"});
    call.signalNumber = SIGTERM;
    call.signalRequestFd = pair[0];
    KorvaRun run = RunKorvaProcess(call);
    // Ends the watcher, and frees it should a stall be left half done.
    ASSERT_EQ(1, write(watch, "E", 1));
    int go = open((fifo + ".go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    watcher.join();
    if (go >= 0) close(go);
    close(watch);
    close(pair[0]);
    close(pair[1]);

    ASSERT_FALSE(run.timedOut) << c.label;
    ASSERT_EQ(1, sent) << c.label << ": the run ended first";
    EXPECT_TRUE(run.signaled && run.signal == SIGTERM)
        << c.label << ": status " << run.status;
    EXPECT_TRUE(IsNew("7.CBS") && IsNew("7")) << c.label;
    std::vector<std::string> left = Leftovers();
    ASSERT_EQ(1u, left.size()) << c.label << ": " << run.err;
    EXPECT_EQ(kOldAnsi, ReadFileBytes(left[0])) << c.label;
    EXPECT_NE(std::string::npos,
              run.err.find("korva: the earlier C:\\BULL\\7.CBS (" + bull_ +
                           "/7.CBS) could not be removed and is kept as " +
                           left[0] + ": Input/output error\n"))
        << c.label << ": " << run.err;
  }
}

// A descriptor that answers EAGAIN for ever while poll calls it ready is
// given up after a bounded time, as the write fault of its kind.
TEST_F(ReplaceLeftoversE2e, ReadyButNeverTakingEndsAsAWriteFault) {
  const struct {
    const char* which;
    int status;
    const char* line;
  } kCases[] = {
      {"stdout", 160,
       "korva: runtime error 160 (device write fault) writing standard "
       "output: Resource temporarily unavailable\n"},
      {"files", 101,
       "korva: runtime error 101 (disk write error) writing C:\\BULL\\7"},
  };
  for (const auto& c : kCases) {
    Reset();
    KorvaRun run =
        RunKorvaProcess(Call({{"KORVA_SHIM_EAGAIN_WRITES", c.which}}));
    ASSERT_FALSE(run.timedOut) << c.which;
    EXPECT_EQ(c.status, run.status) << c.which << ": " << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.line))
        << c.which << ": " << run.err;
    EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.which;
    EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.which;
    EXPECT_TRUE(Leftovers().empty()) << c.which;
  }
}

// A pipe for standard error whose buffer is full: non-blocking or not, it
// takes nothing.
int FullPipe(bool nonBlocking, int ends[2]) {
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  // A single byte may still fit where a block does not.
  while (write(ends[1], "x", 1) > 0) {
  }
  if (!nonBlocking) fcntl(ends[1], F_SETFL, 0);
  return ends[1];
}

// A signal meets the run while it waits on its output, with the bulletins'
// temporary files made; none can be removed. The handler names each, and
// where standard error takes nothing it drops the lines instead of waiting.
TEST_F(ReplaceLeftoversE2e, SignalNamesWhatItCannotRemoveAndNeverWaits) {
  // A report longer than the FIFO and the run's own buffer hold.
  WriteUsers(3000);
  const struct {
    const char* label;
    int stderrKind;  // 0 a pipe read by the test, 1 full non-blocking, 2 full
  } kCases[] = {
      {"standard error read", 0},
      {"standard error a full non-blocking pipe", 1},
      {"standard error a full blocking pipe", 2},
  };
  for (const auto& c : kCases) {
    Reset();
    KorvaCall call = Call({{"KORVA_SHIM_FAIL_UNLINKS", "1,2"}});
    call.args = {"7", "/LN:-1"};
    call.signalNumber = SIGTERM;
    int ends[2] = {-1, -1};
    if (c.stderrKind != 0) {
      call.stderrFd = FullPipe(c.stderrKind == 1, ends);
      ASSERT_GE(call.stderrFd, 0) << c.label;
    }
    SignalAtOutput at;
    // Past the screen clear of the start: report lines, so both bulletins'
    // temporary files are made.
    at.after = 100;
    // The watchdog of the call (killed after 30 s) only guards the suite.
    KorvaRun run = RunSignalledAtOutput(call, dir_ + "/out.fifo", at);
    if (ends[0] >= 0) {
      close(ends[0]);
      close(ends[1]);
    }
    ASSERT_TRUE(at.sent) << c.label << ": the run ended before the signal";
    ASSERT_FALSE(run.timedOut) << c.label << ": the handler waited";
    EXPECT_TRUE(run.signaled && run.signal == SIGTERM)
        << c.label << ": status " << run.status;
    std::vector<std::string> left = Leftovers();
    EXPECT_EQ(2u, left.size()) << c.label << ": " << run.err;
    if (c.stderrKind == 0) {
      for (const std::string& path : left) {
        EXPECT_NE(std::string::npos,
                  run.err.find("korva: the temporary file " + path + " (for "))
            << c.label << ": " << path << " not named in " << run.err;
      }
    }
    EXPECT_EQ(kOldAnsi, ReadFileBytes(bull_ + "/7.CBS")) << c.label;
    EXPECT_EQ(kOldPlain, ReadFileBytes(bull_ + "/7")) << c.label;
  }
}

// A bulletin replaced keeps its permission bits, but never a set-user-ID,
// set-group-ID or sticky bit (a bulletin linked to a set-ID file must not
// make another one).
TEST_F(ReplaceLeftoversE2e, SetIdAndStickyBitsAreNotKept) {
  const struct {
    mode_t before, after;
  } kCases[] = {{04755, 0755}, {02775, 0775}, {01644, 0644}, {06640, 0640}};
  for (const auto& c : kCases) {
    Reset();
    for (const char* name : {"/7.CBS", "/7"}) {
      ASSERT_EQ(0, chmod((bull_ + name).c_str(), c.before));
    }
    struct stat info {};
    stat((bull_ + "/7").c_str(), &info);
    if ((info.st_mode & 07777) != c.before) {
      std::cout << std::oct << c.before << ": not kept by this system\n";
      continue;
    }
    KorvaCall call = Call({});
    KorvaRun run = RunKorvaProcess(call);
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* name : {"/7.CBS", "/7"}) {
      stat((bull_ + name).c_str(), &info);
      EXPECT_EQ(c.after, info.st_mode & 07777)
          << name << " was 0" << std::oct << c.before;
    }
  }
}

}  // namespace
