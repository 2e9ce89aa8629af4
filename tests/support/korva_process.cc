/*
 * Runs a program as a child process for the tests, feeding its standard input while collecting its
 * output, its end and its screen capture, and offers helpers for temporary folders and for
 * comparing captures. RunKorvaProcess prepares the environment, arguments and descriptors before
 * the fork, StartChild turns the forked copy into the program, and one poll loop then serves every
 * pipe until the program has ended and its output is closed. Descriptors are passed by reference
 * and become -1 once finished with, which takes them out of the loop. The screen helpers work on a
 * flat capture of two bytes a cell, character then attribute, row after row.
 */
#include "support/korva_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/pc/screen.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// A run takes well under a second, under qemu-user too; only a hang
// reaches the limit, and fails fast.
constexpr auto kRunLimit = std::chrono::seconds(30);
// The end of a child is no poll event, so the loop wakes at least this often to ask waitpid.
constexpr int kPollTickMs = 50;

// Reads errno at the call, so nothing that may change errno can come between the failing call and
// this one.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Drops every earlier entry of the name before adding the new one, so the last call wins and no
// duplicate is left. The "=" in the prefix keeps a longer name that merely starts the same from
// matching.
void SetEnv(std::vector<std::string>& env, const std::string& name,
            const std::string& value) {
  std::string prefix = name + "=";
  std::vector<std::string> kept;
  for (std::string& entry : env)
    if (entry.compare(0, prefix.size(), prefix) != 0)
      kept.push_back(std::move(entry));
  kept.push_back(prefix + value);
  env = std::move(kept);
}

// Looks at the name alone: a variable the test sets to an empty value still counts, and keeps the
// default from being applied.
bool CallSets(const KorvaCall& call, const std::string& name) {
  for (const auto& entry : call.env)
    if (entry.first == name) return true;
  return false;
}

// An unset variable and an empty one both give "".
std::string EnvValue(const std::vector<std::string>& env,
                     const std::string& name) {
  std::string prefix = name + "=";
  for (const std::string& entry : env)
    if (entry.compare(0, prefix.size(), prefix) == 0)
      return entry.substr(prefix.size());
  return "";
}

// Resetting to -1 makes a second call harmless.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is waiting on `fd` into `into`; closes it at the end or on error.
void Drain(int& fd, std::string& into) {
  // One read per call, and the pipe is a blocking one, so this is called only after poll has
  // reported the descriptor. An interrupted read leaves it open for the next round.
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    into.append(buffer, static_cast<std::size_t>(n));
  else if (n == 0 || errno != EINTR)
    CloseFd(fd);
}

// Answers a signal request once; the asking end reads one byte per request.
void AnswerRequest(int& fd, char answer) {
  while (write(fd, &answer, 1) < 0 && errno == EINTR) {
  }
  // Forgotten but not closed: the descriptor belongs to the caller.
  fd = -1;
}

// Only async-signal-safe calls from here to the exec.
[[noreturn]] void StartChild(const KorvaCall& call, const char* program,
                             char* const* argv, char* const* envp, int inFd,
                             int outFd, int errFd, int execFd) {
  // A terminal can become the controlling one only for a session leader that has none yet, so this
  // must precede TIOCSCTTY.
  setsid();
  if (!call.controllingTerminal.empty()) {
    int tty = open(call.controllingTerminal.c_str(), O_RDWR | O_CLOEXEC);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(127);
    close(tty);
  }
  // Ignored signals stay ignored across an exec, and the parent ignores SIGPIPE; without this the
  // program would start with that setting instead of the default.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  dup2(errFd, 2);
  if (dup2(inFd, 0) < 0) _exit(127);
  if (call.closeStdout)
    close(1);
  else if (dup2(outFd, 1) < 0)
    _exit(127);
  // Descriptor 3 closes at the exec, telling the parent the program runs.
  if (dup2(execFd, 3) < 0) _exit(127);
  // dup2 clears close-on-exec on the copy, so it has to be set again; otherwise the parent would
  // wait for the whole run instead of for the exec.
  fcntl(3, F_SETFD, FD_CLOEXEC);
  close_range(4, ~0U, 0);
  // Trials that end the program by SIGSEGV or SIGABRT leave no core file.
  rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (call.fileSizeLimit) {
    rlimit limit = {static_cast<rlim_t>(*call.fileSizeLimit),
                    static_cast<rlim_t>(*call.fileSizeLimit)};
    // SIGXFSZ is back at its default here, so a write past the limit ends the program unless it
    // handles or ignores that signal.
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  static const char kChdirFailed[] = "RunKorvaProcess: cannot enter workDir\n";
  static const char kExecFailed[] =
      "RunKorvaProcess: cannot start the program\n";
  // Comes before the exec, so a relative program path is looked up from workDir.
  if (!call.workDir.empty() && chdir(call.workDir.c_str()) != 0) {
    (void)!write(2, kChdirFailed, sizeof kChdirFailed - 1);
    _exit(127);
  }
  execve(program, argv, envp);
  (void)!write(2, kExecFailed, sizeof kExecFailed - 1);
  _exit(127);
}

}  // namespace

