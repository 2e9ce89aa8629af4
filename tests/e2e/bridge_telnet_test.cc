// korva-bridge with a stock telnet client (inetutils-telnet) in a tmux
// window, first with the test playing DOSBox's BBS, then in front of
// BBS.COM (tests/dos/bbs.asm) on DOSBox's soft modem: the client goes to
// character mode at once, a hotkey reaches the BBS without Enter and is
// shown once, and Ctrl-C and Ctrl-K stop the door, after which the window
// goes on: Ctrl-C as the byte character mode sends, and as IAC IP with a
// timing mark (DO TM) in line mode, which leaves the client showing
// nothing until the mark is answered.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "hostgen.h"
#include "support/bridge_dos_bbs.h"
#include "support/bridge_harness.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

constexpr const char kTelnet[] = "/usr/bin/inetutils-telnet";
constexpr const char kClear[] = "\x1b[2J\x1b[H";

// The row of `shown` that starts with `start`, blanks at its end cut.
std::string Row(const std::string& shown, const std::string& start) {
  std::size_t at = shown.find(start);
  if (at == std::string::npos) return "";
  std::string row = shown.substr(at, shown.find('\n', at) - at);
  return row.erase(row.find_last_not_of(' ') + 1);
}

struct BridgeTelnet : testing::Test {
  std::string dir;
  Background bridge;
  TmuxWindow window;
  int listener = -1;

  void TearDown() override {
    EndTmuxWindow(window);
    StopBackground(bridge);
    if (listener >= 0) close(listener);
    if (!dir.empty()) RemoveTree(dir);
  }
};

TEST_F(BridgeTelnet, StockClientHotkeyCtrlCAndCtrlK) {
  if (!FileExists(kTelnet)) GTEST_SKIP() << "inetutils-telnet is not installed";
  dir = MakeTempDir();
  std::string drive = dir + "/c", node = drive + "/GT/NODE1";
  HostDescription host;
  std::string error;
  ASSERT_TRUE(
      ParseHostDescription("cnf: CM 1\n"
                           "caller: xxJOHN DOE 1200\n"
                           "user: SYSOP\n"
                           "user: JOHN DOE | calls=12 up=300\n",
                           host, error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, node, error)) << error;
  int dosboxPort = 0;
  listener = ListenOnLoopback(dosboxPort);
  int port = StartBridge(
      bridge,
      {"--listen", "127.0.0.1:0", "--dosbox",
       "127.0.0.1:" + std::to_string(dosboxPort), "--node", node, "--gtpath",
       "C:\\GT\\NODE1", "--korva", KORVA_HELD_DOOR},
      {{"KORVA_DRIVE_C", drive}, {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY}});
  ASSERT_NE(0, port) << bridge.err;
  // HOME without a .telnetrc: the client as it comes.
  ASSERT_TRUE(StartTmuxWindow(
      window, "env -i PATH=/usr/bin:/bin TERM=screen HOME=" + dir + " " +
                  kTelnet + " 127.0.0.1 " + std::to_string(port)))
      << "tmux cannot start";
  int dosbox = AcceptWithin(listener);
  ASSERT_GE(dosbox, 0);

  // A hotkey, no Enter: it reaches the BBS alone, and the window shows it
  // once, as the BBS echoes it.
  std::string shown, atBbs;
  SendAll(dosbox, "Press a key: ");
  ASSERT_TRUE(WaitForWindow(window, "Press a key:", shown)) << shown;
  PressKey(window, "q");
  ASSERT_TRUE(ReadUntil(dosbox, atBbs, "q")) << atBbs;
  EXPECT_EQ("q", atBbs);
  SendAll(dosbox, "q\r\nMenu\r\n");
  ASSERT_TRUE(WaitForWindow(window, "Menu", shown)) << shown;
  EXPECT_EQ("Press a key: q", Row(shown, "Press a key:")) << shown;

  static const struct {
    const char* label;
    const char* key;
    bool lineMode;  // the client is switched to line mode first
  } kDoors[] = {
      {"Ctrl-C in character mode", "C-c", false},
      {"Ctrl-K", "C-k", false},
      {"Ctrl-C in line mode: IAC IP, IAC DO TM", "C-c", true},
  };
  int round = 0;
  for (const auto& door : kDoors) {
    SCOPED_TRACE(door.label);
    std::string stage = "Stage " + std::to_string(++round);
    if (door.lineMode) {
      PressKey(window, "C-]");
      ASSERT_TRUE(WaitForWindow(window, "telnet>", shown)) << shown;
      PressKey(window, "mode line", true);
      PressKey(window, "Enter");
    }
    // Shown once the client is back from its prompt, in the mode asked.
    SendAll(dosbox, kClear + stage + "\r\n");
    ASSERT_TRUE(WaitForWindow(window, stage, shown)) << shown;
    std::size_t seen = bridge.err.size();
    WriteBytes(node + "/KORVA.REQ", "door\r\n");
    ASSERT_TRUE(WaitForWindow(window, "DOOR READY", shown)) << shown;
    PressKey(window, door.key);
    // The door holds korva until a byte comes: its end shows that the key
    // reached it as one.
    ASSERT_TRUE(ReadLogUntil(bridge, ", korva exit status 0, ", seen))
        << bridge.err;
    if (!door.lineMode) {
      // korva's mark of a report stopped by the caller; in line mode the
      // client drops what comes before the timing mark's answer.
      ASSERT_TRUE(WaitForWindow(window, "^K", shown)) << shown;
    }
    SendAll(dosbox, "Back at the BBS after " + stage + "\r\n");
    EXPECT_TRUE(WaitForWindow(window, "Back at the BBS after " + stage, shown))
        << shown;
  }
  // Nothing of the client's telnet, nor the door's keys, reached the BBS:
  // the next line it gets comes right after the hotkey (in BINARY, the
  // client sends Enter in line mode as LF).
  PressKey(window, "z", true);
  PressKey(window, "Enter");
  EXPECT_TRUE(ReadUntil(dosbox, atBbs, "z\n"));
  EXPECT_EQ("qz\n", atBbs);

  EndTmuxWindow(window);
  close(dosbox);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
}

