// korva-bridge in front of two nodes of one BBS: BBS.COM (tests/dos/bbs.asm)
// on two DOSBoxes' soft modems, the nodes folders of one drive C:
// (C:\GT\NODE1 and C:\GT\NODE2), each BBS greeting as its node. One rig
// and one table of steps, in which callers hunt the nodes: a node whose
// DOSBox does not run or is stopped, every node busy, a hang-up that frees
// a node, the per-address limit, a UTF-8 caller. The callers are raw TCP
// connections, each from an address of its own (127.0.0.10 + its number), so
// that the per-address limit meets only the steps that are about it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/bridge_dos_bbs.h"
#include "support/bridge_harness.h"
#include "support/dosbox.h"
#include "support/korva_process.h"

namespace {

constexpr const char kMenu[] = "Menu: D door, G goodbye\r\n";
constexpr const char kGoodbye[] = "Goodbye from the test BBS\r\n";
constexpr const char kEveryBusy[] =
    "Every node is busy; please call again later.\r\n";
constexpr const char kNoAnswer[] =
    "The BBS does not answer; please call again later.\r\n";
constexpr const char kOverCalls[] =
    "Too many calls from your address at once; please call again later.\r\n";

enum class Do {
  kCall,      // caller `who` dials and is greeted by node `node`
  kCallUtf8,  // the same on --listen-utf8
  kTold,      // a connection from the address of caller `who` is told
              // `text` and closed
  kDoor,      // caller `who` presses D: its node's door, then the menu
  kHangUp,    // caller `who` hangs up
  kGoodbye,   // caller `who` presses G: the goodbye, and the BBS hangs up
  kStart,     // DOSBox of node `node` starts
  kStop,      // DOSBox of node `node` is stopped
};

struct Step {
  Do what;
  int who;
  int node;
  const char* text;
};

const Step kSteps[] = {
    // Node 2's DOSBox does not run: a caller goes to node 1; while node 1
    // is busy the others are told, node 2 logged once; after a hang-up the
    // next caller goes to node 1 again.
    {Do::kCall, 1, 1, ""},
    {Do::kTold, 2, 0, kNoAnswer},
    {Do::kTold, 3, 0, kNoAnswer},
    {Do::kHangUp, 1, 0, ""},
    {Do::kCall, 4, 1, ""},
    // Both nodes run: three callers at once, two served on different
    // nodes, the third told that every node is busy.
    {Do::kStart, 0, 2, ""},
    {Do::kCall, 5, 2, ""},
    {Do::kTold, 6, 0, kEveryBusy},
    // The first hangs up, and the next caller gets that node.
    {Do::kHangUp, 4, 0, ""},
    {Do::kCall, 7, 1, ""},
    // Node 2 free: a second call from the address on node 1 is over the
    // limit and takes no node, so that a caller from elsewhere gets it: a
    // UTF-8 caller, who sees the door's boxes. Each node's door is its own.
    {Do::kGoodbye, 5, 0, ""},
    {Do::kTold, 7, 0, kOverCalls},
    {Do::kCallUtf8, 8, 2, ""},
    {Do::kDoor, 8, 0, ""},
    {Do::kGoodbye, 8, 0, ""},
    {Do::kDoor, 7, 0, ""},
    {Do::kGoodbye, 7, 0, ""},
    // Node 2's DOSBox stopped after its calls: callers go to node 1, and
    // one that comes while node 1 is busy finds node 2 not answering.
    {Do::kStop, 0, 2, ""},
    {Do::kCall, 9, 1, ""},
    {Do::kTold, 10, 0, kNoAnswer},
    {Do::kHangUp, 9, 0, ""},
    {Do::kCall, 11, 1, ""},
    {Do::kHangUp, 11, 0, ""},
};

// The callers served in kSteps, and the nodes they had.
const struct {
  int who, node, doorRuns;
} kCalls[] = {{1, 1, 0}, {4, 1, 0}, {5, 2, 0}, {7, 1, 1},
              {8, 2, 1}, {9, 1, 0}, {11, 1, 0}};

// A caller of the table.
struct Caller {
  int fd = -1;
  int node = 0;
  bool utf8 = false;
  std::string got;  // read and not yet looked at
};

std::string Address(int who) { return "127.0.0." + std::to_string(10 + who); }

// Takes `want` from the front of what the caller sent, reading as needed.
bool See(Caller& caller, const std::string& want) {
  if (caller.got.size() < want.size() ||
      caller.got.compare(0, want.size(), want) != 0)
    ReadUntil(caller.fd, caller.got, want);
  if (caller.got.compare(0, want.size(), want) != 0) return false;
  caller.got.erase(0, want.size());
  return true;
}

// True when `bytes` are well-formed UTF-8.
bool IsUtf8(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    std::size_t more = lead < 0x80           ? 0
                       : (lead >> 5) == 0x06 ? 1
                       : (lead >> 4) == 0x0E ? 2
                       : (lead >> 3) == 0x1E ? 3
                                             : 4;
    if (more == 4 || bytes.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x02) return false;
    i += more + 1;
  }
  return true;
}

