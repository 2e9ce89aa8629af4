// korva-bridge in front of a DOS BBS in DOSBox, headless: BBS.COM
// (tests/dos/bbs.asm) on COM1 behind DOSBox's soft modem greets the caller,
// runs the door through the shipped KORVA.BAT with a switch when the caller
// presses D, and says goodbye on G. The test caller, over TCP on loopback,
// sees the greeting, then exactly the bytes korva DOOR sends for that node,
// then the menu and the goodbye.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hostgen.h"
#include "support/bridge_dos_bbs.h"
#include "support/bridge_harness.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

constexpr const char kGreeting[] =
    "Welcome to the test BBS\r\nMenu: D door, G goodbye\r\n";
constexpr const char kMenu[] = "Menu: D door, G goodbye\r\n";
constexpr const char kGoodbye[] = "Goodbye from the test BBS\r\n";
constexpr const char kReady[] = "DOOR READY\r\n";
constexpr const char kBusy[] =
    "This node is busy; please call again later.\r\n";
constexpr const char kNoDoor[] =
    "\r\nThe door cannot be opened now; back to the BBS.\r\n";

// The BBS as a batch loop: BBS.COM ends with errorlevel 1 for the door.
#ifdef KORVA_DOS_BBS
constexpr const char kBbsCom[] = KORVA_DOS_BBS;
#else
constexpr const char kBbsCom[] = "";
#endif

// Telnet's byte 255 doubled, as the bridge sends door bytes to a telnet
// caller.
std::string Doubled(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    out += ch;
    if (ch == '\xff') out += ch;
  }
  return out;
}

struct BridgeDosbox : testing::Test {
  std::string dir, drive, node;
  Background dosbox, bridge;
  ReservedPort serial;

  void SetUp() override {
    if (!FileExists(kDosbox))
      GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
    dir = MakeTempDir();
    drive = dir + "/c";
    node = drive + "/GT/NODE1";
    // The caller's name holds byte 255, which telnet must double.
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("cnf: CM 2\n"
                             "caller: xxB\xff"
                             "B SMITH 2400\n"
                             "user: SYSOP\n"
                             "user: B\xff"
                             "B SMITH | calls=12 up=300\n"
                             "user: SUE SMITH | calls=40 down=5\n",
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, node, error)) << error;
    InstallDosBbs(drive, "/NT");
  }

  void TearDown() override {
    StopBackground(dosbox);
    StopBackground(bridge);
    ReleasePort(serial);
    if (!dir.empty()) RemoveTree(dir);
  }

  // DOSBox with the BBS on COM1 behind its modem, and the bridge in front;
  // returns the bridge's port once the BBS has set up its modem.
  int StartNode(const std::string& korva, bool raw) {
    RemoveTree(drive + "/BBS.LOG");
    serial = ReservePort();
    dosbox = StartDosBbs(dir, drive, serial.port);
    std::vector<std::string> args = {
        "--listen", "127.0.0.1:0",
        "--dosbox", "127.0.0.1:" + std::to_string(serial.port),
        "--node",   node,
        "--gtpath", "C:\\GT\\NODE1",
        "--korva",  korva};
    if (raw) args.push_back("--raw");
    int port = StartBridge(bridge, args,
                           {{"KORVA_DRIVE_C", drive},
                            {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY},
                            {"KORVA_HELD_DOOR_PIDFILE", dir + "/door.pid"}});
    EXPECT_TRUE(WaitForFileText(drive, "BBS.LOG", "MODEM OK\r\nMODEM OK\r\n"));
    return port;
  }

  // What korva DOOR sends for this node, run directly on a line that holds
  // `input`, what the caller typed, and stays open as the bridge's does.
  std::string DoorBytes(const std::string& input) {
    KorvaRun run = RunDoorDirectly(drive, {"/NT"}, input);
    EXPECT_EQ(0, run.status) << run.err;
    return run.out;
  }
};

// The tests that run BBS.COM skip without it.
#define SKIP_WITHOUT_BBS()                                            \
  if (*kBbsCom == '\0')                                               \
  GTEST_SKIP() << "nasm was not found when the tests were built, so " \
                  "there is no BBS.COM (apt-get install nasm)"

// A caller who has been greeted and pressed D for the door.
int CallAndPickDoor(int port, std::string& got) {
  int caller = ConnectToLoopback(port);
  EXPECT_GE(caller, 0);
  EXPECT_TRUE(ReadUntil(caller, got, kGreeting));
  SendAll(caller, "D");
  return caller;
}

TEST_F(BridgeDosbox, RawAndTelnetCallersGetTheDoorsBytes) {
  SKIP_WITHOUT_BBS();
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "telnet");
    int port = StartNode(KORVA_BINARY, raw);
    ASSERT_NE(0, port) << bridge.err;
    std::string door = DoorBytes("");
    ASSERT_NE(std::string::npos, door.find("B\xff"
                                           "B SMITH"));
    int caller = ConnectToLoopback(port);
    ASSERT_GE(caller, 0);
    std::string got;
    ASSERT_TRUE(ReadUntil(caller, got, kGreeting)) << got << bridge.err;
    if (raw) {
      // A second caller while the first is on: told, and closed.
      int second = ConnectToLoopback(port);
      std::string turnedAway;
      EXPECT_TRUE(ReadToEnd(second, turnedAway));
      close(second);
      EXPECT_EQ(kBusy, turnedAway);
    }
    SendAll(caller, "D");
    std::string want = (raw ? "" : kTelnetOffers) + kGreeting +
                       (raw ? door : Doubled(door)) + kMenu;
    EXPECT_TRUE(ReadUntil(caller, got, want)) << bridge.err;
    // The BBS hangs up after its goodbye.
    SendAll(caller, "G");
    std::string rest;
    EXPECT_TRUE(ReadToEnd(caller, rest));
    close(caller);
    want += kGoodbye;
    EXPECT_TRUE(want == got + rest)
        << "want " << want.size() << " bytes, got " << (got + rest).size();
    EXPECT_EQ(0, StopBackground(bridge));
    StopBackground(dosbox);
    EXPECT_NE(std::string::npos,
              bridge.err.find("korva-bridge: door run: node 1 (" + node +
                              "), caller 127.0.0.1:"))
        << bridge.err;
    EXPECT_NE(std::string::npos, bridge.err.find(", korva exit status 0, "))
        << bridge.err;
    if (raw) {
      EXPECT_NE(std::string::npos, bridge.err.find(" turned away: node busy"))
          << bridge.err;
    }
    EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
    ReleasePort(serial);
  }
}

