// korva-bridge for callers of today: on --listen-utf8 the call reaches a
// UTF-8 terminal (xterm.js, headless) cell for cell as korva DOOR's report
// shows on a PC screen, and the caller's keys reach the BBS in code page
// 437; the per-address limits turn connections away before they take the
// node. The test stands in for DOSBox.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "hostgen.h"
#include "support/bridge_harness.h"
#include "support/korva_process.h"

namespace {

constexpr int kColumns = 80, kRows = 25;

struct BridgeUtf8 : testing::Test, FakeNode {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeFakeNode(
        *this,
        std::string(kFakeNodeHost) + "user: ANNA | calls=40 up=12 down=900\n",
        error))
        << error;
  }
  void TearDown() override { EndFakeNode(*this); }

  // The bridge in front of the test's own listening socket as DOSBox, with
  // korva itself as the door.
  int Start(const std::vector<std::string>& more) {
    return StartFakeNodeBridge(*this, KORVA_BINARY, more);
  }

  // The port of the UTF-8 callers, from the ready line.
  int Utf8Port() {
    static const char kMarker[] = "UTF-8 callers on 127.0.0.1:";
    if (!ReadLogUntil(bridge, kMarker)) return 0;
    std::size_t at = bridge.err.find(kMarker) + sizeof kMarker - 1;
    if (!ReadLogUntil(bridge, "\n", at)) return 0;
    return std::atoi(bridge.err.c_str() + at);
  }

  // What korva DOOR writes on its own, the PC screen's bytes.
  std::string DoorAlone() {
    KorvaRun run = RunDoorDirectly(drive);
    EXPECT_EQ(0, run.status) << run.err;
    return run.out;
  }
};

const char kTerminalScript[] = KORVA_SOURCE_DIR "/tests/xterm/screen.js";

// Why the terminal cannot be had here, or empty.
std::string NoTerminal() {
  if (std::system("node --version >/dev/null 2>&1") != 0)
    return "node is not installed";
  if (!FileExists(KORVA_SOURCE_DIR
                  "/tests/xterm/node_modules/@xterm/headless/package.json"))
    return "@xterm/headless is not installed (npm ci --prefix tests/xterm)";
  return "";
}

// The screen after `bytes`, each row its cells' code points.
std::vector<std::vector<char32_t>> Screen(const std::string& bytes,
                                          const char* mode) {
  KorvaCall call;
  call.program = "/usr/bin/env";
  call.args = {"node", kTerminalScript, std::to_string(kColumns),
               std::to_string(kRows), mode};
  call.stdinBytes = bytes;
  KorvaRun run = RunKorvaProcess(call);
  EXPECT_EQ(0, run.status) << run.err;
  std::vector<std::vector<char32_t>> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream cells(line);
    std::vector<char32_t> row;
    for (std::string cell; cells >> cell;)
      row.push_back(static_cast<char32_t>(std::stoul(cell, nullptr, 16)));
    rows.push_back(row);
  }
  return rows;
}

