// korva-bridge's benchmark: what the bridge costs a caller.
//
// 1. Relay: bytes per second sent by a caller to a stand-in for DOSBox's
//    serial port that echoes them back, through korva-bridge against a
//    direct connection, on loopback, in alternating rounds.
// 2. Keystroke: the round trip of one byte from the caller to the stand-in,
//    which answers it with one byte, through the bridge against a direct
//    connection, alternating call by call.
// 3. Hand-off: the time from a caller's connect to the first byte that the
//    node's stand-in DOSBox sends, relayed to the caller, on a bridge of one
//    node against a bridge of two nodes whose node 1 holds a call, so that
//    the caller goes to node 2; alternating call by call.
// 4. Door: the time from KORVA.REQ appearing in the node's folder to the
//    first byte of korva DOOR at the caller, on both bridges (node 2's
//    caller on the second), beside the time from starting korva DOOR
//    directly (its output on a pipe) to its first byte.
//
// Two nodes may cost a caller at most 10% more than one (kTwoNodeGoal);
// a ratio over it is marked OVER.
//
// usage: korva_bridge_bench [ROUNDS]   (default 15; medians are printed)

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostgen.h"
#include "support/bridge_harness.h"
#include "support/korva_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRelayBytes = 64u << 20;
constexpr std::size_t kChunk = 65536;
constexpr int kKeystrokes = 200;  // a call's worth of keys, each timed
constexpr int kHandOffs = 10;     // calls a round on each bridge
constexpr int kDoorRuns = 4;      // door runs a round on each bridge
constexpr double kTwoNodeGoal = 1.10;

double Seconds(Clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, O_NONBLOCK); }

// What the run starts: a BBS of one node and a BBS of two, on drives of
// their own so that the bridges watch different folders, each bridge in
// front of this program's stand-ins for DOSBox's modems.
struct Bench {
  std::string dir, drive, node, twoDrive, firstNode, secondNode;
  Background bridge, twoBridge;
  int port = 0, twoPort = 0;
  int dosboxPort = 0, listener = -1;
  int firstPort = 0, firstListener = -1, secondPort = 0, secondListener = -1;
  cpu_set_t bridgeProcessor, rest;  // see PinBridges
};

// The samples, in seconds or bytes a second.
struct Figures {
  std::vector<double> direct, bridged, keyDirect, keyBridged;
  std::vector<double> handOne, handTwo, handRatios;
  std::vector<double> viaBridge, viaTwo, doorRatios, alone;
};

