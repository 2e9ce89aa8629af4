// korva-bridge in front of a DOS BBS in DOSBox, headless: a one-node batch
// BBS on COM1 (DOSBox's nullmodem) greets the caller, runs the door through
// the shipped KORVA.BAT when the caller asks for it, and says goodbye. The
// test caller, over TCP on loopback, sees the greeting, then exactly the
// bytes korva DOOR sends for that node, then the goodbye.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hostgen.h"
#include "support/bridge_harness.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

constexpr const char kRing[] = "SET RING=1\r\n\x1a";
// A telnet caller that sends in BINARY: its CR LF reaches the BBS as such.
constexpr const char kWillBinary[] = "\xff\xfb";
constexpr const char kAskForDoor[] = "SET DOOR=1\r\n\x1a";
constexpr const char kGreeting[] = "Welcome to the test BBS\r\n";
constexpr const char kGoodbye[] = "Goodbye from the test BBS\r\n";
constexpr const char kReady[] = "DOOR READY\r\n";
constexpr const char kBusy[] =
    "This node is busy; please call again later.\r\n";
constexpr const char kNoDoor[] =
    "\r\nThe door cannot be opened now; back to the BBS.\r\n";

// The BBS: waits for a caller's line (a batch reads COM1 with TYPE until
// ^Z; what the caller typed is run as a batch of its own), greets, waits
// for the caller to pick the door, runs it, says goodbye, and ends when the
// test lets it.
constexpr const char* kBbsLines[] = {
    "@ECHO OFF",
    "ECHO up> C:\\READY.TXT",
    ":RING",
    "TYPE COM1 > C:\\RING.BAT",
    "CALL C:\\RING.BAT",
    "IF NOT \"%RING%\"==\"1\" GOTO RING",
    "ECHO Welcome to the test BBS> COM1",
    ":MENU",
    "TYPE COM1 > C:\\MENU.BAT",
    "CALL C:\\MENU.BAT",
    "IF NOT \"%DOOR%\"==\"1\" GOTO MENU",
    "CALL C:\\KORVA.BAT C:\\GT\\NODE1 /NT",
    // Stands in for the BBS's carrier check: DOSBox waits a second for
    // each byte sent to COM1 with no one connected. DOSBox keeps a folder's
    // listing until RESCAN reads it again.
    "RESCAN > NUL",
    "IF NOT EXIST C:\\HUNGUP.TXT ECHO Goodbye from the test BBS> COM1",
    "ECHO done> C:\\AFTER.TXT",
    ":QUIT",
    "RESCAN > NUL",
    "IF NOT EXIST C:\\QUIT.TXT GOTO QUIT",
};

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
    WriteBytes(drive + "/KORVA.BAT",
               ReadFileBytes(std::string(KORVA_SOURCE_DIR) +
                             "/examples/dosbox/KORVA.BAT"));
    WriteBytes(drive + "/KORVAWT.COM", ReadFileBytes(KORVA_DOS_WAIT));
    std::string bbs;
    for (const char* line : kBbsLines) bbs += std::string(line) + "\r\n";
    WriteBytes(drive + "/BBS.BAT", bbs);
  }

  void TearDown() override {
    StopBackground(dosbox);
    StopBackground(bridge);
    ReleasePort(serial);
    if (!dir.empty()) RemoveTree(dir);
  }

  // DOSBox with the BBS on COM1, and the bridge in front of it; returns the
  // bridge's port once both are up.
  int StartNode(const std::string& korva, bool raw) {
    // A run before this one left its marks.
    for (const char* name : {"READY.TXT", "QUIT.TXT", "AFTER.TXT", "HUNGUP.TXT",
                             "RING.BAT", "MENU.BAT"})
      RemoveTree(drive + "/" + name);
    serial = ReservePort();
    WriteBytes(dir + "/dosbox.conf",
               "[sdl]\noutput=surface\n"
               "[mixer]\nnosound=true\n"
               "[serial]\nserial1=nullmodem port:" +
                   std::to_string(serial.port) +
                   " transparent:1\n"
                   "[autoexec]\n"
                   "mount c \"" +
                   drive +
                   "\"\n"
                   "c:\n"
                   "call BBS.BAT\n"
                   "exit\n");
    dosbox = StartBackground(kDosbox, {"-conf", dir + "/dosbox.conf"},
                             DosboxEnvironment(dir));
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
    // The autoexec runs once the serial port listens.
    EXPECT_TRUE(WaitForName(drive, "READY.TXT"));
    return port;
  }

  // What korva DOOR sends for this node, run directly on a line that holds
  // `input`, what the caller typed, and stays open as the bridge's does.
  std::string DoorBytes(const std::string& input) {
    KorvaCall call;
    call.args = {"DOOR", "/NT"};
    call.env = {{"GTPATH", "C:\\GT\\NODE1"}, {"KORVA_DRIVE_C", drive},
                {"KORVA_COM1", "-"},         {"KORVA_COM2", "-"},
                {"KORVA_COM3", "-"},         {"KORVA_COM4", "-"}};
    int line[2];
    EXPECT_EQ(0, pipe(line));
    EXPECT_EQ(ssize_t(input.size()),
              write(line[1], input.data(), input.size()));
    call.stdinFd = line[0];
    KorvaRun run = RunKorvaProcess(call);
    close(line[0]);
    close(line[1]);
    EXPECT_EQ(0, run.status) << run.err;
    return run.out;
  }

  // Lets the BBS end and checks that it went on after the door.
  void EndBbs() {
    WriteBytes(drive + "/QUIT.TXT", "quit\r\n");
    EXPECT_EQ(0, WaitForEnd(dosbox)) << dosbox.err;
    EXPECT_TRUE(FileExists(drive + "/AFTER.TXT"));
    EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  }
};

