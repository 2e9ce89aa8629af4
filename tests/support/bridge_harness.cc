/*
 * Drives korva-bridge from a test: starts it in the background, plays the callers and the DOSBox
 * it talks to over loopback sockets, and watches its log, files and tmux windows. A Background
 * carries the process id, the read end of its standard error and the log gathered so far, which
 * the reading helpers extend and search. A FakeNode bundles a temporary drive, a listener in
 * DOSBox's place and the bridge between them; it is made, started, stopped and removed in that
 * order. Waits are bounded by kGuard, and one that runs out says on standard error what was
 * missing.
 */
#include "support/bridge_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "hostgen.h"
#include "support/korva_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all; a deadline already
// passed gives 0, a last look without waiting.
int LeftMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until `fd` is readable; false after the deadline.
bool WaitReadable(int fd, Clock::time_point deadline) {
  pollfd entry = {};
  entry.fd = fd;
  entry.events = POLLIN;
  for (;;) {
    // The time left is worked out anew on each round, so that signals interrupting poll do not
    // stretch the deadline.
    int n = poll(&entry, 1, LeftMs(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Says what a wait that the guard ended waited for.
bool Overdue(const std::string& what) {
  std::fprintf(stderr, "bridge harness: no %s within %lld s\n", what.c_str(),
               static_cast<long long>(kGuard.count()));
  return false;
}

// One read into `got`: false at the end or on an error.
bool ReadSome(int fd, std::string& got) {
  char buffer[65536];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  // An error such as a connection reset counts as the end, so callers need only one way out.
  if (n <= 0) return false;
  got.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Port 0 asks the kernel to pick a free port when the address is bound; PortOf then tells which
// one it picked.
sockaddr_in Loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int PortOf(int fd) {
  sockaddr_in address = {};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

// The child gets PATH and the entries of `env`, nothing else of the test's environment, so that
// settings of the developer's shell cannot change a result. Only its standard error is kept; the
// caller must read it, or a talkative program blocks on a full pipe. Throws when the program
// cannot be started.
Background StartBackground(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
  // A peer that leaves must not end the test.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> entries;
  const char* path = std::getenv("PATH");
  entries.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  // These arrays point into the strings of `words` and `entries`, which must therefore neither
  // change nor go away until posix_spawn has returned.
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The copy on descriptor 2 does not inherit close-on-exec, so the program keeps its standard
  // error while both original pipe ends close at its start.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked or ignored signal stays so across exec. Without this reset the child would inherit
  // the SIGPIPE ignored above and behave differently from one started by a shell.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  Background run;
  pid_t pid;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes,
                          argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this copy of the write end were open, reading the log would never come to an end.
  close(errPipe[1]);
  if (error != 0) {
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program + ": " +
                             std::strerror(error));
  }
  run.pid = pid;
  run.errFd = errPipe[0];
  return run;
}

// Searches the whole log gathered so far from offset `from`, so a marker that an earlier call
// already read is found at once. To wait for a new occurrence, pass the size of run.err from
// before the action that causes it. False also when the program closes standard error without the
// marker.
bool ReadLogUntil(Background& run, std::string_view marker, std::size_t from) {
  Clock::time_point deadline = Clock::now() + kGuard;
  while (run.err.find(marker, from) == std::string::npos) {
    if (run.errFd < 0) return false;
    if (!WaitReadable(run.errFd, deadline))
      return Overdue("\"" + std::string(marker) + "\" on standard error");
    if (!ReadSome(run.errFd, run.err)) {
      close(run.errFd);
      run.errFd = -1;
    }
  }
  return true;
}

// Returns the raw status of waitpid, to be taken apart with WIFEXITED and its kin. The process is
// reaped here and its pid set to -1, so a second call returns 0 at once.
int WaitForEnd(Background& run) {
  Clock::time_point deadline = Clock::now() + kGuard;
  // Reading on to the end keeps the program from blocking on a full pipe while it shuts down, and
  // saves its last lines in run.err.
  while (run.errFd >= 0 && WaitReadable(run.errFd, deadline) &&
         ReadSome(run.errFd, run.err)) {
  }
  if (run.errFd >= 0) close(run.errFd);
  run.errFd = -1;
  int status = 0;
  if (run.pid > 0) {
    // Standard error ended: the program has ended, or it is stuck with a
    // child that holds the pipe and the guard has passed.
    // It may also have closed standard error and gone on: its end is
    // waited for within the same guard.
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
      if (LeftMs(deadline) == 0) {
        Overdue("end of process " + std::to_string(run.pid));
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        break;
      }
      usleep(10000);
    }
  }
  run.pid = -1;
  return status;
}

int StopBackground(Background& run) {
  // The check matters: kill with the pid -1 that WaitForEnd leaves behind would signal every
  // process this user may signal.
  if (run.pid > 0) kill(run.pid, SIGTERM);
  return WaitForEnd(run);
}

// Returns the port the bridge listens on, or 0 when its log does not tell.
int StartBridge(Background& bridge, const std::vector<std::string>& args,
                const std::vector<std::pair<std::string, std::string>>& env) {
  bridge = StartBackground(KORVA_BRIDGE_BINARY, args, env);
  static const char kListening[] = "listening on 127.0.0.1:";
  // Waiting for this later text, not just the address, keeps a port number cut in two by a partial
  // read from being parsed.
  if (!ReadLogUntil(bridge, " for node")) return 0;
  std::size_t at = bridge.err.find(kListening);
  if (at == std::string::npos) return 0;
  // The 23 characters of the prefix are skipped, and atoi stops at the first non-digit: "40123 for
  // node" gives 40123.
  return std::atoi(bridge.err.c_str() + at + sizeof kListening - 1);
}

// Holds a port number without listening on it, so a connection to it is refused until something
// else listens there. Call ReleasePort just before the program that is to take the port starts.
ReservedPort ReservePort() {
  ReservedPort reserved;
  reserved.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(reserved.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = Loopback(0);
  if (bind(reserved.fd, reinterpret_cast<sockaddr*>(&address),
           sizeof address) != 0) {
    throw std::runtime_error("bind: " + std::string(std::strerror(errno)));
  }
  reserved.port = PortOf(reserved.fd);
  return reserved;
}

void ReleasePort(ReservedPort& reserved) {
  if (reserved.fd >= 0) close(reserved.fd);
  reserved.fd = -1;
}

// The kernel completes connections to a listening socket by itself, so a peer can connect before
// the test calls AcceptWithin.
int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0) {
    throw std::runtime_error("listen: " + std::string(std::strerror(errno)));
  }
  port = PortOf(fd);
  return fd;
}

int ConnectToLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectFrom(int host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from = Loopback(0);
  from.sin_addr.s_addr = htonl(0x7F000000u | unsigned(host));
  sockaddr_in to = Loopback(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Overlapping matches count, as the search moves on by one character: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

// Goes on after short sends, and returns silently when the peer has gone; a test learns of that
// from what it reads next.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Appends to `got`, which may end up holding bytes past the marker. Clear it before waiting for a
// second occurrence, or the first one answers at once.
bool ReadUntil(int fd, std::string& got, std::string_view marker) {
  Clock::time_point deadline = Clock::now() + kGuard;
  while (got.find(marker) == std::string::npos) {
    if (!WaitReadable(fd, deadline))
      return Overdue("\"" + std::string(marker) + "\" from the peer");
    if (!ReadSome(fd, got)) return false;
  }
  return true;
}

bool ReadToEnd(int fd, std::string& got) {
  Clock::time_point deadline = Clock::now() + kGuard;
  for (;;) {
    if (!WaitReadable(fd, deadline)) return Overdue("end from the peer");
    if (!ReadSome(fd, got)) return true;
  }
}

bool WaitForName(const std::string& folder, const std::string& name) {
  int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  Clock::time_point deadline = Clock::now() + kGuard;
  struct stat info;
  bool found = false;
  // Looked for after the watch is set, so that no arrival falls between.
  while (!(found = stat((folder + "/" + name).c_str(), &info) == 0)) {
    if (!WaitReadable(watch, deadline)) {
      Overdue(name + " in " + folder);
      break;
    }
    // The events only wake the loop and their contents are ignored; stat decides, so other names
    // arriving in the folder do no harm.
    char events[4096];
    if (read(watch, events, sizeof events) < 0 && errno != EINTR) break;
  }
  close(watch);
  return found;
}

// Signal 0 delivers nothing and only checks the target; EPERM means that it exists but belongs to
// someone else. A child that has ended still exists until it is waited for.
bool ProcessExists(int pid) { return kill(pid, 0) == 0 || errno == EPERM; }

int AcceptWithin(int listener) {
  if (!WaitReadable(listener, Clock::now() + kGuard)) {
    Overdue("connection to the test's DOSBox");
    return -1;
  }
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

namespace {

// Single quotes protect everything but themselves, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text)
    quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// Runs a shell command line: its standard output, or nothing when it fails.
bool RunShell(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  // Reads to the end even when nobody wants the output, since a command facing a full or closed
  // pipe could not finish normally.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    if (out != nullptr) out->append(buffer, n);
  return pclose(pipe) == 0;
}

}  // namespace

// Each window has a tmux server of its own, named by process id and counter, so that parallel
// tests stay apart and kill-server ends just this one. The empty configuration keeps the user's
// settings out.
bool StartTmuxWindow(TmuxWindow& window, const std::string& command) {
  static int count = 0;
  window.tmux = "tmux -u -f /dev/null -L korva-bridge-" +
                std::to_string(getpid()) + "-" + std::to_string(++count) + " ";
  // The window stays when its program ends, showing what it showed last.
  return RunShell(window.tmux + "new-session -d -x 80 -y 24 " +
                  ShellQuoted(command) + " \\; set-option remain-on-exit on");
}

std::string ShowWindow(const TmuxWindow& window) {
  std::string shown;
  RunShell(window.tmux + "capture-pane -p 2>/dev/null", &shown);
  return shown;
}

// Polls the screen, leaving the last one in `shown` whether or not the marker came. A marker that
// wraps at column 80 is not found, because the capture puts a line end inside it.
bool WaitForWindow(const TmuxWindow& window, std::string_view marker,
                   std::string& shown) {
  Clock::time_point deadline = Clock::now() + kGuard;
  while ((shown = ShowWindow(window)).find(marker) == std::string::npos) {
    if (Clock::now() > deadline)
      return Overdue("\"" + std::string(marker) + "\" in the tmux window");
    usleep(20000);
  }
  return true;
}

// With `literal` the text is typed as it stands; without it tmux takes names such as Enter as
// keys.
void PressKey(const TmuxWindow& window, const std::string& key, bool literal) {
  RunShell(window.tmux + "send-keys " + (literal ? "-l " : "") +
           ShellQuoted(key));
}

void EndTmuxWindow(TmuxWindow& window) {
  if (!window.tmux.empty()) RunShell(window.tmux + "kill-server 2>/dev/null");
  window.tmux.clear();
}

// Rereads the file on each change in the folder and looks only from byte `from` on, so that text
// from an earlier call in the same log can be skipped.
bool WaitForFileText(const std::string& folder, const std::string& name,
                     std::string_view text, std::size_t from) {
  int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, folder.c_str(),
                    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  Clock::time_point deadline = Clock::now() + kGuard;
  bool found = false;
  // Read after the watch is set, so that no write falls between.
  for (;;) {
    std::string bytes = ReadFileBytes(folder + "/" + name);
    if ((found = bytes.size() >= from &&
                 bytes.find(text, from) != std::string::npos))
      break;
    if (!WaitReadable(watch, deadline)) {
      Overdue("\"" + std::string(text) + "\" in " + folder + "/" + name);
      break;
    }
    char events[4096];
    if (read(watch, events, sizeof events) < 0 && errno != EINTR) break;
  }
  close(watch);
  return found;
}

bool MakeFakeNode(FakeNode& fake, std::string_view hostText,
                  std::string& error) {
  // Set before anything can fail, so that EndFakeNode finds the folder to remove even when the
  // description is refused.
  fake.dir = MakeTempDir();
  fake.drive = fake.dir + "/c";
  fake.node = fake.drive + "/GT/NODE1";
  HostDescription host;
  return ParseHostDescription(hostText, host, error) &&
         WriteHostDirectory(host, fake.node, error);
}

int StartFakeNodeBridge(
    FakeNode& fake, const std::string& korva,
    const std::vector<std::string>& moreArgs,
    const std::vector<std::pair<std::string, std::string>>& moreEnv) {
  // The listener comes first because its port goes into the bridge's arguments; the test itself
  // then answers as DOSBox.
  fake.dosboxListener = ListenOnLoopback(fake.dosboxPort);
  std::vector<std::string> args = {
      "--listen", "127.0.0.1:0",
      "--dosbox", "127.0.0.1:" + std::to_string(fake.dosboxPort),
      "--node",   fake.node,
      "--gtpath", "C:\\GT\\NODE1",
      "--korva",  korva};
  args.insert(args.end(), moreArgs.begin(), moreArgs.end());
  std::vector<std::pair<std::string, std::string>> env = {
      {"KORVA_DRIVE_C", fake.drive},
      {"KORVA_HELD_DOOR_KORVA", KORVA_BINARY},
      {"KORVA_HELD_DOOR_PIDFILE", fake.dir + "/door.pid"}};
  env.insert(env.end(), moreEnv.begin(), moreEnv.end());
  return StartBridge(fake.bridge, args, env);
}

// Runs the door without a bridge, a pipe standing in for the caller's line.
KorvaRun RunDoorDirectly(const std::string& drive,
                         const std::vector<std::string>& switches,
                         const std::string& typed, const std::string& gtpath) {
  KorvaCall call;
  call.args = {"DOOR"};
  call.args.insert(call.args.end(), switches.begin(), switches.end());
  call.env = {{"GTPATH", gtpath},  {"KORVA_DRIVE_C", drive},
              {"KORVA_COM1", "-"}, {"KORVA_COM2", "-"},
              {"KORVA_COM3", "-"}, {"KORVA_COM4", "-"}};
  int line[2];
  if (pipe(line) != 0) throw std::runtime_error("no pipe for the door's line");
  // Written before the door runs, so `typed` must fit in the pipe's buffer; nobody reads yet, and
  // a longer text would block here.
  if (write(line[1], typed.data(), typed.size()) != ssize_t(typed.size())) {
    close(line[0]);
    close(line[1]);
    throw std::runtime_error("the door's line does not take what was typed");
  }
  call.stdinFd = line[0];
  // The write end stays open during the run, so that the door sees a quiet caller after the typed
  // bytes, not one who hung up.
  KorvaRun run = RunKorvaProcess(call);
  close(line[0]);
  close(line[1]);
  return run;
}

void StopFakeNodeBridge(FakeNode& fake) {
  StopBackground(fake.bridge);
  if (fake.dosboxListener >= 0) close(fake.dosboxListener);
  fake.dosboxListener = -1;
}

void EndFakeNode(FakeNode& fake) {
  // The bridge must have ended before its folder is removed, or it could still be writing there.
  StopFakeNodeBridge(fake);
  if (!fake.dir.empty()) RemoveTree(fake.dir);
}
