// korva-bridge under hostile and faulty conditions, with the test standing
// in for DOSBox and the door a small shell script the test writes: callers
// who read nothing, a node folder that goes and comes back, a queue of
// folder events that overflows, descriptors that run out, floods of busy
// callers, and each promise of a clean end.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "hostgen.h"
#include "support/bridge_harness.h"
#include "support/korva_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char kBusy[] =
    "This node is busy; please call again later.\r\n";
constexpr const char kReady[] = "DOOR READY\r\n";

struct HostileTest : testing::Test, FakeNode {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeFakeNode(*this, kFakeNodeHost, error)) << error;
  }
  void TearDown() override { EndFakeNode(*this); }
  void Stop() { StopFakeNodeBridge(*this); }

  // The bridge in front of the test's own listening socket as DOSBox.
  int Start(const std::string& korva,
            const std::vector<std::pair<std::string, std::string>>& more = {}) {
    return StartFakeNodeBridge(*this, korva, {}, more);
  }

  // A door script: its process id goes to door.pid, `ready` sends
  // "DOOR READY" to the caller, and `release` waits until the test calls
  // Release().
  std::string Door(const std::string& body) {
    std::string fifo = dir + "/release";
    mkfifo(fifo.c_str(), 0600);
    std::string path = dir + "/door.sh";
    WriteBytes(path,
               "#!/bin/sh\n"
               "echo $$ > '" +
                   dir +
                   "/door.pid'\n"
                   "ready() { printf 'DOOR READY\\r\\n'; }\n"
                   "release() { read line < '" +
                   fifo + "'; }\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  // The door may not have opened its end yet: a non-blocking open fails
  // with ENXIO until it has, and the guard bounds the wait.
  void Release() {
    auto deadline = std::chrono::steady_clock::now() + kGuard;
    int fd;
    while ((fd = open((dir + "/release").c_str(),
                      O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           errno == ENXIO && std::chrono::steady_clock::now() < deadline) {
      usleep(10000);
    }
    ASSERT_GE(fd, 0) << "the door's release FIFO: " << std::strerror(errno)
                     << " (no reader within " << kGuard.count() << " s?)";
    SendAll(fd, "go\n");
    close(fd);
  }
  int DoorPid() { return std::atoi(ReadFileBytes(dir + "/door.pid").c_str()); }

  // A caller relayed to DOSBox (its side in `dosbox`), then in the door
  // once "DOOR READY" has reached it.
  int OpenDoor(int port, int& dosbox) {
    int caller = ConnectToLoopback(port);
    EXPECT_GE(caller, 0);
    dosbox = AcceptWithin(dosboxListener);
    EXPECT_GE(dosbox, 0);
    SendAll(dosbox, "CONNECT\r\n");
    std::string got;
    EXPECT_TRUE(ReadUntil(caller, got, "CONNECT\r\n"));
    WriteBytes(node + "/KORVA.REQ", "door\r\n");
    EXPECT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
    return caller;
  }
};

// Stops `pid`, a child of the test, and waits until it has stopped.
bool StopUntilContinued(int pid) {
  int status = 0;
  return kill(pid, SIGSTOP) == 0 && waitpid(pid, &status, WUNTRACED) == pid &&
         WIFSTOPPED(status);
}

// Waits until process `pid` (not the test's child) has ended and waits to
// be collected; false after the guard.
bool WaitUntilZombie(int pid) {
  Clock::time_point deadline = Clock::now() + kGuard;
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    std::string text = ReadFileBytes(stat);
    std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() &&
        text[close + 2] == 'Z')
      return true;
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "no end of door process %d within the guard\n", pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Lowers the descriptor limit of process `pid` so that exactly `free`
// descriptors are left to it.
bool LeaveDescriptors(int pid, int free) {
  std::set<int> used;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.') used.insert(std::atoi(entry->d_name));
  closedir(listing);
  int limit = 0;
  for (; free > 0 || used.count(limit) != 0; ++limit)
    if (used.count(limit) == 0) --free;
  rlimit lowered = {rlim_t(limit), rlim_t(limit)};
  return prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr) == 0;
}

TEST_F(HostileTest, EndingSignalsEndTheDoorAndTheBridgeCleanly) {
  static const struct {
    int signal;
    const char* line;
  } kCases[] = {
      {SIGINT, "korva-bridge: ending on signal 2 (Interrupt)\n"},
      {SIGHUP, "korva-bridge: ending on signal 1 (Hangup)\n"},
  };
  for (const auto& c : kCases) {
    int port = Start(KORVA_HELD_DOOR);
    ASSERT_NE(0, port) << bridge.err;
    int dosbox = -1;
    int caller = OpenDoor(port, dosbox);
    int doorPid = DoorPid();
    ASSERT_GT(doorPid, 0) << c.line;
    ASSERT_EQ(0, kill(bridge.pid, c.signal));
    EXPECT_EQ(0, WaitForEnd(bridge)) << c.line << bridge.err;
    std::string rest;
    EXPECT_TRUE(ReadToEnd(caller, rest)) << c.line;
    EXPECT_TRUE(ReadToEnd(dosbox, rest)) << c.line;
    close(caller);
    close(dosbox);
    EXPECT_FALSE(FileExists(node + "/KORVA.REQ")) << c.line;
    EXPECT_FALSE(ProcessExists(doorPid)) << c.line;
    EXPECT_NE(std::string::npos, bridge.err.find(c.line)) << bridge.err;
    EXPECT_NE(std::string::npos,
              bridge.err.find(", korva ended by signal 15 (Terminated), "))
        << c.line << bridge.err;
    Stop();
  }
}

TEST_F(HostileTest, KorvaThatIgnoresSigtermIsKilledAfterItsGrace) {
  int port = Start(Door("trap '' TERM\nready\nexec sleep 600\n"));
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenDoor(port, dosbox);
  int doorPid = DoorPid();
  ASSERT_GT(doorPid, 0);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  EXPECT_FALSE(ProcessExists(doorPid));
  EXPECT_NE(std::string::npos,
            bridge.err.find(", korva ended by signal 9 (Killed), "))
      << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  close(caller);
  close(dosbox);
}

TEST_F(HostileTest, DoorThatStopsReadingRaisesNoSigpipe) {
  int port =
      Start(Door("exec 0<&-\nready\nrelease\nprintf 'BYE\\r\\n'\nexit 0\n"));
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenDoor(port, dosbox);
  // Both wait while the bridge is stopped: it reads the key and takes the
  // busy caller in one round, writes the key to the door's closed input in
  // the next, and only then the busy caller's message.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  SendAll(caller, "x");
  int busy = ConnectToLoopback(port);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  std::string told;
  EXPECT_TRUE(ReadToEnd(busy, told));
  close(busy);
  EXPECT_EQ(kBusy, told) << bridge.err;
  Release();
  std::string got;
  EXPECT_TRUE(ReadUntil(caller, got, "BYE\r\n")) << bridge.err;
  EXPECT_TRUE(ReadLogUntil(bridge, ", korva exit status 0, ")) << bridge.err;
  close(caller);
  close(dosbox);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
}

TEST_F(HostileTest, KorvasLastOutputIsDrainedWith255Doubled) {
  int port = Start(Door("ready\nrelease\nprintf 'LAST\\377BYTES\\r\\n'\n"));
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenDoor(port, dosbox);
  int doorPid = DoorPid();
  // The bridge finds korva's end and its last bytes in one round.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  Release();
  ASSERT_TRUE(WaitUntilZombie(doorPid));
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  std::string got;
  EXPECT_TRUE(ReadUntil(caller, got, "BYTES\r\n")) << bridge.err;
  EXPECT_NE(std::string::npos, got.find("LAST\xff\xff"
                                        "BYTES\r\n"))
      << got;
  close(caller);
  close(dosbox);
}

TEST_F(HostileTest, TelnetCommandsAreKeptFromTheDoor) {
  // IAC WILL SGA ends in byte 3, which would stop the door as Ctrl-C.
  int port = Start(Door("ready\nhead -c 3 > '" + dir + "/door.in'\n"));
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenDoor(port, dosbox);
  SendAll(caller, "\xff\xfb\x03x\xff\xffy");
  EXPECT_TRUE(ReadLogUntil(bridge, ", korva exit status 0, ")) << bridge.err;
  EXPECT_EQ("x\xffy", ReadFileBytes(dir + "/door.in"));
  close(caller);
  close(dosbox);
}

TEST_F(HostileTest, HangUpDuringTheDoorClosesDosboxsConnection) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  int dosbox = -1;
  int caller = OpenDoor(port, dosbox);
  close(caller);
  // The BBS sees its line end at once, before its request goes.
  std::string atBbs;
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs)) << bridge.err;
  EXPECT_TRUE(FileExists(node + "/KORVA.REQ"));
  close(dosbox);
  EXPECT_TRUE(ReadLogUntil(bridge, ", caller hung up")) << bridge.err;
  EXPECT_FALSE(FileExists(node + "/KORVA.REQ"));
  EXPECT_EQ(std::string::npos, bridge.err.find("did not end the call"))
      << bridge.err;
}