// The lines of `log` that start with `start`.
std::vector<std::string> LinesStarting(const std::string& log,
                                       const std::string& start) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; (at = log.find(start, at)) != std::string::npos;
       ++at) {
    if (at == 0 || log[at - 1] == '\n')
      lines.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return lines;
}

// Each node has a caller of its own, whom its door names.
constexpr const char* kNodeCaller[3] = {"", "ANN SMITH", "BOB JONES"};

std::string Greeting(int node) {
  return "Welcome to the test BBS, node " + std::to_string(node) + "\r\n" +
         kMenu;
}

struct BridgeNodes : testing::Test {
  std::string dir, drive;
  std::string node[3];  // the nodes' host folders, [1] and [2]
  Background dosbox[3], bridge;
  ReservedPort modem[3];
  std::size_t logFrom[3] = {};  // where each BBS.LOG's news start

  void SetUp() override {
    if (!FileExists(kDosbox))
      GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
#ifndef KORVA_DOS_BBS
    GTEST_SKIP() << "nasm was not found when the tests were built, so "
                    "there is no BBS.COM (apt-get install nasm)";
#else
    dir = MakeTempDir();
    drive = dir + "/c";
    for (int n = 1; n <= 2; ++n) {
      node[n] = drive + "/GT/NODE" + std::to_string(n);
      HostDescription host;
      std::string error;
      ASSERT_TRUE(
          ParseHostDescription("cnf: CM 1\n"
                               "caller: xx" +
                                   std::string(kNodeCaller[n]) +
                                   " 2400\n"
                                   "user: SYSOP\n"
                                   "user: ANN SMITH | calls=12 up=300\n"
                                   "user: BOB JONES | calls=3 down=7\n",
                               host, error))
          << error;
      ASSERT_TRUE(WriteHostDirectory(host, node[n], error)) << error;
      InstallDosBbs(drive, "", n);
      modem[n] = ReservePort();
      mkdir((dir + "/dosbox" + std::to_string(n)).c_str(), 0700);
    }
#endif
  }

  void TearDown() override {
    StopBackground(bridge);
    for (int n = 1; n <= 2; ++n) {
      StopBackground(dosbox[n]);
      ReleasePort(modem[n]);
    }
    if (!dir.empty()) RemoveTree(dir);
  }

  // DOSBox of node `n`, once its BBS has set up the modem.
  void StartNode(int n) {
    dosbox[n] = StartDosBbs(dir + "/dosbox" + std::to_string(n), drive,
                            modem[n].port, n);
    EXPECT_TRUE(WaitForReady(n));
  }

  // Until BBS.LOG of node `n` shows the modem set up after `logFrom[n]`.
  bool WaitForReady(int n) {
    return WaitForFileText(node[n], "BBS.LOG", "MODEM OK\r\nMODEM OK\r\n",
                           logFrom[n]);
  }

