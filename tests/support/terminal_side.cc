/*
 * Drains the master side of a pseudo-terminal up to a one-byte mark sent through a second
 * descriptor. One loop alternates between trying to write the mark and reading, and the mark is
 * stripped before the text is returned.
 */
#include "support/terminal_side.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char kMark = '\x01';
// The mark comes back at once; only a broken terminal reaches the guard.
constexpr int kGuardMs = 30000;

}  // namespace

std::string WrittenToTerminal(int master) {
  const char* name = ptsname(master);
  // Nonblocking because this thread is also the reader: a blocking write to a full terminal would
  // wait on itself.
  int marker =
      name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (marker < 0) {
    throw std::runtime_error(std::string("cannot open the terminal: ") +
                             std::strerror(errno));
  }
  // A terminal too full to take the mark is read until it does.
  std::string text;
  bool marked = false;
  while (true) {
    if (!marked) marked = write(marker, &kMark, 1) == 1;
    if (marked && !text.empty() && text.back() == kMark) break;
    pollfd ready = {master, POLLIN, 0};
    // Until the mark is in, poll returns at once so that the write is retried.
    int woke = poll(&ready, 1, marked ? kGuardMs : 0);
    if (woke < 0 && errno != EINTR) break;
    if (woke == 0 && marked) {
      close(marker);
      throw std::runtime_error(
          "the mark did not come back from the terminal "
          "within 30 s");
    }
    if ((ready.revents & POLLIN) == 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(marker);
  // A failed poll or read also ends here, perhaps without the mark.
  if (!text.empty() && text.back() == kMark) text.pop_back();
  return text;
}