// Sends `bytes` on `from` while reading `to` (`readSize` bytes a read),
// closes `from`, and reads `to` (unless -1) to its end into `got`; false
// when the guard passes first.
bool SendCloseAndRead(int from, std::string_view bytes, int to,
                      std::string& got, std::size_t readSize = 65536) {
  Clock::time_point deadline = Clock::now() + kGuard;
  fcntl(from, F_SETFL, O_NONBLOCK);
  for (;;) {
    if (to < 0 && from < 0) return true;
    pollfd set[2] = {{to, POLLIN, 0}, {from, POLLOUT, 0}};
    int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - Clock::now())
                             .count());
    if (left <= 0 || poll(set, from >= 0 ? 2 : 1, left) <= 0) {
      std::fprintf(stderr, "no end from the caller within the guard\n");
      return false;
    }
    if (set[1].revents & POLLOUT) {
      ssize_t n = send(from, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
      if (bytes.empty()) {
        close(from);
        from = -1;
      }
    }
    if (set[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t n = read(to, buffer, std::min(readSize, sizeof buffer));
      if (n <= 0) return from < 0;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// A caller whose socket takes only a few kilobytes at a time.
int ConnectWithSmallWindow(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(HostileTest, TheBbsLastBytesReachTheCallerWhenItHangsUp) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  // DOSBox's bytes and its end wait together while the bridge is stopped,
  // more than the bridge reads at once: it holds bytes for the caller when
  // it reads the end. No byte 255, which telnet doubles.
  ASSERT_TRUE(StopUntilContinued(bridge.pid));
  std::string screens(1 << 20, '\0');
  for (std::size_t i = 0; i < screens.size(); ++i)
    screens[i] = static_cast<char>(i % 251);
  fcntl(dosbox, F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  for (ssize_t n = 0; n >= 0 && sent<screens.size(); sent += n> 0 ? n : 0)
    n = send(dosbox, screens.data() + sent, screens.size() - sent,
             MSG_NOSIGNAL);
  screens.resize(sent);
  ASSERT_GT(sent, std::size_t(65536));
  close(dosbox);
  ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
  std::string got;
  EXPECT_TRUE(ReadToEnd(caller, got));
  close(caller);
  ASSERT_GE(got.size(), screens.size());
  EXPECT_TRUE(
      got.compare(got.size() - screens.size(), screens.size(), screens) == 0)
      << got.size() << " bytes";

  // A caller who reads nothing until the bridge has taken the BBS's
  // hang-up, behind a small send buffer: most of the screen is still in the
  // bridge's own buffer then.
  Stop();
  port = Start(KORVA_BINARY, {{"LD_PRELOAD", KORVA_SEND_BUFFER_SHIM},
                              {"KORVA_SHIM_SEND_BUFFER", "4096"}});
  ASSERT_NE(0, port) << bridge.err;
  caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int window = 4096;
  setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  screens.resize(60000);
  SendAll(dosbox, screens);
  ASSERT_EQ(0, shutdown(dosbox, SHUT_WR));
  std::string atBbs;
  EXPECT_TRUE(ReadToEnd(dosbox, atBbs));  // the bridge has let DOSBox go
  close(dosbox);
  got.clear();
  EXPECT_TRUE(ReadToEnd(caller, got));
  close(caller);
  EXPECT_EQ(kTelnetOffers + screens, got) << got.size() << " bytes";
}

TEST_F(HostileTest, CallerWhoReadsNothingFreesTheNodeWhenTheBbsHangsUp) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  int silent = ConnectWithSmallWindow(port);
  ASSERT_GE(silent, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  // More than every buffer on the way holds, DOSBox's end behind it: all
  // taken once the bridge drops what the stuck caller does not take.
  std::string screens(16 << 20, 'x'), nothing;
  ASSERT_TRUE(SendCloseAndRead(dosbox, screens, -1, nothing));
  EXPECT_TRUE(ReadLogUntil(bridge,
                           " has taken nothing for 10 s: what the BBS sends "
                           "is dropped until it takes some\n"))
      << bridge.err;
  // The call ends with DOSBox's, and the next caller is served.
  EXPECT_TRUE(ReadLogUntil(bridge, "korva-bridge: call: node ")) << bridge.err;
  int next = ConnectToLoopback(port);
  ASSERT_GE(next, 0);
  pollfd dialed = {dosboxListener, POLLIN, 0};
  ASSERT_EQ(1, poll(&dialed, 1, static_cast<int>(kGuard.count() * 1000)))
      << "no call to DOSBox for the next caller\n"
      << bridge.err;
  close(AcceptWithin(dosboxListener));
  close(next);
  close(silent);
}

// Writes to `fd` until it takes nothing more for a while: the far side has
// stopped reading. Only how full the line gets hangs on the wait.
void FillUntilStalled(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string chunk(65536, 'x');
  for (;;) {
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) continue;
    pollfd entry = {fd, POLLOUT, 0};
    if (poll(&entry, 1, 500) == 0) return;
  }
}

TEST_F(HostileTest, CallerWhoHangsUpWhileTheBbsReadsNothingFreesTheNode) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  ASSERT_GE(caller, 0);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  SendAll(dosbox, "CONNECT\r\n");
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, "CONNECT\r\n"));
  // DOSBox reads nothing: the bridge's buffer for it fills and the caller
  // is read no more. The caller's hang-up (a reset, with its bytes unsent)
  // is still seen.
  FillUntilStalled(caller);
  linger reset = {1, 0};
  setsockopt(caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(caller);
  EXPECT_TRUE(ReadLogUntil(bridge, "korva-bridge: call: node ")) << bridge.err;
  close(dosbox);
}

TEST_F(HostileTest, SilentBusyCallersLeaveKorvasPipesTheirDescriptors) {
  int port = Start(KORVA_HELD_DOOR);
  ASSERT_NE(0, port) << bridge.err;
  // The caller, DOSBox's connection and two busy callers take them all.
  ASSERT_TRUE(LeaveDescriptors(bridge.pid, 4)) << std::strerror(errno);
  int caller = ConnectToLoopback(port);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  SendAll(dosbox, "CONNECT\r\n");
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, "CONNECT\r\n"));
  // The third waits in the queue: the two before it were taken.
  int busy[3];
  for (int& fd : busy) fd = ConnectToLoopback(port);
  ASSERT_TRUE(ReadLogUntil(bridge, "no descriptor left")) << bridge.err;
  WriteBytes(node + "/KORVA.REQ", "door\r\n");
  EXPECT_TRUE(ReadUntil(caller, got, kReady)) << bridge.err;
  EXPECT_EQ(std::string::npos, bridge.err.find("cannot start korva"))
      << bridge.err;
  for (int fd : busy) close(fd);
  close(caller);
  close(dosbox);
}