TEST_F(BridgeDosbox, CtrlKEndsKorvaAndTheBbsGoesOn) {
  SKIP_WITHOUT_BBS();
  int port = StartNode(KORVA_HELD_DOOR, false);
  ASSERT_NE(0, port) << bridge.err;
  std::string got;
  int caller = CallAndPickDoor(port, got);
  ASSERT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  // The terminal's telnet chatter is taken out: korva sees only Ctrl-K.
  SendAll(caller, std::string("\xff\xfd\x03"
                              "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
                              "\x0b",
                              13));
  std::string door = DoorBytes("\x0b");
  EXPECT_NE(std::string::npos, door.find("^K\r\n"));
  std::string want = kTelnetOffers + kGreeting + kReady + Doubled(door) + kMenu;
  EXPECT_TRUE(ReadUntil(caller, got, want)) << bridge.err;
  SendAll(caller, "G");
  std::string rest;
  EXPECT_TRUE(ReadToEnd(caller, rest));
  close(caller);
  EXPECT_EQ(want + kGoodbye, got + rest);
  EXPECT_EQ(0, StopBackground(bridge));
  EXPECT_NE(std::string::npos, bridge.err.find(", korva exit status 0, "))
      << bridge.err;
}

TEST_F(BridgeDosbox, HangUpDuringTheDoorLeavesNothingRunning) {
  SKIP_WITHOUT_BBS();
  int port = StartNode(KORVA_HELD_DOOR, false);
  ASSERT_NE(0, port) << bridge.err;
  std::string got;
  int caller = CallAndPickDoor(port, got);
  ASSERT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  int doorPid = std::atoi(ReadFileBytes(dir + "/door.pid").c_str());
  ASSERT_GT(doorPid, 0);
  close(caller);
  // korva is ended for the hang-up, before it can meet the closed line.
  ASSERT_TRUE(ReadLogUntil(bridge, ", caller hung up, ")) << bridge.err;
  EXPECT_FALSE(ProcessExists(doorPid));
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  // The BBS is back from the door without its carrier.
  EXPECT_TRUE(WaitForFileText(drive, "BBS.LOG", "BACK DCD 0\r\n"))
      << ReadFileBytes(drive + "/BBS.LOG");
  EXPECT_EQ(0, StopBackground(bridge));
  // Logged as the hang-up it was, not as korva's runtime error.
  EXPECT_EQ(std::string::npos, bridge.err.find("runtime error")) << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: door run: node 1 (" + node +
                            "), caller 127.0.0.1:"))
      << bridge.err;
}

// With no bridge to take the request, KORVA.BAT gives up by the BIOS clock
// and says so on the DOS screen; a mark left from before does not count.
TEST_F(BridgeDosbox, KorvaBatWithNoBridgeReturnsWithALine) {
  WriteBytes(node + "/KORVA.RUN", "");
  WriteBytes(drive + "/BBS.BAT",
             "@ECHO OFF\r\n"
             "COMMAND /C C:\\KORVA.BAT C:\\GT\\NODE1 /NT > C:\\SCREEN.TXT\r\n"
             "IF ERRORLEVEL 1 ECHO error> C:\\LEVEL.TXT\r\n");
  WriteBytes(dir + "/dosbox.conf",
             "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
             "[autoexec]\nmount c \"" +
                 drive + "\"\nc:\ncall BBS.BAT\nexit\n");
  KorvaRun dosbox = RunDosbox(dir);
  EXPECT_EQ(0, dosbox.status) << dosbox.err;
  EXPECT_EQ(
      "KORVA: korva-bridge did not take the door request in C:\\GT\\NODE1; "
      "back to the BBS\r\n",
      ReadFileBytes(drive + "/SCREEN.TXT"));
  // Left for the bridge, which alone removes it.
  EXPECT_EQ("door /NT\r\n", ReadFileBytes(node + "/KORVA.REQ"));
  EXPECT_FALSE(FileExists(node + "/KORVA.RUN"));
}

TEST_F(BridgeDosbox, KorvaThatCannotStartTellsTheCaller) {
  SKIP_WITHOUT_BBS();
  std::string missing = dir + "/no-such-korva";
  int port = StartNode(missing, false);
  ASSERT_NE(0, port) << bridge.err;
  std::string got;
  int caller = CallAndPickDoor(port, got);
  std::string want = kTelnetOffers + kGreeting + kNoDoor + kMenu;
  EXPECT_TRUE(ReadUntil(caller, got, want)) << bridge.err;
  SendAll(caller, "G");
  std::string rest;
  EXPECT_TRUE(ReadToEnd(caller, rest));
  close(caller);
  EXPECT_EQ(want + kGoodbye, got + rest);
  EXPECT_EQ(0, StopBackground(bridge));
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: cannot start korva (" + missing +
                            "): No such file or directory; the caller "
                            "127.0.0.1:"))
      << bridge.err;
}

}  // namespace
