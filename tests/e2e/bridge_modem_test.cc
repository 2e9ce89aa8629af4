// korva-bridge in front of DOSBox's soft modem (serial1=modem listenport),
// with BBS.COM (tests/dos/bbs.asm) on COM1: a BBS's line handling, which
// answers RING, watches DCD, runs the door through KORVA.BAT and hangs up by
// DTR. Each case is one DOSBox start; its callers are raw TCP connections.
// The BBS's log (BBS.LOG) tells what it saw of the line. Then the line's
// order with the test as DOSBox, where it is seen from DOSBox's side.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The BBS as a batch loop: BBS.COM ends with errorlevel 1 for the door.
enum class Do {
  kUser,    // the next door's caller is `text` (the BBS's GTUSER.BBS)
  kCall,    // caller `who` dials and gets the greeting
  kKey,     // caller `who` sends `text`
  kSee,     // caller `who` gets exactly `text` next (nullptr: the door's bytes)
  kEnd,     // the BBS hangs up on caller `who`, after `text`
  kHangUp,  // caller `who` hangs up
  kBusy,    // a caller is told the node is busy
  kLog,     // the BBS logs `text` (after what earlier kLog steps found)
};

struct Step {
  Do what;
  int who;
  const char* text;
};

struct Case {
  const char* name;
  bool heldDoor;  // the door waits for a key or a hang-up
  std::vector<Step> steps;
  int carriers;  // times DCD rose, and fell
};

const Case kCases[] = {
    {"three callers in a row, each hung up by the BBS",
     false,
     {{Do::kUser, 0, "ANN SMITH"}, {Do::kCall, 1, ""},
      {Do::kKey, 1, "D"},          {Do::kSee, 1, nullptr},
      {Do::kSee, 1, kMenu},        {Do::kKey, 1, "G"},
      {Do::kEnd, 1, kGoodbye},     {Do::kUser, 0, "BOB JONES"},
      {Do::kCall, 2, ""},          {Do::kKey, 2, "D"},
      {Do::kSee, 2, nullptr},      {Do::kSee, 2, kMenu},
      {Do::kKey, 2, "G"},          {Do::kEnd, 2, kGoodbye},
      {Do::kUser, 0, "SUE SMITH"}, {Do::kCall, 3, ""},
      {Do::kKey, 3, "D"},          {Do::kSee, 3, nullptr},
      {Do::kSee, 3, kMenu},        {Do::kKey, 3, "G"},
      {Do::kEnd, 3, kGoodbye}},
     3},
    {"hang-ups during the door, then a caller served",
     true,
     {{Do::kCall, 1, ""},
      {Do::kKey, 1, "D"},
      {Do::kSee, 1, kReady},
      {Do::kHangUp, 1, ""},
      {Do::kLog, 0, "BACK DCD 0\r\n"},
      {Do::kCall, 2, ""},
      {Do::kKey, 2, "D"},
      {Do::kSee, 2, kReady},
      {Do::kHangUp, 2, ""},
      {Do::kLog, 0, "BACK DCD 0\r\n"},
      {Do::kCall, 3, ""},
      {Do::kKey, 3, "G"},
      {Do::kEnd, 3, kGoodbye}},
     3},
    {"a hang-up at the menu",
     false,
     {{Do::kCall, 1, ""},
      {Do::kHangUp, 1, ""},
      {Do::kLog, 0, "LOST CARRIER\r\n"},
      {Do::kCall, 2, ""},
      {Do::kKey, 2, "G"},
      {Do::kEnd, 2, kGoodbye}},
     2},
    {"callers who redial at once, after either side hung up",
     false,
     {{Do::kCall, 1, ""},
      {Do::kKey, 1, "G"},
      {Do::kEnd, 1, kGoodbye},
      {Do::kCall, 2, ""},
      {Do::kHangUp, 2, ""},
      {Do::kCall, 3, ""},
      {Do::kKey, 3, "G"},
      {Do::kEnd, 3, kGoodbye}},
     3},
    {"callers told the node is busy, online and during the door",
     true,
     {{Do::kCall, 1, ""},
      {Do::kBusy, 0, ""},
      {Do::kKey, 1, "D"},
      {Do::kSee, 1, kReady},
      {Do::kBusy, 0, ""},
      {Do::kKey, 1, "x"},
      {Do::kSee, 1, nullptr},
      {Do::kSee, 1, kMenu},
      {Do::kKey, 1, "G"},
      {Do::kEnd, 1, kGoodbye}},
     1},
};

