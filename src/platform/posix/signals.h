// The signals that end a run, in one list, and holding them off while
// what their handlers read is being changed (inside platform/).
#pragma once

#include <signal.h>

// Ended after the whole cleanup, the screen capture included.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                         SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                         SIGPROF, SIGXCPU};

// Faults: temporary files removed and serial lines restored, no capture,
// then the signal's default action.
inline constexpr int kFaultSignals[] = {SIGABRT, SIGBUS,  SIGFPE,
                                        SIGILL,  SIGSEGV, SIGTRAP};

struct SignalHold {
  sigset_t saved;
};

// Blocks every signal of both lists, keeping the mask it replaces.
void HoldSignals(SignalHold& hold);

// Puts back the mask HoldSignals kept.
void ReleaseSignals(const SignalHold& hold);
