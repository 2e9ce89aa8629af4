// A door run watching its caller's line: a pseudo-terminal named by
// KORVA_COM1 or handed over on standard input, or a pipe on standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hostgen.h"
#include "support/korva_process.h"
#include "support/three_users.h"

namespace {

// What a door run that the caller aborts at its first check writes.
constexpr const char kAborted[] = "\x1b[2J^K\r\n";

struct DoorHost : testing::Test {
  std::string dir;

  void SetUp() override {
    dir = MakeTempDir();
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("cnf: CM 1\n"
                             "caller: xxJOHN DOE 1200 NOANSI\n" +
                                 std::string(kThreeUsers),
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  }
  void TearDown() override { RemoveTree(dir); }

  KorvaRun Door(const std::string& com1, int stdinFd) {
    KorvaCall call;
    call.args = {"DOOR"};
    call.env = {{"GTPATH", dir}, {"KORVA_COM1", com1}};
    call.stdinFd = stdinFd;
    return RunKorvaProcess(call);
  }
};

void ExpectOutcome(const KorvaRun& run, bool aborted, const char* label) {
  EXPECT_EQ(0, run.status) << label << "\n" << run.err;
  if (aborted) {
    EXPECT_EQ(kAborted, run.out) << label;
  } else {
    EXPECT_EQ(std::string::npos, run.out.find("^K")) << label;
    EXPECT_NE(std::string::npos, run.out.find("SUE SMITH")) << label;
  }
}

void ExpectSameSettings(const termios& want, const termios& got,
                        const char* label) {
  EXPECT_EQ(want.c_iflag, got.c_iflag) << label;
  EXPECT_EQ(want.c_oflag, got.c_oflag) << label;
  EXPECT_EQ(want.c_lflag, got.c_lflag) << label;
  EXPECT_EQ(0, std::memcmp(want.c_cc, got.c_cc, sizeof want.c_cc)) << label;
}

// Bytes the caller typed before the run, into a line left cooked. The cooked
// line would swallow a bare Ctrl-C as a signal key before the run can make
// it raw, so that one is typed after Ctrl-V, which takes it literally.
const struct {
  const char* label;
  const char* typed;
  bool aborted;
} kTyped[] = {
    {"Ctrl-C", "\x16\x03", true},
    {"Ctrl-K alone", "\x0b", true},
    {"another byte", "x", false},
    {"nothing", "", false},
};

TEST_F(DoorHost, CallerOnPseudoTerminal) {
  for (bool onStdin : {false, true}) {
    for (const auto& c : kTyped) {
      int master = -1, slave = -1;
      char name[256];
      ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
      termios before{};
      ASSERT_EQ(0, tcgetattr(slave, &before));
      std::size_t length = std::strlen(c.typed);
      ASSERT_EQ(static_cast<ssize_t>(length), write(master, c.typed, length));
      if (length > 0) {
        // The echo tells that the line has taken the bytes in.
        pollfd echo = {master, POLLIN, 0};
        ASSERT_EQ(1, poll(&echo, 1, 30000))
            << c.label << ": no echo of the typed bytes within 30 s";
        char drained[64];
        ASSERT_GT(read(master, drained, sizeof drained), 0);
      }
      std::string label = std::string(c.label) + (onStdin ? " on stdin" : "");
      KorvaRun run = onStdin ? Door("-", slave) : Door(name, -1);
      ExpectOutcome(run, c.aborted, label.c_str());
      termios after{};
      ASSERT_EQ(0, tcgetattr(slave, &after));
      ExpectSameSettings(before, after, label.c_str());
      close(master);
      close(slave);
    }
  }
}

TEST_F(DoorHost, HungUpPseudoTerminalHasNoCarrier) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  ASSERT_EQ(1, write(master, "\x0b", 1));
  close(master);
  ExpectOutcome(Door(name, -1), false, "by name");
  ExpectOutcome(Door("-", slave), false, "on stdin");
  close(slave);
}

TEST_F(DoorHost, CallerOnPipe) {
  static const struct {
    const char* label;
    std::string bytes;
    bool writerStays;
    bool aborted;
  } kCases[] = {
      {"Ctrl-C", "\x03", false, true},
      {"Ctrl-K", "\x0b", false, true},
      {"Ctrl-K after another byte", "x\x0b", false, true},
      {"another byte", "x", false, false},
      {"at its end", "", false, false},
      {"quiet", "", true, false},
  };
  for (const auto& c : kCases) {
    int line[2];
    ASSERT_EQ(0, pipe2(line, O_CLOEXEC));
    ASSERT_EQ(static_cast<ssize_t>(c.bytes.size()),
              write(line[1], c.bytes.data(), c.bytes.size()));
    if (!c.writerStays) close(line[1]);
    ExpectOutcome(Door("-", line[0]), c.aborted, c.label);
    if (c.writerStays) close(line[1]);
    close(line[0]);
  }
}

}  // namespace