// A caller who has been greeted and picked the door.
int CallAndPickDoor(int port, std::string& got) {
  int caller = ConnectToLoopback(port);
  EXPECT_GE(caller, 0);
  SendAll(caller, std::string(kWillBinary, 3) + kRing);
  EXPECT_TRUE(ReadUntil(caller, got, kGreeting));
  SendAll(caller, kAskForDoor);
  return caller;
}

TEST_F(BridgeDosbox, RawAndTelnetCallersGetTheDoorsBytes) {
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw ? "raw" : "telnet");
    int port = StartNode(KORVA_BINARY, raw);
    ASSERT_NE(0, port) << bridge.err;
    std::string door = DoorBytes("");
    ASSERT_NE(std::string::npos, door.find("B\xff"
                                           "B SMITH"));
    int caller = ConnectToLoopback(port);
    ASSERT_GE(caller, 0);
    SendAll(caller, raw ? kRing : std::string(kWillBinary, 3) + kRing);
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
    SendAll(caller, kAskForDoor);
    EXPECT_TRUE(ReadUntil(caller, got, kGoodbye)) << bridge.err;
    EndBbs();
    std::string rest;
    EXPECT_TRUE(ReadToEnd(caller, rest));
    close(caller);
    std::string want = (raw ? "" : kTelnetOffers) + kGreeting +
                       (raw ? door : Doubled(door)) + kGoodbye;
    EXPECT_TRUE(want == got + rest)
        << "want " << want.size() << " bytes, got " << (got + rest).size();
    EXPECT_EQ(0, StopBackground(bridge));
    EXPECT_NE(std::string::npos,
              bridge.err.find("korva-bridge: door run: node " + node +
                              ", caller 127.0.0.1:"))
        << bridge.err;
    EXPECT_NE(std::string::npos, bridge.err.find(", korva exit status 0, "))
        << bridge.err;
    if (raw) {
      EXPECT_NE(std::string::npos, bridge.err.find(" turned away: node busy"))
          << bridge.err;
    }
    ReleasePort(serial);
  }
}

TEST_F(BridgeDosbox, CtrlKEndsKorvaAndTheBbsGoesOn) {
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
  EXPECT_TRUE(ReadUntil(caller, got, kGoodbye)) << bridge.err;
  EndBbs();
  close(caller);
  std::string door = DoorBytes("\x0b");
  EXPECT_NE(std::string::npos, door.find("^K\r\n"));
  EXPECT_EQ(kTelnetOffers + kGreeting + kReady + Doubled(door) + kGoodbye, got);
  EXPECT_EQ(0, StopBackground(bridge));
  EXPECT_NE(std::string::npos, bridge.err.find(", korva exit status 0, "))
      << bridge.err;
}

TEST_F(BridgeDosbox, HangUpDuringTheDoorLeavesNothingRunning) {
  int port = StartNode(KORVA_HELD_DOOR, false);
  ASSERT_NE(0, port) << bridge.err;
  std::string got;
  int caller = CallAndPickDoor(port, got);
  ASSERT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  int doorPid = std::atoi(ReadFileBytes(dir + "/door.pid").c_str());
  ASSERT_GT(doorPid, 0);
  WriteBytes(drive + "/HUNGUP.TXT", "no carrier\r\n");
  close(caller);
  // korva is ended for the hang-up, before it can meet the closed line.
  ASSERT_TRUE(ReadLogUntil(bridge, ", caller hung up, ")) << bridge.err;
  EXPECT_FALSE(ProcessExists(doorPid));
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  EndBbs();
  EXPECT_EQ(0, StopBackground(bridge));
  // Logged as the hang-up it was, not as korva's runtime error.
  EXPECT_EQ(std::string::npos, bridge.err.find("runtime error")) << bridge.err;
  EXPECT_NE(std::string::npos, bridge.err.find("korva-bridge: door run: node " +
                                               node + ", caller 127.0.0.1:"))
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
  std::string missing = dir + "/no-such-korva";
  int port = StartNode(missing, false);
  ASSERT_NE(0, port) << bridge.err;
  std::string got;
  int caller = CallAndPickDoor(port, got);
  EXPECT_TRUE(ReadUntil(caller, got, kGoodbye)) << bridge.err;
  EndBbs();
  close(caller);
  EXPECT_EQ(kTelnetOffers + kGreeting + kNoDoor + kGoodbye, got);
  EXPECT_EQ(0, StopBackground(bridge));
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: cannot start korva (" + missing +
                            "): No such file or directory; the caller "
                            "127.0.0.1:"))
      << bridge.err;
}

}  // namespace