// Sends kRelayBytes from `caller`, echoes what reaches `dosbox` back, and
// sets `seconds` to the time until the caller has it all back; false, with
// a line, when the relay stalls.
bool TimeEcho(int caller, int dosbox, double& seconds) {
  NonBlocking(caller);
  NonBlocking(dosbox);
  std::string chunk(kChunk, 'x');
  for (std::size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<char>(i);
  std::string echo;
  std::size_t sent = 0, back = 0;
  char buffer[kChunk];
  Clock::time_point start = Clock::now();
  while (back < kRelayBytes) {
    pollfd set[2] = {};
    set[0].fd = caller;
    set[0].events = POLLIN | (sent < kRelayBytes ? POLLOUT : 0);
    set[1].fd = dosbox;
    set[1].events = POLLIN | (echo.empty() ? 0 : POLLOUT);
    if (poll(set, 2, 60000) <= 0) {
      std::fprintf(stderr, "relay stalled after %zu of %zu bytes\n", back,
                   kRelayBytes);
      return false;
    }
    if (set[0].revents & POLLOUT) {
      ssize_t n =
          write(caller, chunk.data(), std::min(kChunk, kRelayBytes - sent));
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    if (set[1].revents & POLLIN) {
      ssize_t n = read(dosbox, buffer, sizeof buffer);
      if (n > 0) echo.append(buffer, static_cast<std::size_t>(n));
    }
    if (!echo.empty() && (set[1].revents & POLLOUT)) {
      ssize_t n = write(dosbox, echo.data(), echo.size());
      if (n > 0) echo.erase(0, static_cast<std::size_t>(n));
    }
    if (set[0].revents & POLLIN) {
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n > 0) back += static_cast<std::size_t>(n);
    }
  }
  seconds = Seconds(Clock::now() - start);
  return true;
}

// Types kKeystrokes keys on `caller`, one at a time, each answered by one
// byte from `dosbox` (as a BBS echoes a key), and appends each round trip's
// seconds to `times`; false, with a line, when one is not answered.
bool TimeKeystrokes(int caller, int dosbox, std::vector<double>& times) {
  for (int key = 0; key < kKeystrokes; ++key) {
    char byte = static_cast<char>('a' + key % 26), got = 0;
    Clock::time_point start = Clock::now();
    if (write(caller, &byte, 1) != 1 || read(dosbox, &got, 1) != 1 ||
        write(dosbox, &got, 1) != 1 || read(caller, &got, 1) != 1 ||
        got != byte) {
      std::fprintf(stderr, "keystroke %d was not answered\n", key);
      return false;
    }
    times.push_back(Seconds(Clock::now() - start));
  }
  return true;
}

// Waits until `fd` has a byte and returns when it came; reads nothing.
Clock::time_point FirstByte(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  poll(&entry, 1, 60000);
  return Clock::now();
}

// A call through `port` to the stand-in behind `listener`: the caller's
// socket and the stand-in's; false, with a line, when it does not come.
bool Call(Background& bridge, int port, int listener, const char* what,
          int& caller, int& dosbox) {
  caller = ConnectToLoopback(port);
  dosbox = caller < 0 ? -1 : AcceptWithin(listener);
  if (dosbox >= 0) return true;
  std::fprintf(stderr, "%s: the call did not reach the node\n%s", what,
               bridge.err.c_str());
  if (caller >= 0) close(caller);
  return false;
}

// One call handed to the node behind `listener`: `seconds` from the
// caller's connect to the first byte of the node's stand-in DOSBox at the
// caller. Both ends then hang up, and the bridge's line for the call's end
// is waited for, so that the node is free again for the next call.
bool TimeHandOff(Background& bridge, int port, int listener, const char* what,
                 double& seconds) {
  std::size_t seen = bridge.err.size();
  char byte = 'R', got = 0;
  Clock::time_point start = Clock::now();
  int caller = -1, dosbox = -1;
  if (!Call(bridge, port, listener, what, caller, dosbox)) return false;
  bool relayed = write(dosbox, &byte, 1) == 1;
  if (relayed) {
    FirstByte(caller);
    relayed = read(caller, &got, 1) == 1 && got == byte;
  }
  seconds = Seconds(Clock::now() - start);
  close(caller);
  close(dosbox);
  if (!relayed) {
    std::fprintf(stderr, "%s: the caller did not get the stand-in's byte\n",
                 what);
    return false;
  }
  if (!ReadLogUntil(bridge, "call: node ", seen)) {
    std::fprintf(stderr, "%s: no line for the call's end\n%s", what,
                 bridge.err.c_str());
    return false;
  }
  return true;
}

// Creates KORVA.REQ in `node` as KORVA.BAT would and sets `seconds` to the
// time to the door's first byte at `caller`; then takes the whole door,
// `size` bytes, so that the next round starts on a quiet line.
bool TimeDoor(Background& bridge, const std::string& node, int caller,
              std::size_t size, double& seconds) {
  std::string request = node + "/KORVA.REQ";
  std::size_t seen = bridge.err.size();
  Clock::time_point start = Clock::now();
  int fd = open(request.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::perror(request.c_str());
    return false;
  }
  close(fd);
  seconds = Seconds(FirstByte(caller) - start);
  if (!ReadLogUntil(bridge, "door run:", seen)) {
    std::fprintf(stderr, "no door run:\n%s", bridge.err.c_str());
    return false;
  }
  std::size_t shown = 0;
  char buffer[65536];
  while (shown < size) {
    ssize_t n = read(caller, buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr,
                   "the door's caller lost the door after %zu of %zu bytes\n",
                   shown, size);
      return false;
    }
    shown += static_cast<std::size_t>(n);
  }
  return true;
}

