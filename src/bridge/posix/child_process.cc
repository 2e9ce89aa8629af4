/*
 * Runs a program with its standard input and output on pipes and reaps it later. StartChildProcess
 * hands back the pid and this side's non-blocking pipe ends; CollectChild polls for the end
 * without blocking, and WaitForChild repeats that poll until a deadline, then kills. ChildEndText
 * puts the wait status they fill in into words.
 */
#include "bridge/posix/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/posix/signal_queue.h"

extern char** environ;

namespace {

// An end still at -1 was never opened and is skipped, so a half-made set of pipes can be passed.
void ClosePair(int pair[2]) {
  for (int i = 0; i < 2; ++i)
    if (pair[i] >= 0) close(pair[i]);
}

}  // namespace

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

int StartChildProcess(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      ChildProcess& child) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    // Saved first, because the closes below may overwrite errno.
    int error = errno;
    ClosePair(in);
    ClosePair(out);
    return error;
  }
  std::vector<char*> argv, envp;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, so of these pipes the program keeps just 0 and 1.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A signal mask and ignored signals survive exec, hence the empty mask and the defaults. Group 0
  // means a new group under the child's own pid.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK |
                                            POSIX_SPAWN_SETSIGDEF |
                                            POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes,
                           argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, reading the output would never reach end of file.
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    return error;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  child.pid = pid;
  child.input = in[1];
  child.output = out[0];
  return 0;
}

bool CollectChild(int pid, int& waitStatus) {
  pid_t done;
  do {
    done = waitpid(pid, &waitStatus, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // A child that is not ours (any more) has nothing left to wait for.
  return done == pid || (done < 0 && errno == ECHILD);
}

void WaitForChild(int pid, int milliseconds, int& waitStatus) {
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  // With 2500 ms this adds 500000000 ns; on top of 700000000 that makes 1200000000, carried below
  // as 1 s and 200000000 ns.
  deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (!CollectChild(pid, waitStatus)) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long left = (deadline.tv_sec - now.tv_sec) * 1000000000L +
                (deadline.tv_nsec - now.tv_nsec);
    if (left <= 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    timespec wait = {left / 1000000000L, left % 1000000000L};
    // SIGCHLD must already be blocked: one arriving after the poll then stays pending and ends
    // this wait at once. Whatever ends it, the loop polls again.
    sigtimedwait(&child, nullptr, &wait);
  }
}

// Signals the pid alone, not its group, and does not reap it.
void AskChildToEnd(int pid) { kill(pid, SIGTERM); }

std::string ChildEndText(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus))
    return "ended by " + SignalText(WTERMSIG(waitStatus));
  return "ended (wait status " + std::to_string(waitStatus) + ")";
}
