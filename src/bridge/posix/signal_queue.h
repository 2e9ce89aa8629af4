// korva-bridge's signals taken as readable events of a descriptor
// (signalfd), so that its poll loop handles them in turn and no handler
// runs in between.
#pragma once

#include <string>

enum class SignalKind { kNone, kChildEnded, kEnding };

struct TakenSignal {
  SignalKind kind = SignalKind::kNone;
  int number = 0;
};

// Blocks SIGCHLD and the ending signals (SIGTERM, SIGINT, SIGHUP) in this
// process and returns, in `fd`, a descriptor that is readable while one of
// them is pending. Returns 0 or the errno. Also ignores SIGPIPE: a write to
// a peer that left fails instead.
int OpenSignalQueue(int& fd);

// The next pending signal of the queue; kNone when none is.
TakenSignal TakeSignal(int fd);

// "signal 15 (Terminated)".
std::string SignalText(int number);
