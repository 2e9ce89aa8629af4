// korva-bridge's benchmark: what the bridge costs a caller.
//
// 1. Relay: bytes per second sent by a caller to a stand-in for DOSBox's
//    serial port that echoes them back, through korva-bridge against a
//    direct connection, on loopback, in alternating rounds.
// 2. Keystroke: the round trip of one byte from the caller to the stand-in,
//    which answers it with one byte, through the bridge against a direct
//    connection, alternating call by call.
// 3. Door: the time from KORVA.REQ appearing in the node's folder to the
//    first byte of korva DOOR at the caller, beside the time from starting
//    korva DOOR directly (its output on a pipe) to its first byte.
//
// usage: korva_bridge_bench [ROUNDS]   (default 15; medians are printed)

#include <fcntl.h>
#include <poll.h>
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
  std::string dir = MakeTempDir();
  std::string drive = dir + "/c", node = drive + "/GT/NODE1";
  HostDescription host;
  host.configLines = {"CM 1"};
  host.callerLine = "xxUSER NUMBER1 2400";
  host.users = WorstCaseUsers(300);
  std::string error;
  if (!WriteHostDirectory(host, node, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  int dosboxPort = 0;
  int listener = ListenOnLoopback(dosboxPort);
  Background bridge;
  int port = StartBridge(
      bridge,
      {"--listen", "127.0.0.1:0", "--dosbox",
       "127.0.0.1:" + std::to_string(dosboxPort), "--node", node, "--gtpath",
       "C:\\GT\\NODE1", "--korva", KORVA_BINARY, "--raw",
       // Every round is a new call from one address, many a minute.
       "--calls-per-address", "1000", "--connects-per-minute", "1000"},
      {{"KORVA_DRIVE_C", drive}});
  if (port == 0) {
    std::fprintf(stderr, "korva-bridge did not start:\n%s", bridge.err.c_str());
    return 1;
  }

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

  // One caller stays on; the BBS side is this program, which asks for the
  // door as KORVA.BAT would.
  std::vector<double> viaBridge, alone;
  int caller = ConnectToLoopback(port);
  int dosbox = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  std::string request = node + "/KORVA.REQ";
  for (int round = 0; round < rounds; ++round) {
    std::size_t size = 0;
    alone.push_back(TimeKorvaDirect(drive, size));
    std::size_t seen = bridge.err.size();
    Clock::time_point start = Clock::now();
    int fd = open(request.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      std::perror(request.c_str());
      return 1;
    }
    close(fd);
    Clock::time_point first = FirstByte(caller);
    viaBridge.push_back(Seconds(first - start));
    if (!ReadLogUntil(bridge, "door run:", seen)) {
      std::fprintf(stderr, "no door run:\n%s", bridge.err.c_str());
      return 1;
    }
    // The whole door, so that the next round starts on a quiet line.
    std::size_t shown = 0;
    char buffer[65536];
    while (shown < size) {
      ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) return 1;
      shown += static_cast<std::size_t>(n);
    }
  }
  close(caller);
  close(dosbox);
  close(listener);
  StopBackground(bridge);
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
  std::printf("door, 300 users, %d rounds (median):\n", rounds);
  std::printf("  KORVA.REQ to the caller's first byte  %7.2f ms\n",
              Median(viaBridge) * 1000);
  std::printf("  korva DOOR alone, start to first byte %7.2f ms\n",
              Median(alone) * 1000);
  return 0;
}
