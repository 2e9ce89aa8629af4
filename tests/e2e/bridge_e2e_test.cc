// korva-bridge as a process, with the test standing in for DOSBox: the
// command line, a DOSBox that refuses, KORVA.REQ with no caller or not the
// file the BBS made, and SIGTERM during a door run.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "hostgen.h"
#include "platform/posix/who_refused.h"
#include "support/bridge_harness.h"
#include "support/korva_process.h"

namespace {

constexpr const char kNoBbs[] =
    "The BBS does not answer; please call again later.\r\n";
constexpr const char kReady[] = "DOOR READY\r\n";

struct BridgeTest : testing::Test, FakeNode {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeFakeNode(*this, kFakeNodeHost, error)) << error;
  }
  void TearDown() override { EndFakeNode(*this); }

  // The bridge in front of the test's own listening socket as DOSBox.
  int Start(const std::string& korva,
            const std::vector<std::string>& more = {}) {
    return StartFakeNodeBridge(*this, korva, more);
  }
};

TEST_F(BridgeTest, InfoAndMistakesOnTheCommandLine) {
  KorvaCall call;
  call.program = KORVA_BRIDGE_BINARY;
  call.args = {"--version", "--bogus"};
  KorvaRun version = RunKorvaProcess(call);
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("korva-bridge 2.2\n", version.out);
  call.args = {"--help"};
  KorvaRun help = RunKorvaProcess(call);
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("korva-bridge brings KORVA's door"));

  static const struct {
    std::vector<std::string> args;
    std::string line;
  } kCases[] = {
      {{"--listen", "0"},
       "korva-bridge: missing --dosbox (korva-bridge --help shows the "
       "usage)\n"},
      {{"--listen", "127.0.0.1:0", "--dosbox", "127.0.0.1:1", "--node",
        "/nonexistent/NODE\x1b", "--gtpath", "C:"},
       "korva-bridge: --node /nonexistent/NODE\\x1B: No such file or "
       "directory\n"},
      {{"--listen", "127.0.0.1:0", "--dosbox", "127.0.0.1:1", "--node",
        "/dev/null", "--gtpath", "C:"},
       "korva-bridge: --node /dev/null: Not a directory\n"},
  };
  for (const auto& c : kCases) {
    call.args = c.args;
    KorvaRun run = RunKorvaProcess(call);
    EXPECT_EQ(1, run.status) << c.line;
    EXPECT_EQ(c.line, run.err);
    EXPECT_EQ("", run.out) << c.line;
  }
}

