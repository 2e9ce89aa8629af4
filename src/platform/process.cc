#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/temp_file.h"

namespace {

// Everything a run must put right on any way out. Async-signal-safe.
void CleanUp() {
  DiscardTempFiles();
  RestoreSerialLines();
  WriteScreenCapture();
}

void OnKeyboardBreak(int) {
  CleanUp();
  _exit(255);
}

void OnTerminate(int signal) {
  CleanUp();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  // The signal is blocked while its handler runs; unblocked, the raise
  // takes the default action at once, so the parent sees the signal.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void StartProcess() {
  // A closed standard descriptor must not be taken by a file we open later;
  // writes to it then fail as on a closed handle.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) close(held);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit is a failed write (EFBIG), as a full
  // disk is, not the end of the process.
  signal(SIGXFSZ, SIG_IGN);
  Install(SIGINT, OnKeyboardBreak);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
}

void LeaveProcess(int status) {
  sigset_t block;
  sigfillset(&block);
  sigprocmask(SIG_BLOCK, &block, nullptr);
  CleanUp();
  _exit(status);
}