TEST_F(HostileTest, TurnedAwayCallersAreCountedNotLoggedEach) {
  int port = Start(KORVA_BINARY);
  ASSERT_NE(0, port) << bridge.err;
  int caller = ConnectToLoopback(port);
  int dosbox = AcceptWithin(dosboxListener);
  ASSERT_GE(dosbox, 0);
  for (int i = 0; i < 5; ++i) {
    int busy = ConnectToLoopback(port);
    ASSERT_GE(busy, 0);
    std::string told;
    EXPECT_TRUE(ReadToEnd(busy, told));
    close(busy);
    EXPECT_EQ(kBusy, told) << i;
  }
  close(caller);
  close(dosbox);
  EXPECT_EQ(0, StopBackground(bridge)) << bridge.err;
  // All within the minute a count covers: the guard of each wait is less.
  EXPECT_EQ(1u, Count(bridge.err, " turned away: node busy")) << bridge.err;
  EXPECT_NE(std::string::npos,
            bridge.err.find("korva-bridge: callers turned away from the busy "
                            "node so far: 5\n"))
      << bridge.err;
  EXPECT_EQ(1u, Count(bridge.err, "so far: ")) << bridge.err;
}

// How the test makes a request appear, or the folder go before it does.
enum class Arrival {
  kRenamedIn,
  kAfterOverflow,
  kFolderMadeAgain,
  kFolderReplaced
};