// Each row one start that is refused with one line: a node folder, a drive
// setting or a GTPATH that would trap the BBS or the caller later.
TEST_F(BridgeTest, StartRefusedWithOneLine) {
  const std::string locked = dir + "/locked";
  ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
  ASSERT_EQ(0, mkdir((drive + "/GT/NODE2").c_str(), 0755));
  const std::string me = UserName(geteuid());
  const std::string start = "korva-bridge: ";
  static const struct {
    std::string node, gtPath;
    std::vector<std::pair<std::string, std::string>> env;
    std::string line;
  } kCases[] = {
      {"/nonexistent/NODE",
       "C:\\GT\\NODE1",
       {},
       "--node /nonexistent/NODE: No such file or directory"},
      {"/dev/null", "C:\\GT\\NODE1", {}, "--node /dev/null: Not a directory"},
      {locked,
       "C:\\GT\\NODE1",
       {},
       "--node " + locked + ": folder " + locked + " is not writable by " + me +
           " (owner " + me +
           ", mode 0555), and the bridge removes KORVA.REQ there"},
      {node,
       "C:\\GT\\NODE1",
       {{"KORVA_DRIVE_C", drive}, {"KORVA_DRIVE_D", "~/bbs"}},
       "KORVA_DRIVE_D ~/bbs: begins with ~, which no shell expanded here; "
       "give the folder from / on"},
      {node,
       "C:\\GT\\NODE1",
       {{"KORVA_DRIVE_c", "bbs/c"}},
       "KORVA_DRIVE_c bbs/c: a relative folder, which korva would look for "
       "wherever it starts; give the folder from / on"},
      {node,
       "C:\\GT\\NODE1",
       {{"KORVA_DRIVE_D", drive}},
       "--gtpath C:\\GT\\NODE1: KORVA_DRIVE_C is not set, so korva cannot find "
       "the node's files; set it to the folder DOSBox mounts as that drive"},
      {node,
       "C:\\GT\\NODE2",
       {{"KORVA_DRIVE_C", drive}},
       "--gtpath C:\\GT\\NODE2 names " + drive +
           "/GT/NODE2 through KORVA_DRIVE_C=" + drive + ", not --node " + node +
           ": korva would serve the caller from another folder's files"},
      // The upper-case setting wins, as in korva.
      {node,
       "c:\\gt\\node1",
       {{"KORVA_DRIVE_C", dir}, {"KORVA_DRIVE_c", drive}},
       "--gtpath c:\\gt\\node1 names " + dir +
           "/gt/node1 through KORVA_DRIVE_C=" + dir + ", not --node " + node +
           ": korva would serve the caller from another folder's files"},
      {node,
       node + "/..",
       {},
       "--gtpath " + node + "/.. names " + node + "/.., not --node " + node +
           ": korva would serve the caller from another folder's files"},
  };
  for (const auto& c : kCases) {
    KorvaCall call;
    call.program = KORVA_BRIDGE_BINARY;
    call.args = {"--listen", "127.0.0.1:0", "--dosbox", "127.0.0.1:1",
                 "--node",   c.node,        "--gtpath", c.gtPath};
    // Root is held to a folder's rights once it has no capability.
    if (geteuid() == 0) {
      call.args.insert(call.args.begin(), {"--bounding-set=-all",
                                           "--inh-caps=-all", call.program});
      call.program = "/usr/bin/setpriv";
    }
    call.env = c.env;
    KorvaRun run = RunKorvaProcess(call);
    EXPECT_EQ(1, run.status) << c.line;
    EXPECT_EQ(start + c.line + "\n", run.err);
  }

  // A port below 1024 without the privilege for it says how to get one
  // (root is run without its capabilities; a system that lets anyone have
  // such a port has nothing to say).
  KorvaCall call;
  call.program = KORVA_BRIDGE_BINARY;
  call.args = {"--listen", "127.0.0.1:1", "--dosbox", "127.0.0.1:1",
               "--node",   node,          "--gtpath", "C:\\GT\\NODE1"};
  call.env = {{"KORVA_DRIVE_C", drive}};
  if (geteuid() == 0) {
    call.args.insert(call.args.begin(),
                     {"--bounding-set=-all", "--inh-caps=-all", call.program});
    call.program = "/usr/bin/setpriv";
  } else {
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in low = {};
    low.sin_family = AF_INET;
    low.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    low.sin_port = htons(1);
    bool allowed =
        bind(probe, reinterpret_cast<sockaddr*>(&low), sizeof low) == 0;
    close(probe);
    if (allowed) return;
  }
  KorvaRun run = RunKorvaProcess(call);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      "korva-bridge: --listen 127.0.0.1:1: bind: Permission denied; a port "
      "below 1024 needs the privilege CAP_NET_BIND_SERVICE (setcap "
      "cap_net_bind_service=+ep on korva-bridge, or "
      "AmbientCapabilities=CAP_NET_BIND_SERVICE in its systemd unit), or take "
      "a port above 1023\n",
      run.err);
}

