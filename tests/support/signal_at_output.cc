/*
 * Runs the program with a FIFO as its standard output while a second thread counts the bytes and
 * asks over a socket pair for the signal at the chosen point. The calling thread is meanwhile
 * inside RunKorvaProcess, which answers the request. Both threads share the caller's
 * SignalAtOutput without a lock, so its results are read after the join.
 */
#include "support/signal_at_output.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

struct Reader {
  std::string fifo;
  int request = -1;  // the asking end of the call's socket pair
  SignalAtOutput* at = nullptr;
  std::atomic<bool> ended{false};
};

void ReadAndSignal(Reader& r) {
  SignalAtOutput& at = *r.at;
  int fd = open(r.fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int capacity = fcntl(fd, F_GETPIPE_SZ);
  at.capacity = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  char buffer[65536];
  std::size_t got = 0;
  ssize_t n = 1;
  // Asks for no more than is missing, so nothing past the point is taken: with after 6 and 4 bytes
  // got, it asks for 2. With after 0 the loop is skipped.
  while (got < at.after &&
         (n = read(fd, buffer, std::min(sizeof buffer, at.after - got))) > 0) {
    got += static_cast<std::size_t>(n);
  }
  at.taken = got;
  // A run that ended short of the point is not signalled at all.
  if (got == at.after) {
    if (at.watchLine >= 0) tcgetattr(at.watchLine, &at.lineAtSignal);
    at.sent = AskForSignal(r.request);
  }
  // Returns once finish() has set the flag; what the program left in the FIFO is then read, so
  // that total includes it.
  if (at.stall) r.ended.wait(false);
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  at.total = got;
  close(fd);
}

}  // namespace

// The read blocks until the call has answered, so the outcome is settled on return.
bool AskForSignal(int requestFd) {
  char answer = 0;
  return write(requestFd, "s", 1) == 1 && read(requestFd, &answer, 1) == 1 &&
         answer == 's';
}

KorvaRun RunSignalledAtOutput(KorvaCall call, const std::string& fifo,
                              SignalAtOutput& at) {
  if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + fifo + ": " +
                             std::strerror(errno));
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error(std::string("socketpair: ") +
                             std::strerror(errno));
  }
  call.stdoutPath = fifo;
  call.signalRequestFd = pair[0];
  // Clears the results of an earlier run, as callers may use one SignalAtOutput again.
  at.taken = at.total = at.capacity = 0;
  at.sent = false;
  Reader reader;
  reader.fifo = fifo;
  reader.request = pair[1];
  reader.at = &at;
  std::thread thread(ReadAndSignal, std::ref(reader));
  // The flag must be set before the join, or a stalled reader would never return. The sockets
  // close last because the reader uses one.
  auto finish = [&] {
    reader.ended = true;
    reader.ended.notify_all();
    thread.join();
    close(pair[0]);
    close(pair[1]);
  };
  KorvaRun run;
  try {
    run = RunKorvaProcess(call);
  } catch (...) {
    // The reader may still wait for a writer to open the FIFO.
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening and closing a writer lets the reader's open return and its reads meet end of file.
    if (writer >= 0) close(writer);
    finish();
    throw;
  }
  finish();
  return run;
}