// Lines of `log` equal to `line`.
int CountLines(const std::string& log, const std::string& line) {
  int count = 0;
  for (std::size_t at = 0;
       (at = log.find(line + "\r\n", at)) != std::string::npos;
       at += line.size()) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

struct BridgeModem : testing::Test {
  std::string dir, drive, node;
  Background dosbox, bridge;
  ReservedPort serial;

  void SetUp() override {
    if (!FileExists(kDosbox))
      GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
#ifndef KORVA_DOS_BBS
    GTEST_SKIP() << "nasm was not found when the tests were built, so "
                    "there is no BBS.COM (apt-get install nasm)";
#else
    dir = MakeTempDir();
    drive = dir + "/c";
    WriteUser("ANN SMITH");
    InstallDosBbs(drive);
#endif
  }

  void TearDown() override {
    StopBackground(dosbox);
    StopBackground(bridge);
    ReleasePort(serial);
    if (!dir.empty()) RemoveTree(dir);
  }

  // The node's files, with `name` as the caller in GTUSER.BBS.
  void WriteUser(const std::string& name) {
    node = drive + "/GT/NODE1";
    HostDescription host;
    std::string error;
    ASSERT_TRUE(
        ParseHostDescription("cnf: CM 1\n"
                             "caller: xx" +
                                 name +
                                 " 2400\n"
                                 "user: SYSOP\n"
                                 "user: ANN SMITH | calls=12 up=300\n"
                                 "user: BOB JONES | calls=3 down=7\n"
                                 "user: SUE SMITH | calls=40 down=5\n",
                             host, error))
        << error;
    ASSERT_TRUE(WriteHostDirectory(host, node, error)) << error;
  }

  // DOSBox with BBS.COM on COM1 behind its modem, and the bridge in front;
  // returns the bridge's port once the BBS has set up its modem.
  int StartNode(bool heldDoor) {
    RemoveTree(drive + "/BBS.LOG");
    serial = ReservePort();
    dosbox = StartDosBbs(dir, drive, serial.port);
    int port =
        StartBridge(bridge,
                    {"--listen", "127.0.0.1:0", "--dosbox",
                     "127.0.0.1:" + std::to_string(serial.port), "--node", node,
                     "--gtpath", "C:\\GT\\NODE1", "--korva",
                     heldDoor ? KORVA_HELD_DOOR : KORVA_BINARY, "--raw"},
                    {{"KORVA_DRIVE_C", drive},
                     {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY},
                     {"KORVA_HELD_DOOR_PIDFILE", dir + "/door.pid"}});
    EXPECT_TRUE(WaitForFileText(drive, "BBS.LOG", "MODEM OK\r\nMODEM OK\r\n"));
    return port;
  }

  // What korva DOOR sends for this node to a caller who typed `input`.
  std::string DoorBytes(const std::string& input) {
    KorvaRun run = RunDoorDirectly(drive, {}, input);
    EXPECT_EQ(0, run.status) << run.err;
    return run.out;
  }
};

// Takes `want` from the front of what caller `fd` sent, reading as needed.
bool See(int fd, std::string& got, const std::string& want) {
  if (got.size() < want.size() || got.compare(0, want.size(), want) != 0)
    ReadUntil(fd, got, want);
  if (got.compare(0, want.size(), want) != 0) return false;
  got.erase(0, want.size());
  return true;
}

TEST_F(BridgeModem, CallersOnTheSoftModem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int port = StartNode(c.heldDoor);
    ASSERT_NE(0, port) << bridge.err;
    std::map<int, int> callers;
    std::map<int, std::string> got;
    std::string typed;  // by the door's caller, since the door began
    std::size_t logFrom = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      int& fd = callers[step.who];
      std::string& in = got[step.who];
      switch (step.what) {
        case Do::kUser:
          WriteUser(step.text);
          break;
        case Do::kCall:
          fd = ConnectToLoopback(port);
          ASSERT_GE(fd, 0);
          if (!See(fd, in, kGreeting)) {
            ReadLogUntil(bridge, "closed\n");  // what the bridge made of it
            ADD_FAILURE() << in << bridge.err
                          << ReadFileBytes(drive + "/BBS.LOG");
          }
          break;
        case Do::kKey:
          SendAll(fd, step.text);
          typed += step.text;
          if (std::string(step.text) == "D") typed.clear();
          break;
        case Do::kSee: {
          std::string want =
              step.text != nullptr
                  ? std::string(step.text)
                  : DoorBytes(c.heldDoor ? typed : std::string());
          EXPECT_TRUE(See(fd, in, want)) << in << bridge.err;
          break;
        }
        case Do::kEnd:
          EXPECT_TRUE(ReadToEnd(fd, in));
          EXPECT_EQ(step.text, in);
          close(fd);
          fd = -1;
          break;
        case Do::kHangUp:
          close(fd);
          fd = -1;
          break;
        case Do::kBusy: {
          int second = ConnectToLoopback(port);
          std::string turnedAway;
          EXPECT_TRUE(ReadToEnd(second, turnedAway));
          close(second);
          EXPECT_EQ(kBusy, turnedAway);
          break;
        }
        case Do::kLog: {
          ASSERT_TRUE(WaitForFileText(drive, "BBS.LOG", step.text, logFrom));
          std::string log = ReadFileBytes(drive + "/BBS.LOG");
          logFrom = log.find(step.text, logFrom) + 1;
          break;
        }
      }
    }
    // The BBS sets its modem up again after each call.
    for (int k = 0, from = 0; k <= c.carriers; ++k) {
      ASSERT_TRUE(WaitForFileText(drive, "BBS.LOG", "DTR 1\r\n", from));
      from = ReadFileBytes(drive + "/BBS.LOG").find("DTR 1\r\n", from) + 1;
    }
    EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
    StopBackground(dosbox);
    std::string log = ReadFileBytes(drive + "/BBS.LOG");
    EXPECT_EQ(c.carriers, CountLines(log, "DCD 1")) << log;
    EXPECT_EQ(c.carriers,
              CountLines(log, "DCD 0") + CountLines(log, "BACK DCD 0"))
        << log;
    EXPECT_EQ(0, CountLines(log, "KEY 0A")) << log;
    EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
    EXPECT_EQ(std::string::npos, bridge.err.find("DTR low")) << bridge.err;
    ReleasePort(serial);
  }
}