// A connection to [::1]:`port`; -1 when refused or IPv6 is not there.
int ConnectToIpv6Loopback(int port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(BridgeTest, ListenWithoutAnAddressTakesIpv6AndIpv4Callers) {
  dosboxListener = ListenOnLoopback(dosboxPort);
  StartBridge(
      bridge,
      {"--listen", "0", "--dosbox", "127.0.0.1:" + std::to_string(dosboxPort),
       "--node", node, "--gtpath", "C:\\GT\\NODE1", "--raw"},
      {{"KORVA_DRIVE_C", drive}});
  const std::string listening = "korva-bridge: listening on [::]:";
  std::size_t at = bridge.err.find(listening);
  ASSERT_NE(std::string::npos, at) << bridge.err;
  int port = std::atoi(bridge.err.c_str() + at + listening.size());
  // One call after the other: the node takes one caller at a time.
  for (bool ipv6 : {false, true}) {
    int caller = ipv6 ? ConnectToIpv6Loopback(port) : ConnectToLoopback(port);
    if (ipv6 && caller < 0) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_GE(caller, 0);
    int dosbox = AcceptWithin(dosboxListener);
    ASSERT_GE(dosbox, 0);
    SendAll(dosbox, "CONNECT\r\n");
    std::string got;
    EXPECT_TRUE(ReadUntil(caller, got, "CONNECT\r\n"));
    close(caller);
    EXPECT_TRUE(ReadToEnd(dosbox, got));
    close(dosbox);
  }
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  // The IPv4 caller is named as IPv4 names it.
  EXPECT_NE(std::string::npos, bridge.err.find("caller 127.0.0.1:"))
      << bridge.err;
  EXPECT_NE(std::string::npos, bridge.err.find("caller [::1]:")) << bridge.err;
}

// A --dosbox name with two addresses, DOSBox on the second: each call tries
// the first, then the second.
TEST_F(BridgeTest, DosboxIsDialedAtEveryAddressOfItsName) {
  dosboxListener = ListenOnLoopback(dosboxPort);
  int port = StartBridge(bridge,
                         {"--listen", "127.0.0.1:0", "--dosbox",
                          "dosbox.test:" + std::to_string(dosboxPort), "--node",
                          node, "--gtpath", "C:\\GT\\NODE1", "--raw"},
                         {{"KORVA_DRIVE_C", drive},
                          {"LD_PRELOAD", KORVA_RESOLVE_SHIM},
                          {"KORVA_SHIM_TWO_ADDRESSES", "dosbox.test"}});
  ASSERT_NE(0, port) << bridge.err;
  const std::string both = "DOSBox at [::1]:" + std::to_string(dosboxPort) +
                           " or 127.0.0.1:" + std::to_string(dosboxPort);
  EXPECT_NE(std::string::npos, bridge.err.find(both)) << bridge.err;
  for (int call = 0; call < 2; ++call) {
    int caller = ConnectToLoopback(port);
    ASSERT_GE(caller, 0);
    int dosbox = AcceptWithin(dosboxListener);
    ASSERT_GE(dosbox, 0);
    SendAll(dosbox, "CONNECT\r\n");
    std::string got;
    EXPECT_TRUE(ReadUntil(caller, got, "CONNECT\r\n")) << bridge.err;
    close(caller);
    EXPECT_TRUE(ReadToEnd(dosbox, got));
    close(dosbox);
  }
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  EXPECT_EQ(std::string::npos, bridge.err.find("cannot reach")) << bridge.err;
}

TEST_F(BridgeTest, DosboxThatRefusesTellsTheCallerAndStaysUp) {
  ReservedPort unused = ReservePort();
  int port = StartBridge(bridge,
                         {"--listen", "127.0.0.1:0", "--dosbox",
                          "127.0.0.1:" + std::to_string(unused.port), "--node",
                          node, "--gtpath", "C:\\GT\\NODE1"},
                         {{"KORVA_DRIVE_C", drive}});
  ASSERT_NE(0, port) << bridge.err;
  // Twice: the node is free again after the first.
  for (int call = 0; call < 2; ++call) {
    int caller = ConnectToLoopback(port);
    ASSERT_GE(caller, 0);
    std::string got;
    EXPECT_TRUE(ReadToEnd(caller, got));
    close(caller);
    EXPECT_EQ(kTelnetOffers + kNoBbs, got) << "call " << call;
  }
  ReleasePort(unused);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  // Told once, not for every caller: each is counted.
  std::string refused = "korva-bridge: node 1 (" + node +
                        ") does not answer: cannot reach DOSBox at 127.0.0.1:" +
                        std::to_string(unused.port) +
                        ": Connection refused; tried again when no other "
                        "node is free\n";
  std::size_t first = bridge.err.find(refused);
  ASSERT_NE(std::string::npos, first) << bridge.err;
  EXPECT_EQ(std::string::npos, bridge.err.find(refused, first + 1))
      << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: callers turned away with no node "
                            "answering so far: 2\n"))
      << bridge.err;
  EXPECT_EQ(0u, Count(bridge.err, "korva-bridge: call: ")) << bridge.err;
}

