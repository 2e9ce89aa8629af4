// Signals a run at a point of its standard output instead of a moment of the
// clock, so that where the signal meets the run does not depend on how busy
// the machine is: once the first bytes of the report have come, the run's
// handlers are in place and, while nobody reads on, it cannot get further
// than the FIFO and its own buffer hold.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "support/korva_process.h"

struct SignalAtOutput {
  // Bytes of standard output taken before call.signalNumber is sent; 0 sends
  // it as soon as the program runs.
  std::size_t after = 1;
  // Then take no more until the program has ended, so that the signal meets
  // it waiting on its output; else read on once the signal is sent.
  bool stall = true;
  // When >= 0, a terminal whose settings are read just before the signal.
  int watchLine = -1;

  // What happened:
  std::size_t taken = 0;     // bytes taken before the signal
  std::size_t total = 0;     // bytes of standard output in all
  std::size_t capacity = 0;  // what the FIFO holds unread
  bool sent = false;         // the signal was sent before the program ended
  termios lineAtSignal{};    // watchLine's settings just before it
};

// Has the call behind `requestFd` (the other end of its signalRequestFd)
// send its signal now; true when it was sent before the program ended.
bool AskForSignal(int requestFd);

// Runs `call` with its standard output the FIFO `fifo` (made when missing),
// read by a thread that has the signal sent as `at` says.
KorvaRun RunSignalledAtOutput(KorvaCall call, const std::string& fifo,
                              SignalAtOutput& at);
