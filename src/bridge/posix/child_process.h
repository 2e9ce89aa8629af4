// A program started as a child with pipes for its standard input and
// output, and its end: korva-bridge starting korva.
#pragma once

#include <string>
#include <vector>

struct ChildProcess {
  int pid = -1;
  int input = -1;   // write end of the child's standard input, non-blocking
  int output = -1;  // read end of the child's standard output, non-blocking
};

// The environment of this process, one "NAME=value" entry each.
std::vector<std::string> ProcessEnvironment();

// Starts `program` (found on PATH when it holds no '/') with `args` (argv[0]
// first) and exactly `environment`, in a process group of its own, with
// every signal at its default and unblocked, and standard error shared.
// Returns 0, or the errno of why it could not start (ENOENT, EACCES, ...).
int StartChildProcess(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& environment,
                      ChildProcess& child);

// True when the child has ended (collected; `waitStatus` as waitpid gives
// it), false while it runs. Never waits.
bool CollectChild(int pid, int& waitStatus);

// Waits for the child's end up to `milliseconds` (SIGCHLD must be blocked,
// as OpenSignalQueue leaves it), then kills it (SIGKILL) and waits for good.
void WaitForChild(int pid, int milliseconds, int& waitStatus);

// Asks the child to end (SIGTERM).
void AskChildToEnd(int pid);

// "exit status 3", "ended by signal 15 (Terminated)".
std::string ChildEndText(int waitStatus);