// Node 1's DOSBox does not take the call (refused, ended at once, or the
// connection never made): the caller goes on to node 2 with what it typed,
// and the log says so once. Node 1 is tried again when no other is free.
TEST_F(BridgeTest, ACallerPassesOverANodeWhoseDosboxDoesNotTakeTheCall) {
  enum class Node1 { kRefuses, kEndsAtOnce, kNeverConnects };
  static const struct {
    Node1 node1;
    const char* why;
  } kCases[] = {
      {Node1::kRefuses,
       "cannot reach DOSBox at 127.0.0.1:%d: Connection "
       "refused"},
      {Node1::kEndsAtOnce,
       "DOSBox at 127.0.0.1:%d ended the call at once (it does while the "
       "BBS holds DTR low)"},
      {Node1::kNeverConnects,
       "cannot reach DOSBox at 127.0.0.1:%d: Connection timed out"},
  };
  const std::string node2 = drive + "/GT/NODE2";
  ASSERT_EQ(0, mkdir(node2.c_str(), 0755));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ReservedPort node1 = ReservePort();
    // A full queue: the next connection is never made.
    int queued = -1;
    if (c.node1 == Node1::kEndsAtOnce) {
      ASSERT_EQ(0, listen(node1.fd, 4));
    }
    if (c.node1 == Node1::kNeverConnects) {
      ASSERT_EQ(0, listen(node1.fd, 0));
      queued = ConnectToLoopback(node1.port);
      ASSERT_GE(queued, 0);
    }
    dosboxListener = ListenOnLoopback(dosboxPort);
    int port = StartBridge(
        bridge,
        {"--listen", "127.0.0.1:0", "--raw", "--node", node, "--dosbox",
         "127.0.0.1:" + std::to_string(node1.port), "--gtpath", "C:\\GT\\NODE1",
         "--node", node2, "--dosbox", "127.0.0.1:" + std::to_string(dosboxPort),
         "--gtpath", "C:\\GT\\NODE2", "--calls-per-address", "5"},
        {{"KORVA_DRIVE_C", drive}});
    ASSERT_NE(0, port) << bridge.err;
    int first = ConnectToLoopback(port);
    ASSERT_GE(first, 0);
    SendAll(first, "AT\r");
    if (c.node1 == Node1::kEndsAtOnce) close(AcceptWithin(node1.fd));
    int dosbox2 = AcceptWithin(dosboxListener);
    ASSERT_GE(dosbox2, 0) << bridge.err;
    std::string atBbs, got;
    EXPECT_TRUE(ReadUntil(dosbox2, atBbs, "AT\r")) << bridge.err;
    EXPECT_EQ("AT\r", atBbs);
    SendAll(dosbox2, "CONNECT\r\n");
    EXPECT_TRUE(ReadUntil(first, got, "CONNECT\r\n")) << bridge.err;

    char why[160];
    std::snprintf(why, sizeof why, c.why, node1.port);
    const std::string notAnswering = "korva-bridge: node 1 (" + node +
                                     ") does not answer: " + why +
                                     "; tried again when no other node is "
                                     "free\n";
    EXPECT_TRUE(ReadLogUntil(bridge, notAnswering)) << bridge.err;
    if (c.node1 == Node1::kRefuses) {
      // With node 2 taken, node 1 is tried again: still refused, the
      // caller is told; then it answers.
      int second = ConnectToLoopback(port);
      std::string told;
      EXPECT_TRUE(ReadToEnd(second, told));
      close(second);
      EXPECT_EQ(kNoBbs, told);
      ASSERT_EQ(0, listen(node1.fd, 4));
      int third = ConnectToLoopback(port);
      int dosbox1 = AcceptWithin(node1.fd);
      ASSERT_GE(dosbox1, 0) << bridge.err;
      SendAll(dosbox1, "RING\r\n");
      std::string rang;
      EXPECT_TRUE(ReadUntil(third, rang, "RING\r\n")) << bridge.err;
      EXPECT_TRUE(ReadLogUntil(
          bridge, "korva-bridge: node 1 (" + node + ") answers again\n"))
          << bridge.err;
      close(third);
      close(dosbox1);
    }
    close(first);
    close(dosbox2);
    if (queued >= 0) close(queued);
    EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
    EXPECT_EQ(1u, Count(bridge.err, " does not answer: ")) << bridge.err;
    // A line for each call served, none for the caller turned away.
    EXPECT_EQ(c.node1 == Node1::kRefuses ? 2u : 1u,
              Count(bridge.err, "korva-bridge: call: "))
        << bridge.err;
    EXPECT_NE(std::string::npos,
              bridge.err.find("korva-bridge: call: node 2 (" + node2 +
                              "), caller 127.0.0.1:"))
        << bridge.err;
    ReleasePort(node1);
    close(dosboxListener);
    dosboxListener = -1;
  }
}

TEST_F(BridgeTest, RequestWithNoCallerIsRemovedAndLinksAreLeftAlone) {
  // One left from before the bridge started, and one made while it runs.
  WriteBytes(node + "/KORVA.REQ", "door\r\n");
  ASSERT_NE(0, Start(KORVA_BINARY)) << bridge.err;
  std::string stale = "korva-bridge: " + node +
                      "/KORVA.REQ appeared with no caller on the node; "
                      "removed\n";
  EXPECT_NE(std::string::npos, bridge.err.find(stale)) << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));

  std::size_t seen = bridge.err.size();
  WriteBytes(node + "/korva.req", "door\r\n");
  ASSERT_TRUE(ReadLogUntil(bridge, "no caller", seen)) << bridge.err;
  EXPECT_FALSE(FileExists(node + "/korva.req")) << bridge.err;

  // A link by that name is not the BBS's request: neither it nor what it
  // points to is removed.
  WriteBytes(dir + "/precious", "keep");
  seen = bridge.err.size();
  ASSERT_EQ(
      0, symlink((dir + "/precious").c_str(), (node + "/KORVA.REQ").c_str()));
  ASSERT_TRUE(ReadLogUntil(bridge, "left alone", seen)) << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: " + node +
                            "/KORVA.REQ is not a regular file; left alone\n"))
      << bridge.err;
  EXPECT_EQ("keep", ReadFileBytes(node + "/KORVA.REQ"));
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
}

