// The console view as a sysop sees it: korva run from a shell in a tmux
// window of 80x25, the window read back and set against the screen capture.
// The view is named (KORVA_CONSOLE=/dev/tty): by default it stays off on the
// terminal that shows the report.

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/cp437.h"
#include "hostgen.h"
#include "support/korva_process.h"

namespace {

constexpr const char* kPrompt = "PROMPT$";

// Output of a shell command line, or nullopt when it fails.
std::optional<std::string> Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, n);
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string TrimEnd(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A row of the capture as the terminal shows it.
std::string Glyphs(const std::string& capture, int row) {
  std::string text;
  for (char ch : ScreenRowText(capture, row)) {
    char glyph[3];
    text.append(glyph, Cp437ToUtf8(static_cast<std::uint8_t>(ch), glyph));
  }
  return TrimEnd(text);
}

TEST(ConsoleView, UsageScreenInTmuxLeavesThePromptBelowIt) {
  if (!Output("command -v tmux >/dev/null")) GTEST_SKIP() << "no tmux";
  std::string dir = MakeTempDir();
  HostDescription host;
  host.configLines = {"CM 1"};
  std::string error;
  ASSERT_TRUE(WriteHostDirectory(host, dir + "/host", error)) << error;
  std::string capturePath = dir + "/screen.bin";

  // A server of its own, so that neither a tmux the tests run in nor a
  // parallel test shares it.
  std::string tmux =
      "tmux -u -f /dev/null -L korva-view-" + std::to_string(getpid()) + " ";
  std::string shell =
      "env -i PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 "
      "KORVA_CONSOLE=/dev/tty GTPATH=" +
      Quoted(dir + "/host") + " KORVA_SCREEN=" + Quoted(capturePath) + " " +
      Quoted(KORVA_BINARY) + "; PS1='" + kPrompt + " ' exec sh -i";
  ASSERT_TRUE(Output(tmux + "new-session -d -x 80 -y 25 " +
                     Quoted("sh -c " + Quoted(shell))))
      << "tmux cannot start";

  // Looked at until the prompt shows, until the window is gone (the shell
  // ended), or until a guard that only a hang reaches.
  constexpr auto kGuard = std::chrono::seconds(30);
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  std::vector<std::string> pane;
  std::string shown;
  bool overdue = false;
  while (true) {
    auto text = Output(tmux + "capture-pane -p");
    if (!text) break;
    shown = *text;
    pane = Lines(shown);
    if (pane.size() > 18 && pane[18].starts_with(kPrompt)) break;
    if ((overdue = std::chrono::steady_clock::now() > deadline)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Output(tmux + "kill-server");
  std::string capture = ReadFileBytes(capturePath);
  RemoveTree(dir);

  ASSERT_FALSE(overdue) << "no prompt on row 19 within 30 s; the window:\n"
                        << shown;
  ASSERT_EQ(25u, pane.size());
  ASSERT_EQ(4129u, capture.size());
  EXPECT_TRUE(pane[0].starts_with("KORVA 2.2 ")) << pane[0];
  EXPECT_EQ("no output bulletin filename specified", pane[2]);
  EXPECT_EQ(static_cast<char>(0xFE), capture[(6 * 80 + 4) * 2]);
  EXPECT_EQ("    \u25A0 bulletin", pane[6].substr(0, 4 + 3 + 9));
  for (int row = 0; row < 18; ++row) {
    EXPECT_EQ(Glyphs(capture, row), TrimEnd(pane[row])) << "row " << row;
  }
  EXPECT_TRUE(pane[18].starts_with(kPrompt)) << pane[18];
  for (int row = 19; row < 25; ++row) {
    EXPECT_EQ("", TrimEnd(pane[row])) << "row " << row;
  }
}

}  // namespace