  std::string BbsLog(int n) { return ReadFileBytes(node[n] + "/BBS.LOG"); }

  // DOSBox's address for node `n` on the bridge's command line.
  std::string Modem(int n) {
    return "127.0.0.1:" + std::to_string(modem[n].port);
  }

  // How the bridge names node `n` in its lines.
  std::string Named(int n) {
    return "node " + std::to_string(n) + " (" + node[n] + ")";
  }

  // The bridge in front of both nodes, with korva itself as the door, one
  // call at once from an address; the ports of its two listening
  // addresses, 0 when it did not start.
  void StartNodesBridge(int& port, int& utf8Port) {
    std::vector<std::string> args = {
        "--listen", "127.0.0.1:0", "--listen-utf8", "127.0.0.1:0",
        "--raw",    "--korva",     KORVA_BINARY,    "--calls-per-address",
        "1"};
    for (int n = 1; n <= 2; ++n) {
      args.insert(args.end(), {"--node", node[n], "--dosbox", Modem(n),
                               "--gtpath", "C:\\GT\\NODE" + std::to_string(n)});
    }
    port = StartBridge(bridge, args, {{"KORVA_DRIVE_C", drive}});
    static const char kUtf8[] = "UTF-8 callers on 127.0.0.1:";
    std::size_t at = bridge.err.find(kUtf8);
    utf8Port = at == std::string::npos
                   ? 0
                   : std::atoi(bridge.err.c_str() + at + sizeof kUtf8 - 1);
  }

  // After caller `who` of node `n` hung up or was hung up on: the bridge
  // has logged the call, and the BBS has set up its modem again.
  void WaitForCallEnd(int who, int n) {
    EXPECT_TRUE(ReadLogUntil(bridge, "korva-bridge: call: " + Named(n) +
                                         ", caller " + Address(who) + ":"))
        << bridge.err;
    EXPECT_TRUE(WaitForReady(n)) << BbsLog(n);
  }
};