TEST_F(BridgeTest, DoorGetsTheSwitchesKorvaTakes) {
  int port = Start(KORVA_BINARY, {"--raw"});
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  // Relayed: the bridge has the caller on the line.
  SendAll(dosbox, "CONNECT\r\n");
  std::string connect;
  ASSERT_TRUE(ReadUntil(caller, connect, "\n"));
  // Written as one who has not yet ended the line: read once it is closed.
  int request =
      open((node + "/KORVA.REQ").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(request, 0);
  const std::string line = "door /LN:1 $(touch x) /nt";
  ASSERT_EQ(ssize_t(line.size()), write(request, line.data(), line.size()));
  close(request);
  ASSERT_TRUE(ReadLogUntil(bridge, "door run: ")) << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: " + node +
                            "/KORVA.REQ: refused $(touch x) (korva DOOR takes "
                            "/LN:, /EX:, /NT and /NF), the door runs without "
                            "them\n"))
      << bridge.err;

  KorvaRun want = RunDoorDirectly(drive, {"/LN:1", "/nt"});
  ASSERT_EQ(0, want.status) << want.err;
  // No totals box: the switches took.
  EXPECT_EQ(std::string::npos, want.out.find("\xBA\xFA\xBA"));
  std::string got;
  EXPECT_TRUE(ReadUntil(caller, got, want.out.substr(want.out.size() - 16)));
  EXPECT_TRUE(want.out == got)
      << "want " << want.out.size() << " bytes, got " << got.size();
  close(caller);
  close(dosbox);
  EXPECT_FALSE(FileExists(node + "/x"));
}

// Stops `pid`, a child of the test, and waits until it has stopped.
bool StopUntilContinued(int pid) {
  int status = 0;
  return kill(pid, SIGSTOP) == 0 && waitpid(pid, &status, WUNTRACED) == pid &&
         WIFSTOPPED(status);
}

TEST_F(BridgeTest, RequestThatComesWithSigtermIsRemoved) {
  ASSERT_NE(0, Start(KORVA_BINARY)) << bridge.err;
  // Stopped, the bridge finds both at once when it goes on.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  WriteBytes(node + "/KORVA.REQ", "door\r\n");
  ASSERT_EQ(0, kill(bridge.pid, SIGTERM));
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  EXPECT_EQ(0, WaitForEnd(bridge)) << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ")) << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: ending on signal 15 (Terminated)\n"
                            "korva-bridge: " +
                            node +
                            "/KORVA.REQ appeared with no caller on the node; "
                            "removed\n"))
      << bridge.err;
}

TEST_F(BridgeTest, CallerWhoLeavesBeforeDosboxAnswersFreesTheNode) {
  // A DOSBox whose queue is full: the bridge's connection is not answered.
  close(ListenOnLoopback(dosboxPort));
  dosboxListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(dosboxListener, reinterpret_cast<sockaddr*>(&address),
                    sizeof address));
  ASSERT_EQ(0, listen(dosboxListener, 0));
  socklen_t size = sizeof address;
  getsockname(dosboxListener, reinterpret_cast<sockaddr*>(&address), &size);
  int filler = ConnectToLoopback(ntohs(address.sin_port));
  ASSERT_GE(filler, 0);
  int port =
      StartBridge(bridge,
                  {"--listen", "127.0.0.1:0", "--dosbox",
                   "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                   "--node", node, "--gtpath", "C:\\GT\\NODE1"},
                  {{"KORVA_DRIVE_C", drive}});
  ASSERT_NE(0, port) << bridge.err;
  int first = ConnectToLoopback(port);
  ASSERT_GE(first, 0);
  // Moved in whole, so that one event brings it and none follows its line.
  auto ask = [&] {
    WriteBytes(dir + "/request", "door\r\n");
    ASSERT_EQ(
        0, rename((dir + "/request").c_str(), (node + "/KORVA.REQ").c_str()));
  };
  // Taken once its telnet offers come; the request's line then says that it
  // waits for DOSBox.
  std::string offers;
  ASSERT_TRUE(ReadUntil(first, offers, kTelnetOffers));
  ask();
  ASSERT_TRUE(ReadLogUntil(bridge, "no caller on the node")) << bridge.err;
  // Its hang-up and a second request are seen together: the request's line
  // comes before the hang-up is dealt with, and a next caller after it.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  close(first);
  std::size_t seen = bridge.err.size();
  ask();
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  ASSERT_TRUE(ReadLogUntil(bridge, "no caller on the node", seen))
      << bridge.err;
  int second = ConnectToLoopback(port);
  ASSERT_GE(second, 0);
  // Taken (its telnet offers come), not told the node is busy: it waits for
  // DOSBox as the first did.
  std::string got;
  EXPECT_TRUE(ReadUntil(second, got, kTelnetOffers));
  ASSERT_EQ(0, kill(bridge.pid, SIGTERM));
  EXPECT_TRUE(ReadToEnd(second, got));
  EXPECT_EQ(kTelnetOffers, got);
  close(second);
  close(filler);
  EXPECT_EQ(0, WaitForEnd(bridge)) << bridge.err;
  EXPECT_EQ(std::string::npos, bridge.err.find("busy")) << bridge.err;
}

