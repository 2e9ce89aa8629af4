#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include "platform/pc/console_view.h"
#include "platform/pc/screen.h"
#include "platform/pc/serial.h"
#include "platform/posix/signals.h"
#include "platform/posix/standard_descriptors.h"
#include "platform/posix/temp_file.h"

namespace {

// Everything a run must put right on any way out. Async-signal-safe. The
// capture goes into place before the discard would take its temporary file.
void CleanUp() {
  RestoreSerialLines();
  WriteScreenCapture();
  DiscardTempFiles();
}

// Ends the process by `signal` itself, so that the parent sees it.
[[noreturn]] void EndBySignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  // The signal is blocked while its handler runs; unblocked, the raise
  // takes the default action at once.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void OnEndingSignal(int signal) {
  CleanUp();
  if (signal == SIGINT) _exit(255);
  EndBySignal(signal);
}

// The screen may be what broke, so it is not written.
void OnFault(int signal) {
  DiscardTempFiles();
  RestoreSerialLines();
  EndBySignal(signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  // A signal ignored when the run began (nohup, a background job) stays
  // ignored, as the one who started the run asked.
  if (sigaction(signal, nullptr, &action) == 0 &&
      action.sa_handler == SIG_IGN) {
    return;
  }
  action = {};
  action.sa_handler = handler;
  // Every handler cleans up once: no second signal may cut into it.
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void StartProcess() {
  HoldStandardDescriptors();
  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit is a failed write (EFBIG), as a full
  // disk is, not the end of the process.
  signal(SIGXFSZ, SIG_IGN);
  for (int signal : kEndingSignals) Install(signal, OnEndingSignal);
  for (int signal : kFaultSignals) Install(signal, OnFault);
}

void LeaveProcess(int status) {
  FinishConsoleView();
  // No handler may run the cleanup a second time.
  SignalHold hold;
  HoldSignals(hold);
  CleanUp();
  _exit(status);
}