TEST_F(HostileTest, RequestIsSeenHoweverItComes) {
  static const struct {
    Arrival how;
    const char* name;
    const char* line;  // said before the request is taken
  } kCases[] = {
      {Arrival::kRenamedIn, "renamed in", ""},
      {Arrival::kAfterOverflow, "after an overflow",
       ": more changes at once than the kernel queues; the folder is looked "
       "at again\n"},
      {Arrival::kFolderMadeAgain, "folder made again", " is watched again\n"},
      {Arrival::kFolderReplaced, "folder replaced", " is watched again\n"},
  };
  int queued = std::atoi(
      ReadFileBytes("/proc/sys/fs/inotify/max_queued_events").c_str());
  for (const auto& c : kCases) {
    if (c.how == Arrival::kAfterOverflow && (queued <= 0 || queued > 100000))
      continue;  // too many files to make for it
    ASSERT_NE(0, Start(KORVA_BINARY)) << c.name << bridge.err;
    std::string request = node + "/KORVA.REQ";
    switch (c.how) {
      case Arrival::kRenamedIn:
        WriteBytes(dir + "/NEW", "door\r\n");
        ASSERT_EQ(0, rename((dir + "/NEW").c_str(), request.c_str()));
        break;
      case Arrival::kAfterOverflow: {
        // The queue fills while the bridge is stopped; the request's own
        // event is lost.
        ASSERT_TRUE(StopUntilContinued(bridge.pid));
        for (int i = 0; i <= queued; ++i) {
          std::string name = node + "/F" + std::to_string(i);
          close(open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
          unlink(name.c_str());
        }
        WriteBytes(request, "door\r\n");
        ASSERT_EQ(0, kill(bridge.pid, SIGCONT));
        break;
      }
      case Arrival::kFolderMadeAgain:
      case Arrival::kFolderReplaced: {
        std::string old = drive + "/GT/OLD";
        if (c.how == Arrival::kFolderMadeAgain)
          RemoveTree(node);
        else
          ASSERT_EQ(0, rename(node.c_str(), old.c_str()));
        ASSERT_TRUE(ReadLogUntil(bridge, "can no longer be seen")) << c.name;
        if (c.how == Arrival::kFolderMadeAgain) {
          ASSERT_EQ(0, mkdir(node.c_str(), 0755));
        } else {
          ASSERT_EQ(0, mkdir((drive + "/GT/NEW").c_str(), 0755));
          ASSERT_EQ(0, rename((drive + "/GT/NEW").c_str(), node.c_str()));
          // The old folder is no longer the node's.
          WriteBytes(old + "/KORVA.REQ", "door\r\n");
        }
        ASSERT_TRUE(ReadLogUntil(bridge, "watched again")) << c.name;
        WriteBytes(request, "door\r\n");
        break;
      }
    }
    EXPECT_TRUE(ReadLogUntil(bridge, "no caller on the node; removed"))
        << c.name << bridge.err;
    EXPECT_FALSE(FileExists(request)) << c.name;
    EXPECT_NE(std::string::npos, bridge.err.find(node + c.line))
        << c.name << bridge.err;
    EXPECT_EQ(0, StopBackground(bridge)) << c.name << bridge.err;
    EXPECT_EQ(1u, Count(bridge.err, "no caller on the node"))
        << c.name << bridge.err;
    if (c.how == Arrival::kFolderReplaced) {
      EXPECT_TRUE(FileExists(drive + "/GT/OLD/KORVA.REQ"));
    }
    Stop();
  }
}

}  // namespace