// Relays both ways (telnet's byte 255 doubled on the caller's side, both
// ways), then opens the door with the test's KORVA.REQ; returns the
// caller's socket with "DOOR READY" read, and DOSBox's side in `dosbox`.
int OpenHeldDoor(BridgeTest& test, int port, int& dosbox) {
  int caller = ConnectToLoopback(port);
  EXPECT_GE(caller, 0);
  dosbox = AcceptWithin(test.dosboxListener);
  EXPECT_GE(dosbox, 0);
  SendAll(caller, std::string("ATDT\xff\xff\r", 7));
  std::string atBbs, atCaller;
  EXPECT_TRUE(ReadUntil(dosbox, atBbs, "\r"));
  EXPECT_EQ(std::string("ATDT\xff\r", 6), atBbs);
  SendAll(dosbox, std::string("CONNECT\xff\r\n", 10));
  EXPECT_TRUE(ReadUntil(caller, atCaller, "\n"));
  EXPECT_EQ(kTelnetOffers + std::string("CONNECT\xff\xff\r\n", 11), atCaller);
  WriteBytes(test.node + "/KORVA.REQ", "door\r\n");
  std::string door;
  EXPECT_TRUE(ReadUntil(caller, door, kReady)) << test.bridge.err;
  EXPECT_EQ(kReady, door);
  return caller;
}

int DoorPid(const std::string& dir) {
  return std::atoi(ReadFileBytes(dir + "/door.pid").c_str());
}

TEST_F(BridgeTest, SigtermDuringTheDoorEndsEverythingCleanly) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenHeldDoor(*this, port, dosbox);
  int doorPid = DoorPid(dir);
  ASSERT_GT(doorPid, 0);
  // KORVA.BAT sees that the bridge took its request.
  EXPECT_TRUE(FileExists(node + "/KORVA.RUN"));

  // The caller is closed and DOSBox's call ended; KORVA.REQ stays until
  // DOSBox has closed its end, where the BBS loses its carrier.
  ASSERT_EQ(0, kill(bridge.pid, SIGTERM));
  std::string rest, atBbs;
  EXPECT_TRUE(ReadToEnd(caller, rest));
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs));
  EXPECT_TRUE(FileExists(node + "/KORVA.REQ")) << bridge.err;
  close(caller);
  close(dosbox);
  EXPECT_EQ(0, WaitForEnd(bridge));
  EXPECT_FALSE(FileExists(node + "/KORVA.RUN"));
  EXPECT_EQ("", rest);
  EXPECT_EQ("", atBbs);
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  EXPECT_FALSE(ProcessExists(doorPid));
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: door run: node 1 (" + node +
                            "), caller 127.0.0.1:"))
      << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find(", korva ended by signal 15 (Terminated), "))
      << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: ending on signal 15 (Terminated)\n"))
      << bridge.err;
}

