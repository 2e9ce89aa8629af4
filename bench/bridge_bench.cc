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

// Sends kRelayBytes from `caller`, echoes what reaches `dosbox` back, and
// returns the seconds until the caller has it all back.
double TimeEcho(int caller, int dosbox) {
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
      std::exit(1);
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
  return Seconds(Clock::now() - start);
}

// Types kKeystrokes keys on `caller`, one at a time, each answered by one
// byte from `dosbox` (as a BBS echoes a key), and appends each round trip's
// seconds to `times`.
void TimeKeystrokes(int caller, int dosbox, std::vector<double>& times) {
  for (int key = 0; key < kKeystrokes; ++key) {
    char byte = static_cast<char>('a' + key % 26), got = 0;
    Clock::time_point start = Clock::now();
    if (write(caller, &byte, 1) != 1 || read(dosbox, &got, 1) != 1 ||
        write(dosbox, &got, 1) != 1 || read(caller, &got, 1) != 1 ||
        got != byte) {
      std::fprintf(stderr, "keystroke %d was not answered\n", key);
      std::exit(1);
    }
    times.push_back(Seconds(Clock::now() - start));
  }
}

// Waits until `fd` has a byte and returns when it came; reads it all.
Clock::time_point FirstByte(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  poll(&entry, 1, 60000);
  return Clock::now();
}

// Takes the one byte that `caller` has or gets within the poll's guard.
void ReadOneByte(int caller, char want, const char* what) {
  char got = 0;
  FirstByte(caller);
  if (read(caller, &got, 1) != 1 || got != want) {
    std::fprintf(stderr, "%s: the caller did not get the stand-in's byte\n",
                 what);
    std::exit(1);
  }
}

// One call handed to the node behind `listener`: the seconds from the
// caller's connect to the first byte of the node's stand-in DOSBox at the
// caller. Both ends then hang up, and the bridge's line for the call's end
// is waited for, so that the node is free again for the next call.
double TimeHandOff(Background& bridge, int port, int listener,
                   const char* what) {
  std::size_t seen = bridge.err.size();
  char byte = 'R';
  Clock::time_point start = Clock::now();
  int caller = ConnectToLoopback(port);
  int dosbox = caller < 0 ? -1 : AcceptWithin(listener);
  if (dosbox < 0 || write(dosbox, &byte, 1) != 1) {
    std::fprintf(stderr, "%s: the call did not reach the node\n%s", what,
                 bridge.err.c_str());
    std::exit(1);
  }
  ReadOneByte(caller, byte, what);
  double seconds = Seconds(Clock::now() - start);
  close(caller);
  close(dosbox);
  if (!ReadLogUntil(bridge, "call: node ", seen)) {
    std::fprintf(stderr, "%s: no line for the call's end\n%s", what,
                 bridge.err.c_str());
    std::exit(1);
  }
  return seconds;
}

// Creates KORVA.REQ in `node` as KORVA.BAT would and returns the seconds
// to the door's first byte at `caller`; then takes the whole door, `size`
// bytes, so that the next round starts on a quiet line.
double TimeDoor(Background& bridge, const std::string& node, int caller,
                std::size_t size) {
  std::string request = node + "/KORVA.REQ";
  std::size_t seen = bridge.err.size();
  Clock::time_point start = Clock::now();
  int fd = open(request.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::perror(request.c_str());
    std::exit(1);
  }
  close(fd);
  Clock::time_point first = FirstByte(caller);
  if (!ReadLogUntil(bridge, "door run:", seen)) {
    std::fprintf(stderr, "no door run:\n%s", bridge.err.c_str());
    std::exit(1);
  }
  std::size_t shown = 0;
  char buffer[65536];
  while (shown < size) {
    ssize_t n = read(caller, buffer, sizeof buffer);
    if (n <= 0) {
      std::fprintf(stderr,
                   "the door's caller lost the door after %zu of %zu bytes\n",
                   shown, size);
      std::exit(1);
    }
    shown += static_cast<std::size_t>(n);
  }
  return Seconds(first - start);
}

// Writes the test's host into `node`, a node's folder; ends on failure.
void WriteNode(const HostDescription& host, const std::string& node) {
  std::string error;
  if (!WriteHostDirectory(host, node, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
}

// Both bridges, and the korva runs they start, share one processor, and this
// program keeps off it: two bridges that the scheduler placed apart would
// differ by their processors' wake-up times more than by their nodes.
// Returns the processors this program may use, for RunAnywhere.
cpu_set_t PinBridges() {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) last = cpu;
  cpu_set_t bridges;
  CPU_ZERO(&bridges);
  CPU_SET(last, &bridges);
  sched_setaffinity(0, sizeof bridges, &bridges);
  return all;
}

// After the bridges have started: every processor but theirs, if any.
void KeepOffBridges(cpu_set_t all) {
  cpu_set_t rest = all;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &rest)) {
      if (CPU_COUNT(&rest) > 1) CPU_CLR(cpu, &rest);
      break;
    }
  sched_setaffinity(0, sizeof rest, &rest);
}

