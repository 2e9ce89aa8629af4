/*
 * Swaps the signal mask and back through the caller's SignalHold, so an inner release leaves an
 * outer hold's signals blocked.
 */
#include "platform/posix/signals.h"

void HoldSignals(SignalHold& hold) {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : kEndingSignals) sigaddset(&block, signal);
  for (int signal : kFaultSignals) sigaddset(&block, signal);
  sigprocmask(SIG_BLOCK, &block, &hold.saved);
}

void ReleaseSignals(const SignalHold& hold) {
  sigprocmask(SIG_SETMASK, &hold.saved, nullptr);
}