// Each node has its own door: two run at once, each with its node's files
// and its own KORVA.REQ; one ends while the other runs, and the bridge's
// end ends the other.
TEST_F(BridgeTest, DoorsOfTwoNodesRunAtOnceEachWithItsOwn) {
  const std::string node2 = drive + "/GT/NODE2";
  HostDescription host;
  std::string error;
  ASSERT_TRUE(
      ParseHostDescription("cnf: CM 1\n"
                           "caller: xxANN SMITH 2400\n"
                           "user: SYSOP\n"
                           "user: ANN SMITH | calls=5 down=9\n",
                           host, error))
      << error;
  ASSERT_TRUE(WriteHostDirectory(host, node2, error)) << error;
  int dosbox2Port = 0;
  int listener2 = ListenOnLoopback(dosbox2Port);
  int port = StartFakeNodeBridge(*this, KORVA_HELD_DOOR,
                                 {"--raw", "--node", node2, "--dosbox",
                                  "127.0.0.1:" + std::to_string(dosbox2Port),
                                  "--gtpath", "C:\\GT\\NODE2"});
  ASSERT_NE(0, port) << bridge.err;
  const std::string folders[2] = {node, node2};
  int listeners[2] = {dosboxListener, listener2};
  int callers[2], dosboxes[2], pids[2];
  for (int n = 0; n < 2; ++n) {
    callers[n] = ConnectToLoopback(port);
    ASSERT_GE(callers[n], 0);
    dosboxes[n] = AcceptWithin(listeners[n]);
    ASSERT_GE(dosboxes[n], 0) << "node " << n + 1 << "\n" << bridge.err;
    SendAll(dosboxes[n], "CONNECT\r\n");
    std::string got;
    EXPECT_TRUE(ReadUntil(callers[n], got, "CONNECT\r\n"));
    WriteBytes(folders[n] + "/KORVA.REQ", "door\r\n");
    got.clear();
    ASSERT_TRUE(ReadUntil(callers[n], got, kReady)) << bridge.err;
    pids[n] = DoorPid(dir);
  }
  // Node 2's caller goes on: its door shows node 2's files and ends alone.
  SendAll(callers[1], "x");
  std::string door;
  ASSERT_TRUE(ReadLogUntil(bridge, "korva-bridge: door run: node 2 (" + node2 +
                                       "), caller 127.0.0.1:"))
      << bridge.err;
  KorvaRun direct = RunDoorDirectly(drive, {}, "x", "C:\\GT\\NODE2");
  ASSERT_TRUE(ReadUntil(callers[1], door, direct.out)) << door;
  EXPECT_EQ(direct.out, door);
  EXPECT_NE(std::string::npos, door.find("ANN SMITH"));
  EXPECT_FALSE(FileExists(node2 + "/KORVA.REQ"));
  EXPECT_TRUE(FileExists(node + "/KORVA.REQ"));
  EXPECT_TRUE(ProcessExists(pids[0]));
  EXPECT_EQ(std::string::npos, bridge.err.find("door run: node 1 ("));

  // The end: node 1's call is hung up at DOSBox, then its KORVA.REQ goes.
  ASSERT_EQ(0, kill(bridge.pid, SIGTERM));
  std::string rest;
  EXPECT_TRUE(ReadToEnd(dosboxes[0], rest));
  close(dosboxes[0]);
  dosboxes[0] = -1;
  EXPECT_EQ(0, WaitForEnd(bridge)) << bridge.err;
  EXPECT_EQ(std::string::npos, bridge.err.find("did not end the call"))
      << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  EXPECT_FALSE(ProcessExists(pids[0]));
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: door run: node 1 (" + node +
                            "), caller 127.0.0.1:"))
      << bridge.err;
  for (int n = 0; n < 2; ++n) {
    close(callers[n]);
    if (dosboxes[n] >= 0) close(dosboxes[n]);
  }
  close(listener2);
}

TEST_F(BridgeTest, RequestThatCannotBeRemovedSaysWhy) {
  dosboxListener = ListenOnLoopback(dosboxPort);
  std::string program = KORVA_BRIDGE_BINARY;
  std::vector<std::string> args = {
      "--listen", "127.0.0.1:0",
      "--dosbox", "127.0.0.1:" + std::to_string(dosboxPort),
      "--node",   node,
      "--gtpath", "C:\\GT\\NODE1",
      "--korva",  KORVA_HELD_DOOR};
  // Root too is held to the folder's rights once it has no capability.
  if (geteuid() == 0) {
    args.insert(args.begin(),
                {"--bounding-set=-all", "--inh-caps=-all", program});
    program = "/usr/bin/setpriv";
  }
  bridge = StartBackground(program, args,
                           {{"KORVA_DRIVE_C", drive},
                            {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY},
                            {"KORVA_HELD_DOOR_PIDFILE", dir + "/door.pid"}});
  ASSERT_TRUE(ReadLogUntil(bridge, " for node")) << bridge.err;
  const std::string listening = "listening on 127.0.0.1:";
  int port = std::atoi(bridge.err.c_str() + bridge.err.find(listening) +
                       listening.size());
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenHeldDoor(*this, port, dosbox);
  ASSERT_EQ(0, chmod(node.c_str(), 0555));
  SendAll(caller, "\r");
  ASSERT_TRUE(ReadLogUntil(bridge, "door run: ")) << bridge.err;
  ASSERT_EQ(0, chmod(node.c_str(), 0755));
  close(caller);
  close(dosbox);
  const std::string me = UserName(geteuid());
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: cannot remove " + node +
                            "/KORVA.REQ: folder " + node +
                            " is not writable by " + me + " (owner " + me +
                            ", mode 0555); the BBS waits until it is gone\n"))
      << bridge.err;
}