// "ok" or "OVER" for a two-node/one-node ratio.
const char* Verdict(double ratio) {
  return ratio <= kTwoNodeGoal ? "ok" : "OVER";
}

// Starts korva DOOR on a pipe and returns the seconds to its first byte;
// `size` is how many bytes it sends.
double TimeKorvaDirect(const std::string& drive, std::size_t& size) {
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
              mapped = "KORVA_DRIVE_C=" + drive;
  std::string com = "KORVA_COM1=-";
  char* envp[] = {gtpath.data(), mapped.data(), com.data(), nullptr};
  char korva[] = KORVA_BINARY;
  char door[] = "DOOR";
  char* argv[] = {korva, door, nullptr};
  Clock::time_point start = Clock::now();
  pid_t pid;
  posix_spawn(&pid, korva, &actions, nullptr, argv, envp);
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

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  if (rounds < 1) rounds = 15;
  signal(SIGPIPE, SIG_IGN);
  // Two BBSes on drives of their own, so that the bridges watch different
  // folders: one of one node, one of two.
  std::string dir = MakeTempDir();
  std::string drive = dir + "/one", node = drive + "/GT/NODE1";
  std::string twoDrive = dir + "/two", firstNode = twoDrive + "/GT/NODE1",
              secondNode = twoDrive + "/GT/NODE2";
  HostDescription host;
  host.configLines = {"CM 1"};
  host.callerLine = "xxUSER NUMBER1 2400";
  host.users = WorstCaseUsers(300);
  WriteNode(host, node);
  WriteNode(host, firstNode);
  WriteNode(host, secondNode);

  // Every round is a new call from one address, many a minute.
  const std::vector<std::string> limits = {"--calls-per-address", "1000",
                                           "--connects-per-minute", "1000"};
  int dosboxPort = 0;
  int listener = ListenOnLoopback(dosboxPort);
  cpu_set_t processors = PinBridges();
  Background bridge;
  std::vector<std::string> args = {
      "--listen", "127.0.0.1:0",
      "--dosbox", "127.0.0.1:" + std::to_string(dosboxPort),
      "--node",   node,
      "--gtpath", "C:\\GT\\NODE1",
      "--korva",  KORVA_BINARY,
      "--raw"};
  args.insert(args.end(), limits.begin(), limits.end());
  int port = StartBridge(bridge, args, {{"KORVA_DRIVE_C", drive}});
  if (port == 0) {
    std::fprintf(stderr, "korva-bridge did not start:\n%s", bridge.err.c_str());
    return 1;
  }

  int firstPort = 0, secondPort = 0;
  int firstListener = ListenOnLoopback(firstPort);
  int secondListener = ListenOnLoopback(secondPort);
  Background twoBridge;
  args = {
      "--listen",   "127.0.0.1:0",   "--korva",
      KORVA_BINARY, "--raw",         "--node",
      firstNode,    "--dosbox",      "127.0.0.1:" + std::to_string(firstPort),
      "--gtpath",   "C:\\GT\\NODE1", "--node",
      secondNode,   "--dosbox",      "127.0.0.1:" + std::to_string(secondPort),
      "--gtpath",   "C:\\GT\\NODE2"};
  args.insert(args.end(), limits.begin(), limits.end());
  int twoPort = StartBridge(twoBridge, args, {{"KORVA_DRIVE_C", twoDrive}});
  if (twoPort == 0) {
    std::fprintf(stderr, "korva-bridge with two nodes did not start:\n%s",
                 twoBridge.err.c_str());
    return 1;
  }
  KeepOffBridges(processors);

  std::vector<double> direct, bridged;
  for (int round = 0; round < rounds; ++round) {
    int caller = ConnectToLoopback(dosboxPort);
    int dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    direct.push_back(kRelayBytes / TimeEcho(caller, dosbox));
    close(caller);
    close(dosbox);

    caller = ConnectToLoopback(port);
    dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    bridged.push_back(kRelayBytes / TimeEcho(caller, dosbox));
    close(caller);
    close(dosbox);
  }

  std::vector<double> keyDirect, keyBridged;
  for (int round = 0; round < rounds; ++round) {
    int caller = ConnectToLoopback(dosboxPort);
    int dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    TimeKeystrokes(caller, dosbox, keyDirect);
    close(caller);
    close(dosbox);

    caller = ConnectToLoopback(port);
    dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    TimeKeystrokes(caller, dosbox, keyBridged);
    close(caller);
    close(dosbox);
  }

  // Node 1 of the two holds a call for the rest of the run, so that every
  // call after it is handed to node 2.
  int held = ConnectToLoopback(twoPort);
  int heldDosbox = held < 0 ? -1 : AcceptWithin(firstListener);
  if (heldDosbox < 0) {
    std::fprintf(stderr, "the first call did not reach node 1:\n%s",
                 twoBridge.err.c_str());
    return 1;
  }
  std::vector<double> handOne, handTwo, handRatios;
  for (int call = 0; call < rounds * kHandOffs; ++call) {
    // Which bridge goes first alternates, so that neither is always the
    // one after a quiet moment.
    double one = 0, two = 0;
    if (call % 2 == 0) {
      one = TimeHandOff(bridge, port, listener, "one node");
      two = TimeHandOff(twoBridge, twoPort, secondListener, "node 2 of two");
    } else {
      two = TimeHandOff(twoBridge, twoPort, secondListener, "node 2 of two");
      one = TimeHandOff(bridge, port, listener, "one node");
    }
    handOne.push_back(one);
    handTwo.push_back(two);
    handRatios.push_back(two / one);
  }

  // One caller stays on each bridge, node 2's on the second; the BBS side
  // is this program, which asks for the door as KORVA.BAT would.
  std::vector<double> viaBridge, viaTwo, doorRatios, alone;
  int caller = ConnectToLoopback(port);
  int dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  int secondCaller = ConnectToLoopback(twoPort);
  int secondDosbox = secondCaller < 0 ? -1 : AcceptWithin(secondListener);
  if (secondDosbox < 0) {
    std::fprintf(stderr, "the door's caller did not reach node 2:\n%s",
                 twoBridge.err.c_str());
    return 1;
  }
  for (int run = 0; run < rounds * kDoorRuns; ++run) {
    std::size_t size = 0;
    alone.push_back(TimeKorvaDirect(drive, size));
    double one = 0, two = 0;
    if (run % 2 == 0) {
      one = TimeDoor(bridge, node, caller, size);
      two = TimeDoor(twoBridge, secondNode, secondCaller, size);
    } else {
      two = TimeDoor(twoBridge, secondNode, secondCaller, size);
      one = TimeDoor(bridge, node, caller, size);
    }
    viaBridge.push_back(one);
    viaTwo.push_back(two);
    doorRatios.push_back(two / one);
  }
  for (int fd : {caller, dosbox, secondCaller, secondDosbox, held, heldDosbox,
                 listener, firstListener, secondListener})
    close(fd);
  StopBackground(bridge);
  StopBackground(twoBridge);
  RemoveTree(dir);

  std::printf(
      "relay, caller -> DOSBox stand-in -> caller, %zu MiB a round, "
      "%d rounds (median):\n",
      kRelayBytes >> 20, rounds);
  std::printf("  direct connection   %8.1f MiB/s\n", Median(direct) / 1048576);
  std::printf("  through the bridge  %8.1f MiB/s (%.2f of direct)\n",
              Median(bridged) / 1048576, Median(bridged) / Median(direct));
  std::printf("keystroke round trip, %d keys a call, %d calls (median):\n",
              kKeystrokes, rounds);
  std::printf("  direct connection   %8.1f us\n", Median(keyDirect) * 1e6);
  std::printf("  through the bridge  %8.1f us (%.2f times direct)\n",
              Median(keyBridged) * 1e6, Median(keyBridged) / Median(keyDirect));
  std::printf(
      "hand-off, connect to the stand-in DOSBox's first byte at the caller, "
      "%zu calls a bridge (median):\n",
      handOne.size());
  std::printf("  one node                           %7.3f ms\n",
              Median(handOne) * 1000);
  std::printf("  two nodes, node 1 busy, to node 2  %7.3f ms\n",
              Median(handTwo) * 1000);
  double handRatio = Median(handRatios), doorRatio = Median(doorRatios);
  std::printf(
      "  two nodes / one node, median of the pairs: %.2f (%s, goal at most "
      "%.2f)\n",
      handRatio, Verdict(handRatio), kTwoNodeGoal);
  std::printf("door, 300 users, %zu runs a bridge (median):\n",
              viaBridge.size());
  std::printf("  KORVA.REQ to the caller's first byte  %7.2f ms\n",
              Median(viaBridge) * 1000);
  std::printf("  the same on node 2 of two nodes       %7.2f ms\n",
              Median(viaTwo) * 1000);
  std::printf("  korva DOOR alone, start to first byte %7.2f ms\n",
              Median(alone) * 1000);
  std::printf(
      "  two nodes / one node, median of the pairs: %.2f (%s, goal at most "
      "%.2f)\n",
      doorRatio, Verdict(doorRatio), kTwoNodeGoal);
  return 0;
}