// Starts korva DOOR on a pipe, on the bridges' processor as theirs run, and
// returns the seconds to its first byte; `size` is how many bytes it sends.
double TimeKorvaDirect(Bench& bench, std::size_t& size) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Its warnings are the bridge's runs' too; neither is shown.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string gtpath = "GTPATH=C:\\GT\\NODE1",
              mapped = "KORVA_DRIVE_C=" + bench.drive;
  std::string com = "KORVA_COM1=-";
  char* envp[] = {gtpath.data(), mapped.data(), com.data(), nullptr};
  char korva[] = KORVA_BINARY;
  char door[] = "DOOR";
  char* argv[] = {korva, door, nullptr};
  sched_setaffinity(0, sizeof bench.bridgeProcessor, &bench.bridgeProcessor);
  Clock::time_point start = Clock::now();
  pid_t pid;
  posix_spawn(&pid, korva, &actions, nullptr, argv, envp);
  sched_setaffinity(0, sizeof bench.rest, &bench.rest);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Clock::time_point first = FirstByte(out[0]);
  std::string rest;
  ReadToEnd(out[0], rest);
  size = rest.size();
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return Seconds(first - start);
}

// Both bridges, and the korva runs they start, share one processor, and this
// program keeps off it (but for starting korva alone): two bridges that the
// scheduler placed apart would differ by their processors' wake-up times
// more than by their nodes. Sets `bench` to the last processor this program
// may use; the bridges started next inherit it.
void PinBridges(Bench& bench) {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) last = cpu;
  CPU_ZERO(&bench.bridgeProcessor);
  CPU_SET(last, &bench.bridgeProcessor);
  bench.rest = all;
  if (CPU_COUNT(&all) > 1) CPU_CLR(last, &bench.rest);
  sched_setaffinity(0, sizeof bench.bridgeProcessor, &bench.bridgeProcessor);
}