// An empty TMPDIR counts as unset. mkdtemp replaces the six X's inside `pattern` itself, so the
// same string is then the folder's name.
std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      (base && *base ? std::string(base) : "/tmp") + "/korva-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw SystemError("cannot make a folder from " + pattern);
  return pattern;
}

// Uses lstat so that a symbolic link is removed itself and its target is left alone. A path that
// does not exist is no error.
void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // A test may have taken its own rights away from a folder; without them its entries could be
    // neither listed nor removed.
    chmod(path.c_str(), info.st_mode | S_IRWXU);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)),
                     std::istreambuf_iterator<char>());
}

// Follows symbolic links, so a link whose target is gone counts as missing; a folder counts as
// existing.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return names;
    throw SystemError("cannot open folder " + path);
  }
  // readdir tells its end and its failure apart only by errno; a listing
  // cut short would leave RemoveTree's FIFOs for the next test to block on.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  if (errno != 0) {
    // closedir may change errno, which SystemError still has to report.
    int err = errno;
    closedir(dir);
    errno = err;
    throw SystemError("cannot read folder " + path);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting lets tests compare listings directly.
  std::sort(names.begin(), names.end());
  return names;
}

KorvaRun RunKorvaProcess(const KorvaCall& call) {
  const std::string program =
      call.program.empty() ? KORVA_BINARY : call.program;
  // A child that exits before taking all of its stdin must not end the test.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> env;
  if (call.clearEnv) {
    const char* path = std::getenv("PATH");
    env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  } else {
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
  }
  std::string screenDir;
  if (!CallSets(call, "KORVA_SCREEN")) {
    screenDir = MakeTempDir();
    SetEnv(env, "KORVA_SCREEN", screenDir + "/screen.bin");
  }
  if (!CallSets(call, "KORVA_CONSOLE") && !call.consoleDefault)
    SetEnv(env, "KORVA_CONSOLE", "none");
  // A sanitized program catches the fault signals itself until its own
  // handlers are in place, and a fault signal sent that early (the random
  // trials send some right after the exec) can hang the sanitizer's handler
  // when it lands in the sanitizer's own start (seen: SIGSEGV, until the
  // 60 s limit that the runs then had). So the sanitizer takes none of them.
  if (call.signalRequestFd >= 0 && !CallSets(call, "ASAN_OPTIONS"))
    SetEnv(env, "ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
           "handle_abort=0");
  // Applied after the defaults, so the test's own values replace them; the screen path is read
  // back only after this.
  for (const auto& [name, value] : call.env) SetEnv(env, name, value);
  const std::string screenPath = EnvValue(env, "KORVA_SCREEN");

  std::vector<std::string> args = call.args;
  args.insert(args.begin(), program);
  // These pointers lead into `args` and `env`, which must not change before the fork. They are
  // built here because the child may not allocate memory.
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  // The own* descriptors are opened here and closed after the fork; stdinFd and stderrFd stay the
  // caller's and are not closed in the parent.
  int childIn = call.stdinFd, childOut = -1, ownIn = -1, ownOut = -1;
  int childErr = -1, ownErr = -1;
  if (call.stderrFd >= 0) {
    childErr = call.stderrFd;
  } else if (!call.stderrPath.empty()) {
    ownErr = open(call.stderrPath.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (ownErr < 0) throw SystemError("cannot open " + call.stderrPath);
    childErr = ownErr;
  } else {
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw SystemError("pipe");
    childErr = errPipe[1];
  }
  if (!call.stdoutPath.empty()) {
    ownOut = open(call.stdoutPath.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (ownOut < 0) throw SystemError("cannot open " + call.stdoutPath);
    childOut = ownOut;
  } else if (!call.closeStdout) {
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw SystemError("pipe");
    childOut = outPipe[1];
  }
  if (childIn < 0 && call.stdinBytes) {
    if (pipe2(inPipe, O_CLOEXEC) != 0) throw SystemError("pipe");
    // Only the writing end is non-blocking: a program that does not read its input would otherwise
    // stop the loop, and with it the draining of output and the time limit.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    childIn = inPipe[0];
  } else if (childIn < 0) {
    ownIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
    childIn = ownIn;
  }

  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) throw SystemError("pipe");
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) throw SystemError("fork");
  if (pid == 0)
    StartChild(call, program.c_str(), argv.data(), envp.data(), childIn,
               childOut, childErr, execPipe[1]);
  // A signal sent before the exec would meet the test binary's own handlers
  // (a sanitizer's among them), so a request is taken only after it.
  CloseFd(execPipe[1]);
  char none;
  while (read(execPipe[0], &none, 1) < 0 && errno == EINTR) {
  }
  CloseFd(execPipe[0]);

  CloseFd(ownIn);
  CloseFd(ownOut);
  CloseFd(ownErr);
  CloseFd(inPipe[0]);
  // While the parent held a writing end, the output pipes would never report their end and the
  // loop would run to the deadline.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  int outFd = outPipe[0], errFd = errPipe[0], inFd = inPipe[1];
  std::size_t written = 0;
  const std::string noInput;
  const std::string& input = call.stdinBytes ? *call.stdinBytes : noInput;
  // With nothing to send, closing at once lets the program see the end of its input.
  if (inFd >= 0 && input.empty()) CloseFd(inFd);

  KorvaRun run;
  bool exited = false;
  int requestFd = call.signalRequestFd;
  int waitStatus = 0;
  const Clock::time_point deadline = start + kRunLimit;
  while (true) {
    if (!exited && waitpid(pid, &waitStatus, WNOHANG) == pid) exited = true;
    // Output may still wait in the pipes after the exit, so both must have ended too. A descendant
    // that keeps one open holds the loop until the deadline.
    if (exited && outFd < 0 && errFd < 0) break;
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // timedOut is set only if the program itself was still running, not when just its pipes
      // stayed open.
      if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &waitStatus, 0);
        run.timedOut = true;
        std::fprintf(stderr, "korva_process: %s did not end within %lld s\n",
                     program.c_str(),
                     static_cast<long long>(kRunLimit.count()));
      }
      break;
    }

    pollfd fds[4];
    nfds_t count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (requestFd >= 0) fds[count++] = {requestFd, POLLIN, 0};
    Clock::time_point wake =
        std::min(deadline, now + std::chrono::milliseconds(kPollTickMs));
    auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wake - now)
            .count();
    if (poll(fds, count, static_cast<int>(std::max<long long>(waitMs, 0))) <
        0) {
      if (errno == EINTR) continue;
      throw SystemError("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == outFd) Drain(outFd, run.out);
      if (fds[i].fd == errFd) Drain(errFd, run.err);
      if (fds[i].fd == requestFd) {
        // Until it is reaped the program's id cannot stand for another
        // process, so a signal to one that has just ended goes nowhere.
        char asked;
        ssize_t n = read(requestFd, &asked, 1);
        if (n == 1) {
          // The answer tells which case it was: 's' when the program had not been reaped, 'e' when
          // it had already ended.
          if (!exited) kill(pid, call.signalNumber);
          AnswerRequest(requestFd, exited ? 'e' : 's');
        } else if (n == 0 || errno != EINTR) {
          requestFd = -1;
        }
        continue;
      }
      if (fds[i].fd != inFd) continue;
      ssize_t n =
          (fds[i].revents & POLLOUT)
              ? write(inFd, input.data() + written, input.size() - written)
              : -1;
      // A pipe may take only part of the input: if 65536 of 100000 bytes go, the next write starts
      // at 65536 with 34464 left.
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == input.size() ||
          (n < 0 && errno != EAGAIN && errno != EINTR))
        CloseFd(inFd);
    }
  }
  CloseFd(outFd);
  CloseFd(errFd);
  CloseFd(inFd);
  // Leaves an 'e' for a request never served, so an asker that comes late does not wait for an
  // answer.
  if (requestFd >= 0) AnswerRequest(requestFd, 'e');

  if (WIFEXITED(waitStatus)) {
    run.status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    run.signaled = true;
    run.signal = WTERMSIG(waitStatus);
  }
  // Only a capture file is read back: a test may name a FIFO or a device.
  struct stat info;
  if (!screenPath.empty() && lstat(screenPath.c_str(), &info) == 0 &&
      S_ISREG(info.st_mode)) {
    run.screen = ReadFileBytes(screenPath);
  }
  if (!screenDir.empty()) RemoveTree(screenDir);
  return run;
}