// The test as DOSBox's modem: its listening socket takes the bridge's calls.
struct BridgeModemLine : testing::Test {
  std::string dir, node;
  Background bridge;
  int modem = -1;
  int modemPort = 0;

  void SetUp() override {
    dir = MakeTempDir();
    node = dir + "/c/GT/NODE1";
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
    modem = ListenOnLoopback(modemPort);
  }
  void TearDown() override {
    StopBackground(bridge);
    if (modem >= 0) close(modem);
    RemoveTree(dir);
  }

  int Start(const std::string& korva) {
    return StartBridge(
        bridge,
        {"--listen", "127.0.0.1:0", "--dosbox",
         "127.0.0.1:" + std::to_string(modemPort), "--node", node, "--gtpath",
         "C:\\GT\\NODE1", "--korva", korva, "--raw"},
        {{"KORVA_DRIVE_C", dir + "/c"},
         {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY},
         {"KORVA_HELD_DOOR_PIDFILE", dir + "/door.pid"}});
  }

  // The BBS asks for the door (made elsewhere and renamed in, so that the
  // bridge sees it whole).
  void AskForDoor() {
    WriteBytes(dir + "/REQ", "door\r\n");
    ASSERT_EQ(0, rename((dir + "/REQ").c_str(), (node + "/KORVA.REQ").c_str()));
  }
};

// Waits until process `pid` is gone (collected by its parent).
bool WaitUntilGone(int pid) {
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (ProcessExists(pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no end of process %d within %lld s\n", pid,
                   static_cast<long long>(kGuard.count()));
      return false;
    }
    usleep(10000);
  }
  return true;
}