// Writes the nodes' host files and starts both bridges; false, with a
// line, when one cannot be written or a bridge does not start.
bool StartBench(Bench& bench) {
  bench.dir = MakeTempDir();
  bench.drive = bench.dir + "/one";
  bench.node = bench.drive + "/GT/NODE1";
  bench.twoDrive = bench.dir + "/two";
  bench.firstNode = bench.twoDrive + "/GT/NODE1";
  bench.secondNode = bench.twoDrive + "/GT/NODE2";
  HostDescription host;
  host.configLines = {"CM 1"};
  host.callerLine = "xxUSER NUMBER1 2400";
  host.users = WorstCaseUsers(300);
  std::string error;
  for (const std::string* node :
       {&bench.node, &bench.firstNode, &bench.secondNode})
    if (!WriteHostDirectory(host, *node, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }

  bench.listener = ListenOnLoopback(bench.dosboxPort);
  bench.firstListener = ListenOnLoopback(bench.firstPort);
  bench.secondListener = ListenOnLoopback(bench.secondPort);
  PinBridges(bench);
  return true;
}

// Starts both bridges, on their processor; false, with a line, when one
// does not start.
bool StartBridges(Bench& bench) {
  // Every round is a new call from one address, many a minute.
  const std::vector<std::string> limits = {"--calls-per-address", "1000",
                                           "--connects-per-minute", "1000"};
  std::vector<std::string> args = {
      "--listen", "127.0.0.1:0",
      "--dosbox", "127.0.0.1:" + std::to_string(bench.dosboxPort),
      "--node",   bench.node,
      "--gtpath", "C:\\GT\\NODE1",
      "--korva",  KORVA_BINARY,
      "--raw"};
  args.insert(args.end(), limits.begin(), limits.end());
  sched_setaffinity(0, sizeof bench.bridgeProcessor, &bench.bridgeProcessor);
  bench.port =
      StartBridge(bench.bridge, args, {{"KORVA_DRIVE_C", bench.drive}});
  args = {"--listen",
          "127.0.0.1:0",
          "--korva",
          KORVA_BINARY,
          "--raw",
          "--node",
          bench.firstNode,
          "--dosbox",
          "127.0.0.1:" + std::to_string(bench.firstPort),
          "--gtpath",
          "C:\\GT\\NODE1",
          "--node",
          bench.secondNode,
          "--dosbox",
          "127.0.0.1:" + std::to_string(bench.secondPort),
          "--gtpath",
          "C:\\GT\\NODE2"};
  args.insert(args.end(), limits.begin(), limits.end());
  bench.twoPort =
      StartBridge(bench.twoBridge, args, {{"KORVA_DRIVE_C", bench.twoDrive}});
  sched_setaffinity(0, sizeof bench.rest, &bench.rest);
  if (bench.port == 0) {
    std::fprintf(stderr, "korva-bridge did not start:\n%s",
                 bench.bridge.err.c_str());
    return false;
  }
  if (bench.twoPort == 0) {
    std::fprintf(stderr, "korva-bridge with two nodes did not start:\n%s",
                 bench.twoBridge.err.c_str());
    return false;
  }
  return true;
}

void StopBridges(Bench& bench) {
  if (bench.bridge.pid > 0) StopBackground(bench.bridge);
  if (bench.twoBridge.pid > 0) StopBackground(bench.twoBridge);
}

// The bridges stop, the stand-ins close and the folder goes.
void EndBench(Bench& bench) {
  StopBridges(bench);
  for (int fd : {bench.listener, bench.firstListener, bench.secondListener})
    if (fd >= 0) close(fd);
  if (!bench.dir.empty()) RemoveTree(bench.dir);
}

// The relay and the keystrokes: one node, through the bridge and direct.
bool MeasureRelay(Bench& bench, int rounds, Figures& figures) {
  for (int round = 0; round < rounds; ++round) {
    for (int port : {bench.dosboxPort, bench.port}) {
      int caller = -1, dosbox = -1;
      double seconds = 0;
      if (!Call(bench.bridge, port, bench.listener, "relay", caller, dosbox))
        return false;
      bool timed = TimeEcho(caller, dosbox, seconds);
      close(caller);
      close(dosbox);
      if (!timed) return false;
      (port == bench.port ? figures.bridged : figures.direct)
          .push_back(kRelayBytes / seconds);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (int port : {bench.dosboxPort, bench.port}) {
      int caller = -1, dosbox = -1;
      if (!Call(bench.bridge, port, bench.listener, "keystrokes", caller,
                dosbox))
        return false;
      bool timed = TimeKeystrokes(
          caller, dosbox,
          port == bench.port ? figures.keyBridged : figures.keyDirect);
      close(caller);
      close(dosbox);
      if (!timed) return false;
    }
  }
  return true;
}

// One round of the hand-off and the door on node 2 of two nodes, node 1
// holding a call for the whole round, each in turn with the same on the
// bridge of one node; which bridge goes first alternates, so that neither is
// always the one after a quiet moment.
bool MeasureNodeRound(Bench& bench, Figures& figures) {
  int held = -1, heldDosbox = -1;
  if (!Call(bench.twoBridge, bench.twoPort, bench.firstListener,
            "the first call, to node 1", held, heldDosbox))
    return false;
  bool ok = true;
  for (int call = 0; ok && call < kHandOffs; ++call) {
    double one = 0, two = 0;
    for (int turn = 0; ok && turn < 2; ++turn) {
      if ((call + turn) % 2 == 0)
        ok = TimeHandOff(bench.bridge, bench.port, bench.listener, "one node",
                         one);
      else
        ok = TimeHandOff(bench.twoBridge, bench.twoPort, bench.secondListener,
                         "node 2 of two", two);
    }
    if (!ok) break;
    figures.handOne.push_back(one);
    figures.handTwo.push_back(two);
    figures.handRatios.push_back(two / one);
  }

  // One caller stays on each bridge, node 2's on the second; the BBS side
  // is this program, which asks for the door as KORVA.BAT would.
  int caller = -1, dosbox = -1, secondCaller = -1, secondDosbox = -1;
  ok = ok && Call(bench.bridge, bench.port, bench.listener, "the door's call",
                  caller, dosbox);
  ok = ok && Call(bench.twoBridge, bench.twoPort, bench.secondListener,
                  "the door's call to node 2", secondCaller, secondDosbox);
  for (int run = 0; ok && run < kDoorRuns; ++run) {
    std::size_t size = 0;
    figures.alone.push_back(TimeKorvaDirect(bench, size));
    double one = 0, two = 0;
    for (int turn = 0; ok && turn < 2; ++turn) {
      if ((run + turn) % 2 == 0)
        ok = TimeDoor(bench.bridge, bench.node, caller, size, one);
      else
        ok = TimeDoor(bench.twoBridge, bench.secondNode, secondCaller, size,
                      two);
    }
    if (!ok) break;
    figures.viaBridge.push_back(one);
    figures.viaTwo.push_back(two);
    figures.doorRatios.push_back(two / one);
  }
  for (int fd : {caller, dosbox, secondCaller, secondDosbox, held, heldDosbox})
    if (fd >= 0) close(fd);
  return ok;
}

// Each round on bridges started for it, so that what a process brings
// along (its memory's layout, the scheduler's view of it) is drawn anew
// each round instead of weighing on the whole run.
bool MeasureNodes(Bench& bench, int rounds, Figures& figures) {
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) {
      StopBridges(bench);
      if (!StartBridges(bench)) return false;
    }
    if (!MeasureNodeRound(bench, figures)) return false;
  }
  return true;
}