// The last row of `shown` that is not blank, without blanks around it
// (line mode leaves the cursor where the echo of Enter put it).
std::string LastRow(const std::string& shown) {
  std::string rows = shown;
  rows.erase(rows.find_last_not_of(" \n") + 1);
  std::string row = rows.substr(rows.rfind('\n') + 1);
  return row.erase(0, row.find_first_not_of(' '));
}

// `shown` from the last `start` on, blank rows and blanks at the end cut.
std::string Tail(const std::string& shown, const std::string& start) {
  std::size_t at = shown.rfind(start);
  if (at == std::string::npos) return "";
  std::string tail = shown.substr(at);
  tail.erase(tail.find_last_not_of(" \n") + 1);
  std::string cut;
  for (std::size_t end, from = 0; from <= tail.size(); from = end + 1) {
    end = std::min(tail.find('\n', from), tail.size());
    std::string row = tail.substr(from, end - from);
    row.erase(row.find_last_not_of(' ') + 1);
    cut += (cut.empty() ? "" : "\n") + row;
  }
  return cut;
}

// Looks at the window until its last row is `row`; false after the guard.
bool WaitForLastRow(const TmuxWindow& window, const std::string& row,
                    std::string& shown) {
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (LastRow(shown = ShowWindow(window)) != row) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no last row \"" << row << "\" within the guard";
      return false;
    }
    usleep(20000);
  }
  return true;
}

constexpr const char kMenu[] = "Menu: D door, G goodbye";