TEST_F(BridgeUtf8, TheReportOnAUtf8TerminalIsThePcScreen) {
  if (std::string why = NoTerminal(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_NE(0, Start({"--listen-utf8", "127.0.0.1:0"})) << bridge.err;
  int port = Utf8Port();
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, kTelnetOffers));
  // The BBS's own boxes arrive as UTF-8, and the caller's keys leave as
  // code page 437, one '?' for what it has no byte for.
  const std::string menu = "\xc9\xcd\xbb Menu\r\n";
  SendAll(dosbox, menu);
  got.clear();
  ASSERT_TRUE(ReadUntil(caller, got, "Menu\r\n"));
  EXPECT_EQ("\u2554\u2550\u2557 Menu\r\n", got);
  SendAll(caller, "\u00e9\u2550\u20ac");
  SendAll(caller, "\xe2\x95");  // a character cut across two sends
  SendAll(caller, "\x91!");
  std::string keys;
  ASSERT_TRUE(ReadUntil(dosbox, keys, "!"));
  EXPECT_EQ("\x82\xcd?\xba!", keys);

  WriteBytes(node + "/KORVA.REQ", "door\r\n");
  ASSERT_TRUE(ReadLogUntil(bridge, "door run: ")) << bridge.err;
  // The caller's screen: the BBS's menu, then the door.
  SendAll(dosbox, "BACK");
  ASSERT_TRUE(ReadUntil(caller, got, "BACK"));
  got.resize(got.size() - 4);
  close(caller);
  close(dosbox);

  std::vector<std::vector<char32_t>> pc = Screen(menu + DoorAlone(), "cp437");
  std::vector<std::vector<char32_t>> utf8 = Screen(got, "utf8");
  ASSERT_EQ(std::size_t(kRows), pc.size());
  ASSERT_EQ(std::size_t(kRows), utf8.size());
  // The frame from the top-left corner: a corner, a double line along the
  // top and down the side.
  EXPECT_EQ(U'\u2554', utf8[0][0]);
  EXPECT_EQ(U'\u2550', utf8[0][1]);
  EXPECT_EQ(U'\u2551', utf8[1][0]);
  int boxCells = 0;
  for (int y = 0; y < kRows; ++y) {
    ASSERT_EQ(std::size_t(kColumns), pc[y].size()) << "row " << y;
    ASSERT_EQ(std::size_t(kColumns), utf8[y].size()) << "row " << y;
    for (int x = 0; x < kColumns; ++x) {
      char32_t want = pc[y][x];
      // The PC screen's bytes 128 to 255, by the code page's glyphs.
      if (want >= 0xE080 && want <= 0xE0FF)
        want = Cp437Glyph(static_cast<std::uint8_t>(want - 0xE000));
      boxCells += want == U'\u2550' || want == U'\u2551';
      // The first cell that differs says enough.
      ASSERT_EQ(static_cast<unsigned>(want), static_cast<unsigned>(utf8[y][x]))
          << "row " << y << ", column " << x;
    }
  }
  EXPECT_GT(boxCells, 100);
}

// What the bridge says to a connection it turns away, up to its close.
std::string Refusal(int host, int port) {
  int fd = ConnectFrom(host, port);
  std::string got;
  if (fd < 0) return "refused";
  if (!ReadToEnd(fd, got)) got += " (no end)";
  close(fd);
  return got;
}

TEST_F(BridgeUtf8, LimitsPerAddressTurnAwayBeforeTheNode) {
  int port = Start(
      {"--raw", "--calls-per-address", "1", "--connects-per-minute", "3"});
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectFrom(1, port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  SendAll(dosbox, "CONNECT\r\n");
  std::string connect;
  ASSERT_TRUE(ReadUntil(caller, connect, "\n"));
  static const char kOverCalls[] =
      "Too many calls from your address at once; please call again later.\r\n";
  static const char kOverRate[] =
      "Too many calls from your address; please wait a minute.\r\n";
  static const char kBusy[] = "This node is busy; please call again later.\r\n";
  static const struct {
    int host;
    const char* want;
  } kCases[] = {
      // 127.0.0.1 holds its one call: its next connections are over it,
      // and from its fourth in the minute over the rate.
      {1, kOverCalls},
      {1, kOverCalls},
      {1, kOverRate},
      {1, kOverRate},
      // Another address passes the limits and finds the node busy.
      {2, kBusy},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.want, Refusal(c.host, port)) << "from 127.0.0." << c.host;
  // Still in the call: DOSBox has it.
  SendAll(caller, "k");
  std::string key;
  ASSERT_TRUE(ReadUntil(dosbox, key, "k"));
  close(caller);
  ASSERT_TRUE(ReadLogUntil(bridge, ", 0 door runs\n")) << bridge.err;
  close(dosbox);
  StopBackground(bridge);
  // Counted, not a line each: the first at once, the rest at the end.
  const std::string told = "turned away by the per-address limits so far: ";
  EXPECT_NE(std::string::npos,
            bridge.err.find(told + "1 over --calls-per-address, 0 over "
                                   "--connects-per-minute\n"))
      << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find(told + "2 over --calls-per-address, 2 over "
                                   "--connects-per-minute\n"))
      << bridge.err;
  std::size_t lines = 0;
  for (std::size_t at = 0;
       (at = bridge.err.find(told, at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(2u, lines) << bridge.err;
  EXPECT_NE(std::string::npos, bridge.err.find("korva-bridge: call: node 1 (" +
                                               node + "), caller 127.0.0.1:"))
      << bridge.err;
}

}  // namespace