TEST_F(BridgeNodes, CallersHuntTheNodes) {
  StartNode(1);
  int port = 0, utf8Port = 0;
  StartNodesBridge(port, utf8Port);
  ASSERT_NE(0, port) << bridge.err;
  ASSERT_NE(0, utf8Port) << bridge.err;
  std::map<int, Caller> callers;
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    Caller& caller = callers[step.who];
    switch (step.what) {
      case Do::kCall:
      case Do::kCallUtf8:
        caller.utf8 = step.what == Do::kCallUtf8;
        caller.node = step.node;
        caller.fd = ConnectFrom(10 + step.who, caller.utf8 ? utf8Port : port);
        ASSERT_GE(caller.fd, 0);
        ASSERT_TRUE(See(caller, Greeting(step.node)))
            << caller.got << bridge.err;
        logFrom[step.node] = BbsLog(step.node).size();
        break;
      case Do::kTold: {
        int fd = ConnectFrom(10 + step.who, port);
        ASSERT_GE(fd, 0);
        std::string told;
        EXPECT_TRUE(ReadToEnd(fd, told));
        close(fd);
        EXPECT_EQ(step.text, told) << bridge.err;
        break;
      }
      case Do::kDoor:
        SendAll(caller.fd, "D");
        if (!caller.utf8) {
          KorvaRun door = RunDoorDirectly(
              drive, {}, "", "C:\\GT\\NODE" + std::to_string(caller.node));
          ASSERT_EQ(0, door.status) << door.err;
          EXPECT_TRUE(See(caller, door.out + kMenu)) << bridge.err;
        } else {
          // The report's frame in UTF-8 box drawing, not code page 437.
          ASSERT_TRUE(ReadUntil(caller.fd, caller.got, kMenu)) << bridge.err;
          std::string door = caller.got.substr(0, caller.got.find(kMenu));
          caller.got.erase(0, door.size() + sizeof kMenu - 1);
          EXPECT_TRUE(IsUtf8(door));
          EXPECT_NE(std::string::npos, door.find("\u2554\u2550\u2550"));
          EXPECT_NE(std::string::npos, door.find("\u2551"));
          EXPECT_NE(std::string::npos, door.find(kNodeCaller[caller.node]));
        }
        break;
      case Do::kHangUp:
        close(caller.fd);
        caller.fd = -1;
        WaitForCallEnd(step.who, caller.node);
        break;
      case Do::kGoodbye:
        SendAll(caller.fd, "G");
        EXPECT_TRUE(ReadToEnd(caller.fd, caller.got));
        EXPECT_EQ(kGoodbye, caller.got);
        close(caller.fd);
        caller.fd = -1;
        WaitForCallEnd(step.who, caller.node);
        break;
      case Do::kStart:
        StartNode(step.node);
        break;
      case Do::kStop:
        StopBackground(dosbox[step.node]);
        break;
    }
  }
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;

  // One line a call, with its node and its door runs; none for a caller
  // turned away.
  const std::string& log = bridge.err;
  EXPECT_EQ(std::size(kCalls),
            LinesStarting(log, "korva-bridge: call: ").size())
      << log;
  for (const auto& call : kCalls) {
    std::vector<std::string> lines =
        LinesStarting(log, "korva-bridge: call: " + Named(call.node) +
                               ", caller " + Address(call.who) + ":");
    ASSERT_EQ(1u, lines.size()) << "caller " << call.who << "\n" << log;
    EXPECT_NE(
        std::string::npos,
        lines[0].find(call.doorRuns == 1 ? ", 1 door run" : ", 0 door runs"))
        << lines[0];
    EXPECT_EQ(std::size_t(call.doorRuns),
              LinesStarting(log, "korva-bridge: door run: " + Named(call.node) +
                                     ", caller " + Address(call.who) + ":")
                  .size())
        << log;
  }
  // Node 2 not answering, answering again, and not answering once it is
  // stopped: a line each time, not one a caller; what was turned away,
  // counted.
  const std::string said = "korva-bridge: " + Named(2);
  EXPECT_EQ(2u, LinesStarting(log, said + " does not answer").size()) << log;
  EXPECT_NE(
      std::string::npos,
      log.find(said + " does not answer: cannot reach DOSBox at " + Modem(2) +
               ": Connection refused; tried again when no other node "
               "is free\n"))
      << log;
  EXPECT_EQ(1u, LinesStarting(log, said + " answers again").size()) << log;
  // The first caller turned away for a reason is told with the reason;
  // the next is counted only.
  const struct {
    int who;
    const char* why;
  } kTurnedAway[] = {{2, "no node answers"}, {6, "every node busy"}};
  for (const auto& away : kTurnedAway) {
    std::vector<std::string> first =
        LinesStarting(log, "korva-bridge: caller " + Address(away.who) + ":");
    ASSERT_EQ(1u, first.size()) << log;
    EXPECT_NE(std::string::npos,
              first[0].find(std::string(" turned away: ") + away.why +
                            " (more are counted)"))
        << first[0];
  }
  EXPECT_TRUE(
      LinesStarting(log, "korva-bridge: caller " + Address(3) + ":").empty())
      << log;
  EXPECT_NE(std::string::npos,
            log.find("korva-bridge: callers turned away with no node "
                     "answering so far: 3\n"))
      << log;
  // Only the calls served reached a BBS: no caller turned away rang one.
  for (int n = 1; n <= 2; ++n) {
    std::size_t served = 0;
    for (const auto& call : kCalls) served += call.node == n;
    EXPECT_EQ(served, LinesStarting(BbsLog(n), "MODEM CONNECT").size())
        << BbsLog(n);
    EXPECT_FALSE(FileExists(node[n] + "/KORVA.REQ"));
  }
}

}  // namespace