// The BBS as a batch loop: BBS.COM ends with errorlevel 1 for the door.
TEST_F(BridgeTelnet, StockClientOnTheDosBbs) {
  if (!FileExists(kTelnet)) GTEST_SKIP() << "inetutils-telnet is not installed";
  if (!FileExists(kDosbox))
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
#ifndef KORVA_DOS_BBS
  GTEST_SKIP() << "nasm was not found when the tests were built, so "
                  "there is no BBS.COM (apt-get install nasm)";
#else
  dir = MakeTempDir();
  std::string drive = dir + "/c", node = drive + "/GT/NODE1";
  HostDescription host;
  std::string error;
  ASSERT_TRUE(
      ParseHostDescription("cnf: CM 1\n"
                           "caller: xxANN SMITH 2400\n"
                           "user: SYSOP\n"
                           "user: ANN SMITH | calls=12 up=300\n",
                           host, error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, node, error)) << error;
  InstallDosBbs(drive);
  ReservedPort serial = ReservePort();
  Background dosbox = StartDosBbs(dir, drive, serial.port);
  int port = StartBridge(
      bridge,
      {"--listen", "127.0.0.1:0", "--dosbox",
       "127.0.0.1:" + std::to_string(serial.port), "--node", node, "--gtpath",
       "C:\\GT\\NODE1", "--korva", KORVA_HELD_DOOR},
      {{"KORVA_DRIVE_C", drive}, {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY}});
  ASSERT_NE(0, port) << bridge.err;
  ASSERT_TRUE(WaitForFileText(drive, "BBS.LOG", "MODEM OK\r\nMODEM OK\r\n"));
  ASSERT_TRUE(StartTmuxWindow(
      window, "env -i PATH=/usr/bin:/bin TERM=screen HOME=" + dir + " " +
                  kTelnet + " 127.0.0.1 " + std::to_string(port)))
      << "tmux cannot start";
  std::string shown;
  ASSERT_TRUE(WaitForLastRow(window, kMenu, shown)) << shown;

  static const struct {
    const char* label;
    const char* key;
    bool lineMode;  // the client is switched to line mode first
  } kDoors[] = {
      {"Ctrl-C in character mode", "C-c", false},
      {"Ctrl-K", "C-k", false},
      {"Ctrl-C in line mode: IAC IP, IAC DO TM", "C-c", true},
  };
  std::size_t logFrom = 0;
  for (const auto& door : kDoors) {
    SCOPED_TRACE(door.label);
    if (door.lineMode) {
      PressKey(window, "C-]");
      ASSERT_TRUE(WaitForWindow(window, "telnet>", shown)) << shown;
      PressKey(window, "mode line", true);
      PressKey(window, "Enter");
    }
    std::size_t seen = bridge.err.size();
    // The hotkey: in character mode it goes alone, and nothing shows it
    // (the BBS does not echo it); in line mode it goes with Enter.
    PressKey(window, "d", true);
    if (door.lineMode) PressKey(window, "Enter");
    ASSERT_TRUE(WaitForLastRow(window, "DOOR READY", shown)) << shown;
    if (!door.lineMode) {
      EXPECT_EQ(std::string(kMenu) + "\nDOOR READY", Tail(shown, kMenu))
          << shown;
    }
    PressKey(window, door.key);
    // The door holds korva until a byte comes: its end shows that the key
    // reached it as one.
    ASSERT_TRUE(ReadLogUntil(bridge, ", korva exit status 0, ", seen))
        << bridge.err;
    // BBS.COM is back, with the carrier up, and shows its menu.
    ASSERT_TRUE(WaitForFileText(drive, "BBS.LOG", "BACK DCD 1\r\n", logFrom))
        << ReadFileBytes(drive + "/BBS.LOG");
    logFrom = ReadFileBytes(drive + "/BBS.LOG").find("BACK DCD 1", logFrom) + 1;
    EXPECT_TRUE(WaitForLastRow(window, kMenu, shown)) << shown;
  }
  PressKey(window, "g", true);
  PressKey(window, "Enter");
  EXPECT_TRUE(
      WaitForWindow(window, "Connection closed by foreign host.", shown))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("Goodbye from the test BBS"))
      << shown;
  EXPECT_TRUE(ReadLogUntil(bridge, ", 3 door runs\n")) << bridge.err;

  EndTmuxWindow(window);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  StopBackground(dosbox);
  ReleasePort(serial);
  // The BBS got its hotkeys and Enter's LF in line mode, and nothing else:
  // no telnet byte, no Ctrl-C or Ctrl-K meant for the door.
  std::string log = ReadFileBytes(drive + "/BBS.LOG");
  std::string keys;
  for (std::size_t at = 0; (at = log.find("KEY ", at)) != std::string::npos;
       at += 4)
    keys += log.substr(at + 4, 2) + " ";
  // (Enter's LF after G may come too late to be read.)
  EXPECT_TRUE(keys == "64 64 64 0A 67 " || keys == "64 64 64 0A 67 0A ") << log;
#endif
}

}  // namespace