// "ok" or "OVER" for a two-node/one-node ratio.
const char* Verdict(double ratio) {
  return ratio <= kTwoNodeGoal ? "ok" : "OVER";
}

void Report(const Figures& figures, int rounds) {
  std::printf(
      "relay, caller -> DOSBox stand-in -> caller, %zu MiB a round, "
      "%d rounds (median):\n",
      kRelayBytes >> 20, rounds);
  std::printf("  direct connection   %8.1f MiB/s\n",
              Median(figures.direct) / 1048576);
  std::printf("  through the bridge  %8.1f MiB/s (%.2f of direct)\n",
              Median(figures.bridged) / 1048576,
              Median(figures.bridged) / Median(figures.direct));
  std::printf("keystroke round trip, %d keys a call, %d calls (median):\n",
              kKeystrokes, rounds);
  std::printf("  direct connection   %8.1f us\n",
              Median(figures.keyDirect) * 1e6);
  std::printf("  through the bridge  %8.1f us (%.2f times direct)\n",
              Median(figures.keyBridged) * 1e6,
              Median(figures.keyBridged) / Median(figures.keyDirect));
  std::printf(
      "hand-off, connect to the stand-in DOSBox's first byte at the caller, "
      "%zu calls a bridge (median):\n",
      figures.handOne.size());
  std::printf("  one node                           %7.3f ms\n",
              Median(figures.handOne) * 1000);
  std::printf("  two nodes, node 1 busy, to node 2  %7.3f ms\n",
              Median(figures.handTwo) * 1000);
  double handRatio = Median(figures.handRatios);
  std::printf(
      "  two nodes / one node, median of the pairs: %.2f (%s, goal at most "
      "%.2f)\n",
      handRatio, Verdict(handRatio), kTwoNodeGoal);
  std::printf("door, 300 users, %zu runs a bridge (median):\n",
              figures.viaBridge.size());
  std::printf("  KORVA.REQ to the caller's first byte  %7.2f ms\n",
              Median(figures.viaBridge) * 1000);
  std::printf("  the same on node 2 of two nodes       %7.2f ms\n",
              Median(figures.viaTwo) * 1000);
  std::printf("  korva DOOR alone, start to first byte %7.2f ms\n",
              Median(figures.alone) * 1000);
  double doorRatio = Median(figures.doorRatios);
  std::printf(
      "  two nodes / one node, median of the pairs: %.2f (%s, goal at most "
      "%.2f)\n",
      doorRatio, Verdict(doorRatio), kTwoNodeGoal);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) rounds = 15;
  signal(SIGPIPE, SIG_IGN);
  Bench bench;
  Figures figures;
  // Whatever fails, the bridges are stopped before the end.
  bool measured = StartBench(bench) && StartBridges(bench) &&
                  MeasureRelay(bench, rounds, figures) &&
                  MeasureNodes(bench, rounds, figures);
  EndBench(bench);
  if (!measured) return 1;
  Report(figures, rounds);
  return 0;
}
