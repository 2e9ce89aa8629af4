// Standard output on a UTF-8 terminal: the bulletin-mode echo shows the box
// characters as UTF-8 glyphs, door mode keeps code page 437 for the caller,
// and KORVA_CHARSET overrides either way. The bulletins never change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/cp437.h"
#include "hostgen.h"
#include "support/korva_process.h"
#include "support/three_users.h"

namespace {

std::string Utf8Form(const std::string& cp437) {
  std::string out;
  for (char ch : cp437) {
    auto code = static_cast<unsigned char>(ch);
    if (code < 128) {
      out += ch;
      continue;
    }
    char glyph[3];
    out.append(glyph, Cp437ToUtf8(code, glyph));
  }
  return out;
}

struct TerminalRun {
  KorvaRun run;
  std::string terminal;  // what reached the terminal
};

// Runs korva with standard output on a raw pseudo-terminal, in a UTF-8
// locale, and collects what the terminal received.
TerminalRun RunOnTerminal(const std::string& dir,
                          const std::vector<std::string>& args,
                          const std::string& charset) {
  int master = -1, slave = -1;
  char name[64];
  EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);

  KorvaCall call;
  call.args = args;
  call.env = {{"GTPATH", dir}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
  if (!charset.empty()) call.env.push_back({"KORVA_CHARSET", charset});
  call.stdoutPath = name;
  TerminalRun result;
  result.run = RunKorvaProcess(call);

  // The report is far smaller than the terminal's buffer; it waits there.
  // With the last descriptor of this side closed, the other side reads all
  // of it and then fails (EIO).
  close(slave);
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  return result;
}

struct TerminalCharset : testing::Test {
  std::string dir = MakeTempDir();

  void SetUp() override {
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("cnf: DD " + dir +
                                 "\n"
                                 "cnf: OF 9\ncnf: OB 0\ncnf: DU 15\ncnf: DV 1\n"
                                 "caller: xxSUE SMITH 1200\n" +
                                 kThreeUsers,
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, dir, error)) << error;
  }
  void TearDown() override { RemoveTree(dir); }
};

TEST_F(TerminalCharset, BulletinEchoIsUtf8UnlessCp437IsAsked) {
  TerminalRun utf8 = RunOnTerminal(dir, {"7"}, "");
  ASSERT_EQ(utf8.run.status, 0) << utf8.run.err;
  std::string bulletin = ReadFileBytes(dir + "/7.CBS");
  ASSERT_NE(bulletin.find('\xC9'), std::string::npos);  // code page 437
  // The echo is the ANSI bulletin, clear-screen code included, as glyphs.
  EXPECT_EQ(utf8.terminal, Utf8Form(bulletin));

  TerminalRun cp437 = RunOnTerminal(dir, {"7"}, "cp437");
  ASSERT_EQ(cp437.run.status, 0) << cp437.run.err;
  EXPECT_EQ(cp437.terminal, ReadFileBytes(dir + "/7.CBS"));
  EXPECT_EQ(ReadFileBytes(dir + "/7.CBS"), bulletin);
}

TEST_F(TerminalCharset, DoorKeepsCodePage437UnlessUtf8IsAsked) {
  TerminalRun door = RunOnTerminal(dir, {"DOOR"}, "");
  ASSERT_EQ(door.run.status, 0) << door.run.err;
  EXPECT_NE(door.terminal.find("\xC9\xCD\xCD"), std::string::npos);
  EXPECT_NE(door.terminal.find("SUE SMITH......."), std::string::npos);

  TerminalRun utf8 = RunOnTerminal(dir, {"DOOR"}, "utf8");
  ASSERT_EQ(utf8.run.status, 0) << utf8.run.err;
  EXPECT_EQ(utf8.terminal, Utf8Form(door.terminal));
}

}  // namespace
