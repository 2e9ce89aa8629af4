/*
 * Blocks the signals the bridge handles, so that they stay pending until TakeSignal reads them one
 * at a time from the descriptor OpenSignalQueue made.
 */
#include "bridge/posix/signal_queue.h"

#include <signal.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

int OpenSignalQueue(int& fd) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  // Blocking comes first: a signal that is not blocked would take its usual action instead of
  // waiting for signalfd.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return errno;
  ::signal(SIGPIPE, SIG_IGN);
  fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  return fd < 0 ? errno : 0;
}

TakenSignal TakeSignal(int fd) {
  signalfd_siginfo info;
  ssize_t n;
  do {
    n = read(fd, &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  TakenSignal taken;
  // An empty queue (EAGAIN) or a failed read leaves kNone.
  if (n != sizeof info) return taken;
  taken.number = static_cast<int>(info.ssi_signo);
  taken.kind =
      taken.number == SIGCHLD ? SignalKind::kChildEnded : SignalKind::kEnding;
  return taken;
}

std::string SignalText(int number) {
  const char* name = strsignal(number);
  return "signal " + std::to_string(number) +
         (name != nullptr ? std::string(" (") + name + ")" : std::string());
}