// Returns the characters without their attributes. A capture that ends within the row gives a
// shorter text, and a row outside the screen gives none.
std::string ScreenRowText(const std::string& capture, int row) {
  std::string text;
  if (row < 0 || row >= static_cast<int>(kScreenRows)) return text;
  for (std::size_t col = 0; col < kScreenColumns; ++col) {
    std::size_t at = (row * kScreenColumns + col) * 2;
    if (at >= capture.size()) break;
    text.push_back(capture[at]);
  }
  return text;
}

// Gives 0 for a cell outside the screen or the capture, which looks the same as a stored attribute
// of 0.
std::uint8_t ScreenAttr(const std::string& capture, int col, int row) {
  if (col < 0 || row < 0 || col >= static_cast<int>(kScreenColumns) ||
      row >= static_cast<int>(kScreenRows))
    return 0;
  std::size_t at = (row * kScreenColumns + col) * 2 + 1;
  return at < capture.size() ? static_cast<std::uint8_t>(capture[at]) : 0;
}

std::string BlankScreen() {
  std::string screen;
  for (std::size_t i = 0; i < kScreenBytes / 2; ++i) screen += "\x20\x07";
  return screen;
}

void PutScreenText(std::string& screen, int col, int row, std::uint8_t attr,
                   std::string_view text) {
  // Cells are counted straight through, so text running past the right edge goes on in the next
  // row: on 80 columns, "ABCD" at column 78 of row 0 puts "C" at column 0 of row 1. Cells before
  // the start or past the end are skipped.
  long cell = static_cast<long>(row) * static_cast<long>(kScreenColumns) + col;
  for (char ch : text) {
    std::size_t at = static_cast<std::size_t>(cell) * 2;
    if (cell >= 0 && at + 1 < kScreenBytes && at + 1 < screen.size()) {
      screen[at] = ch;
      screen[at + 1] = static_cast<char>(attr);
    }
    ++cell;
  }
}