TEST_F(BridgeTest, RequestReplacedDuringTheDoorIsLeftAlone) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenHeldDoor(*this, port, dosbox);
  WriteBytes(node + "/NEW.REQ", "someone else's");
  ASSERT_EQ(0,
            rename((node + "/NEW.REQ").c_str(), (node + "/KORVA.REQ").c_str()));
  std::size_t seen = bridge.err.size();
  // The caller's key lets korva run; it ends, and the bridge looks at the
  // request it was asked through.
  SendAll(caller, "x");
  EXPECT_TRUE(ReadLogUntil(bridge, ", korva exit status 0, ", seen))
      << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: " + node +
                            "/KORVA.REQ is no longer the file the BBS made; "
                            "left alone\n"))
      << bridge.err;
  EXPECT_EQ("someone else's", ReadFileBytes(node + "/KORVA.REQ"));
  // Said once: the request is looked at once.
  EXPECT_EQ(bridge.err.find("no longer the file"),
            bridge.err.rfind("no longer the file"))
      << bridge.err;
  // Relaying again.
  SendAll(caller, "+++");
  std::string atBbs;
  EXPECT_TRUE(ReadUntil(dosbox, atBbs, "+++"));
  EXPECT_EQ("+++", atBbs);
  close(caller);
  close(dosbox);
}

TEST_F(BridgeTest, WhatTheBbsSentBeforeTheRequestComesBeforeTheDoor) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, kTelnetOffers));
  // Stopped, the bridge finds the BBS's last bytes and the request in one
  // round when it goes on.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  SendAll(dosbox, "\x1b[2JGoing to the door\xff\r\n");
  WriteBytes(node + "/KORVA.REQ", "door\r\n");
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  EXPECT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  EXPECT_EQ(kTelnetOffers + "\x1b[2JGoing to the door\xff\xff\r\n" + kReady,
            got);
  close(caller);
  close(dosbox);
}

// Lowers the descriptor limit of process `pid` so that exactly `free`
// descriptors are left to it.
bool LeaveDescriptors(int pid, int free) {
  std::set<int> used;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') used.insert(std::atoi(entry->d_name));
  closedir(dir);
  int limit = 0;
  for (; free > 0 || used.count(limit) != 0; ++limit)
    if (used.count(limit) == 0) --free;
  rlimit lowered = {rlim_t(limit), rlim_t(limit)};
  return prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr) == 0;
}

TEST_F(BridgeTest, NoDescriptorFreeWaitsForOneWithoutSpinning) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  // Room for the caller and DOSBox's connection, and no more: taking the
  // caller uses the last two, and the listener is asked no more.
  ASSERT_TRUE(LeaveDescriptors(bridge.pid, 2)) << std::strerror(errno);
  int first = ConnectToLoopback(port);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  SendAll(first, "1");
  std::string atBbs;
  ASSERT_TRUE(ReadUntil(dosbox, atBbs, "1"));
  // Waits in the queue meanwhile.
  int second = ConnectToLoopback(port);
  ASSERT_GE(second, 0);

  // The first caller's end frees both: the second is taken.
  close(first);
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs));
  close(dosbox);
  dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  SendAll(second, "2");
  atBbs.clear();
  EXPECT_TRUE(ReadUntil(dosbox, atBbs, "2"));
  close(second);
  close(dosbox);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  // Once for each caller who took the last two; a bridge that kept asking
  // the listener would have said it over and over while the second waited.
  std::string line =
      "korva-bridge: no descriptor left for another caller: Too many open "
      "files; callers wait until one of the bridge's connections closes\n";
  std::size_t at = bridge.err.find(line);
  ASSERT_NE(std::string::npos, at) << bridge.err;
  at = bridge.err.find(line, at + 1);
  ASSERT_NE(std::string::npos, at) << bridge.err;
  EXPECT_EQ(at, bridge.err.rfind(line)) << bridge.err.substr(0, 2000);
}

}  // namespace
