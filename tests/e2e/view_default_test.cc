// The console view's default as a sysop meets it: korva started from a
// shell whose terminal is a pseudo-terminal, that terminal read back from
// its other end. The view never draws over the report, and a fatal error
// reaches standard error wherever the view does not show it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

struct TerminalRun {
  KorvaRun run;
  std::string terminal;  // everything the terminal received
};

enum class Stream { kTerminal, kDevNull, kPipe };

// Runs korva with the pseudo-terminal as its controlling terminal, standard
// output and standard error where asked, and KORVA_CONSOLE unset. The
// terminal is read while the run goes on, and to its end: a read fails once
// no one holds the terminal open any more.
TerminalRun RunFromShell(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, Stream out,
    Stream err) {
  int master = -1, slave = -1;
  char name[256];
  EXPECT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);

  TerminalRun result;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.terminal.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  });
  KorvaCall call;
  call.args = args;
  call.env = env;
  call.consoleDefault = true;
  call.controllingTerminal = name;
  call.stdoutPath = out == Stream::kTerminal ? name : "/dev/null";
  if (err == Stream::kTerminal) call.stderrPath = name;
  result.run = RunKorvaProcess(call);
  close(slave);
  reader.join();
  close(master);
  return result;
}

// The screen the view's drawings leave, cell by cell: what each cell was
// last drawn as.
std::map<int, std::string> DrawnCells(const std::string& terminal) {
  static const std::regex kDrawing(
      "\x1b"
      "7\x1b\\[([0-9]+);([0-9]+)H\x1b\\[0;(?:1;)?3[0-7];4[0-7]m([^\x1b]*)"
      "\x1b\\[0m\x1b"
      "8");
  std::map<int, std::string> cells;
  for (std::sregex_iterator it(terminal.begin(), terminal.end(), kDrawing), end;
       it != end; ++it) {
    int row = std::stoi((*it)[1]) - 1;
    int column = std::stoi((*it)[2]) - 1;
    cells[row * 80 + column] = (*it)[3];
  }
  return cells;
}

struct ViewDefault : testing::Test {
  std::string dir = MakeTempDir();
  std::vector<std::pair<std::string, std::string>> env;

  void SetUp() override {
    HostDescription host;
    std::string error;
    // The second user is passed over (rank 0) with control codes in the
    // name, so that the status display holds them.
    ASSERT_TRUE(
        ParseHostDescription("cnf: DD " + dir +
                                 "\n"
                                 "caller: xxJOHN DOE 1200\n"
                                 "user: SYSOP\n"
                                 "user: JOHN DOE | calls=12 up=300\n"
                                 "user: X | rank=0 raw=1B01077F4E414D45\n"
                                 "user: SUE SMITH | calls=40 down=5\n",
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
    env = {{"GTPATH", dir}, {"LANG", "C.UTF-8"}, {"KORVA_CHARSET", "cp437"}};
  }
  void TearDown() override { RemoveTree(dir); }
};

TEST_F(ViewDefault, ReportOnTheTerminalDrawsNoView) {
  TerminalRun run = RunFromShell({"7"}, env, Stream::kTerminal, Stream::kPipe);
  ASSERT_EQ(0, run.run.status) << run.run.err;
  EXPECT_EQ("", run.run.err);
  // The terminal shows the report alone, the echo of the ANSI bulletin.
  EXPECT_EQ(ReadFileBytes(dir + "/7.CBS"), run.terminal);
}

// With the report elsewhere the terminal shows the status display, in code
// page 437 bytes: each cell one byte, its own, "?" for a control code.
TEST_F(ViewDefault, ReportElsewhereShowsTheStatusDisplayInCodePage437) {
  TerminalRun run = RunFromShell({"7"}, env, Stream::kDevNull, Stream::kPipe);
  ASSERT_EQ(0, run.run.status) << run.run.err;
  EXPECT_EQ("", run.run.err);
  std::map<int, std::string> cells = DrawnCells(run.terminal);
  ASSERT_FALSE(cells.empty()) << run.terminal;
  const std::string& capture = run.run.screen;
  ASSERT_GE(capture.size(), 4000u);
  for (const auto& [cell, glyph] : cells) {
    auto byte = static_cast<unsigned char>(capture[cell * 2]);
    std::string want(1, static_cast<char>(byte));
    if (byte < 32 || byte == 127) want = "?";
    ASSERT_EQ(want, glyph) << "cell " << cell;
  }
  // The passed-over name: "passing...  " and ESC, 1, 7, 127, NAME.
  EXPECT_EQ("?", cells[5 * 80 + 12]);
  EXPECT_EQ("?", cells[5 * 80 + 15]);
  EXPECT_EQ("N", cells[5 * 80 + 16]);
}

// A door run started from the sysop's shell shows its caller nothing of
// the local screen, and the sysop's terminal gets no view either.
TEST_F(ViewDefault, DoorRunDrawsNoView) {
  TerminalRun run =
      RunFromShell({"DOOR"}, env, Stream::kDevNull, Stream::kPipe);
  ASSERT_EQ(0, run.run.status) << run.run.err;
  EXPECT_EQ("", run.terminal);
}

// "korva" with no bulletin fails; its line goes to standard error whenever
// standard error is not the terminal the view draws the error screen on.
TEST_F(ViewDefault, FatalLineReachesStandardErrorOffTheView) {
  const std::string line = "korva: no output bulletin filename specified\n";
  const struct {
    const char* label;
    Stream out, err;
    bool view;
    bool lineOnStderr;
  } kCases[] = {
      {"korva 2>file", Stream::kTerminal, Stream::kPipe, false, true},
      {"korva >/dev/null 2>file", Stream::kDevNull, Stream::kPipe, true, true},
      {"korva >/dev/null", Stream::kDevNull, Stream::kTerminal, true, false},
  };
  for (const auto& c : kCases) {
    TerminalRun run = RunFromShell({}, env, c.out, c.err);
    EXPECT_EQ(1, run.run.status) << c.label;
    EXPECT_EQ(c.lineOnStderr ? line : "", run.run.err) << c.label;
    EXPECT_EQ(c.view, !DrawnCells(run.terminal).empty()) << c.label;
    EXPECT_EQ(std::string::npos, run.terminal.find("korva: ")) << c.label;
  }
}

// "korva" on a terminal, standard error there too: no view, and the line
// comes after the cursor moves below where the error screen would be, so
// that the shell's prompt follows the line instead of standing above it.
TEST_F(ViewDefault, FatalLineOnTheTerminalComesBeforeThePrompt) {
  TerminalRun run = RunFromShell({}, env, Stream::kTerminal, Stream::kTerminal);
  EXPECT_EQ(1, run.run.status);
  EXPECT_EQ("\x1b[2J\x1b[19Hkorva: no output bulletin filename specified\n",
            run.terminal);
}

}  // namespace