namespace {

std::string ShowCell(const std::string& screen, std::size_t at) {
  if (at + 1 >= screen.size()) return "(none)";
  char text[32];
  auto ch = static_cast<unsigned char>(screen[at]);
  auto attr = static_cast<unsigned char>(screen[at + 1]);
  if (ch >= 32 && ch < 127)
    std::snprintf(text, sizeof text, "'%c' %02X", ch, attr);
  else
    std::snprintf(text, sizeof text, "\\x%02X %02X", ch, attr);
  return text;
}

}  // namespace

// Empty when the first kScreenBytes bytes agree. Differing cells are listed first, then both
// versions of each row that has one.
std::string ScreenDiff(const std::string& want, const std::string& got) {
  std::string report;
  if (want.size() < kScreenBytes || got.size() < kScreenBytes)
    report += "sizes: want " + std::to_string(want.size()) + ", got " +
              std::to_string(got.size()) + "\n";
  std::vector<int> rows;
  int shown = 0;
  for (std::size_t at = 0; at < kScreenBytes; at += 2) {
    // A cell missing from either capture counts as different, even if both lack it.
    bool same = at + 1 < want.size() && at + 1 < got.size() &&
                want.compare(at, 2, got, at, 2) == 0;
    if (same) continue;
    // On 80 columns, byte 164 is cell 82, which is row 1, column 2.
    int row = static_cast<int>(at / 2 / kScreenColumns);
    int col = static_cast<int>(at / 2 % kScreenColumns);
    // Cells come in row order, so comparing with the last entry is enough to list each row once.
    if (rows.empty() || rows.back() != row) rows.push_back(row);
    // `shown` counts on past the 20 cells printed, so 25 differences end with "... 5 more cells".
    if (shown++ < 20)
      report += "row " + std::to_string(row) + " col " + std::to_string(col) +
                ": want " + ShowCell(want, at) + ", got " + ShowCell(got, at) +
                "\n";
  }
  if (shown > 20)
    report += "... " + std::to_string(shown - 20) + " more cells\n";
  // The padding grows with the digits of the row number, so the two texts line up and can be
  // compared by eye.
  for (int row : rows)
    report += "row " + std::to_string(row) + " want |" +
              ScreenRowText(want, row) + "|\n" +
              std::string(6 + std::to_string(row).size(), ' ') + "got |" +
              ScreenRowText(got, row) + "|\n";
  return report;
}