TEST_F(BridgeModemLine, HangUpDuringTheDoorEndsDosboxsCallBeforeTheRequest) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  int dosbox = AcceptWithin(modem);
  ASSERT_GE(dosbox, 0);
  SendAll(dosbox, "Welcome\r\n");
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, "Welcome\r\n"));
  AskForDoor();
  ASSERT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  int doorPid = std::atoi(ReadFileBytes(dir + "/door.pid").c_str());
  ASSERT_GT(doorPid, 0);
  close(caller);
  // DOSBox is told of the hang-up; korva ends; and KORVA.REQ stays while
  // DOSBox has not closed its end, where it drops the BBS's carrier.
  std::string atBbs;
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs));
  EXPECT_EQ("", atBbs);
  ASSERT_TRUE(WaitUntilGone(doorPid));
  EXPECT_TRUE(FileExists(node + "/KORVA.REQ")) << bridge.err;
  close(dosbox);
  ASSERT_TRUE(ReadLogUntil(bridge, "door run: ")) << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  EXPECT_NE(std::string::npos, bridge.err.find(", caller hung up, "))
      << bridge.err;
}

TEST_F(BridgeModemLine, DosboxThatKeepsTheCallAfterAHangUpIsLeftInTime) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  int dosbox = AcceptWithin(modem);
  ASSERT_GE(dosbox, 0);
  SendAll(dosbox, "Welcome\r\n");
  std::string got, atBbs;
  ASSERT_TRUE(ReadUntil(caller, got, "Welcome\r\n"));
  close(caller);
  // DOSBox reads the end of its call but keeps its end open: the bridge
  // gives up waiting, says so, and the next caller gets a call of its own.
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs));
  ASSERT_TRUE(ReadLogUntil(bridge,
                           " did not end the call after the caller "
                           "hung up; closed\n"))
      << bridge.err;
  caller = ConnectToLoopback(port);
  int next = AcceptWithin(modem);
  EXPECT_GE(next, 0);
  close(next);
  close(caller);
  close(dosbox);
}

TEST_F(BridgeModemLine, CallEndedWithNothingSaidIsMadeAgainThenTold) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  // DOSBox ends the first two calls at once, as it does while the BBS
  // holds DTR low; the third reaches the BBS with what the caller typed.
  int caller = ConnectToLoopback(port);
  SendAll(caller, "AT\r");
  for (int refusal = 0; refusal < 2; ++refusal) {
    int dosbox = AcceptWithin(modem);
    ASSERT_GE(dosbox, 0) << "refusal " << refusal;
    close(dosbox);
  }
  int dosbox = AcceptWithin(modem);
  ASSERT_GE(dosbox, 0);
  std::string atBbs, got;
  EXPECT_TRUE(ReadUntil(dosbox, atBbs, "AT\r"));
  EXPECT_EQ("AT\r", atBbs);
  SendAll(dosbox, "Welcome\r\n");
  // The BBS hangs up after it said something: the caller's call ends.
  close(dosbox);
  EXPECT_TRUE(ReadToEnd(caller, got));
  close(caller);
  EXPECT_EQ("Welcome\r\n", got);

  // DOSBox ends every call at once: after a few seconds the caller is
  // told, in one line.
  caller = ConnectToLoopback(port);
  got.clear();
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  for (bool ended = false; !ended;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no end of the refused call";
    pollfd both[2] = {{modem, POLLIN, 0}, {caller, POLLIN, 0}};
    ASSERT_LT(0, poll(both, 2, 1000 * int(kGuard.count())))
        << "neither a redial nor the caller's end within " << kGuard.count()
        << " s";
    if (both[0].revents != 0) close(AcceptWithin(modem));
    if (both[1].revents != 0) ended = ReadToEnd(caller, got);
  }
  close(caller);
  EXPECT_EQ("The BBS does not answer; please call again later.\r\n", got);
  EXPECT_EQ(0, StopBackground(bridge));
  EXPECT_NE(std::string::npos,
            bridge.err.find(") does not answer: DOSBox at 127.0.0.1:" +
                            std::to_string(modemPort) +
                            " ended the call at once for 6 s (it does while "
                            "the BBS holds DTR low); tried again when no "
                            "other node is free\n"))
      << bridge.err;
}

}  // namespace
