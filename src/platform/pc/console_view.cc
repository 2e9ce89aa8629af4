#include "platform/pc/console_view.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/cp437.h"
#include "common/numbers.h"
#include "platform/pc/text_mode.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/settings.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/who_refused.h"

namespace {

// The PC's colour order (blue first) against ANSI's (red first).
constexpr char kAnsiColor[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// ESC 7 ESC [, row ";" column (two digits each), H ESC [0;, 1; for a bright
// foreground, 3f;4bm, a glyph of up to 3 bytes, ESC [0m ESC 8.
constexpr std::size_t kLongestDrawing = 4 + 5 + 5 + 2 + 6 + 3 + 6;

// Drawings the terminal has not taken yet: a whole screen of the longest
// ones, so that a terminal that reads slower than a burst catches up.
constexpr std::size_t kBacklog = 64 * 1024;
static_assert(kBacklog >= kScreenColumns * kScreenRows * kLongestDrawing);

// Before standard output and at the end, a terminal that takes nothing for
// this long (or is still behind after the longer time) is given up.
constexpr int kLastWaitMs = 250;
constexpr int kLastWaitMostMs = 2000;

int consoleFd = -1;
bool drawsUtf8 = true;    // else code page 437 bytes
std::string consoleName;  // for the line that says the view stopped
char pending[kBacklog];
std::size_t pendingStart = 0;  // bytes before it are handed over
std::size_t pendingLength = 0;

void Put(const char* bytes, std::size_t length) {
  std::memcpy(pending + pendingLength, bytes, length);
  pendingLength += length;
}

void PutNumber(std::size_t value) {
  Text digits = NumberText(static_cast<std::int32_t>(value));
  Put(digits.chars, digits.size());
}

void StopView(const char* reason) {
  close(consoleFd);
  consoleFd = -1;
  pendingStart = pendingLength = 0;
  ReportUnusableSetting("KORVA_CONSOLE", consoleName, reason, "the view stops");
}

// Hands the terminal what it takes now; never waits.
void HandOver() {
  if (consoleFd < 0 || pendingStart == pendingLength) return;
  std::size_t written = 0;
  int err =
      WriteDescriptor(consoleFd, pending + pendingStart,
                      pendingLength - pendingStart, WhenFull::kStop, written);
  if (err != 0) {
    StopView(std::strerror(err));
    return;
  }
  pendingStart += written;
  if (pendingStart == pendingLength) pendingStart = pendingLength = 0;
}

// True when both descriptors lead to one terminal: the same device, or
// both the controlling terminal (/dev/tty is a device of its own).
bool SameTerminal(int one, int other) {
  struct stat a;
  struct stat b;
  if (fstat(one, &a) != 0 || fstat(other, &b) != 0 || !S_ISCHR(a.st_mode) ||
      !S_ISCHR(b.st_mode)) {
    return false;
  }
  if (a.st_rdev == b.st_rdev) return true;
  pid_t session = getsid(0);
  return isatty(one) && isatty(other) && tcgetsid(one) == session &&
         tcgetsid(other) == session;
}

}  // namespace

void OpenConsoleView(const Settings& settings, bool doorWord, bool utf8) {
  drawsUtf8 = utf8;
  const char* device = settings.console ? settings.console->c_str() : nullptr;
  if (device != nullptr && std::strcmp(device, "none") == 0) return;
  // Non-blocking: a terminal that nobody reads must not hold up the run.
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  if (device == nullptr) {
    // A door caller never sees it, and on the terminal that shows the report
    // it would draw over the report.
    if (doorWord) return;
    consoleName = "/dev/tty";
    consoleFd = open(consoleName.c_str(), kFlags);
    if (consoleFd >= 0 && SameTerminal(consoleFd, 1)) {
      close(consoleFd);
      consoleFd = -1;
    }
    return;
  }
  consoleName = device;
  // A root run draws on no terminal behind another user's folder or link.
  CheckedWay way;
  std::string refused;
  if (CheckTrustedWay(device, way, refused) != 0) {
    ReportUnusableSetting("KORVA_CONSOLE", device, refused, "no view");
    return;
  }
  // Looked at first, so that a FIFO or a disk is never opened.
  struct stat info;
  if (int err = LookAtEntry(way, consoleName, info); err != 0) {
    CloseCheckedWay(way);
    ReportUnusableSetting("KORVA_CONSOLE", device,
                          WhyFailed(err, device, Access::kRead), "no view");
    return;
  }
  if (!S_ISCHR(info.st_mode)) {
    CloseCheckedWay(way);
    ReportUnusableSetting("KORVA_CONSOLE", device, "not a terminal", "no view");
    return;
  }
  consoleFd = OpenCheckedEntry(way, consoleName, kFlags, refused);
  int err = errno;
  CloseCheckedWay(way);
  if (consoleFd < 0) {
    if (refused.empty()) refused = WhyFailed(err, device, Access::kWrite);
    ReportUnusableSetting("KORVA_CONSOLE", device, refused, "no view");
  } else if (!isatty(consoleFd)) {
    close(consoleFd);
    consoleFd = -1;
    ReportUnusableSetting("KORVA_CONSOLE", device, "not a terminal", "no view");
  }
}

void DrawConsoleCell(std::size_t cell, std::uint8_t character,
                     std::uint8_t attribute) {
  if (consoleFd < 0) return;
  if (kBacklog - pendingLength < kLongestDrawing) {
    HandOver();
    if (consoleFd < 0) return;
    std::memmove(pending, pending + pendingStart, pendingLength - pendingStart);
    pendingLength -= pendingStart;
    pendingStart = 0;
    // A terminal this far behind is not being read: waiting for it would
    // hold up the run, and dropping drawings would show a wrong screen.
    if (kBacklog - pendingLength < kLongestDrawing) {
      StopView("the terminal takes no more");
      return;
    }
  }
  // \0337 is ESC 7, saving the cursor; \0338 is ESC 8, putting it back.
  Put("\0337\033[", 4);
  PutNumber(cell / kScreenColumns + 1);
  pending[pendingLength++] = ';';
  PutNumber(cell % kScreenColumns + 1);
  // Starting from 0 keeps attributes the program's own output left on the
  // terminal out of the cell.
  Put("H\033[0;", 5);
  if ((attribute & 8) != 0) Put("1;", 2);
  const char colors[] = {'3', kAnsiColor[attribute & 7],        ';',
                         '4', kAnsiColor[(attribute >> 4) & 7], 'm'};
  Put(colors, sizeof colors);
  if (drawsUtf8) {
    pendingLength += Cp437ToUtf8(character, pending + pendingLength);
  } else {
    // The pictures of the control codes have no byte of their own here.
    bool control = character < 32 || character == 127;
    pending[pendingLength++] = control ? '?' : static_cast<char>(character);
  }
  Put("\033[0m\0338", 6);
}

void FlushConsoleView() { HandOver(); }

void FinishConsoleView() {
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (consoleFd >= 0 && pendingStart < pendingLength) {
    struct pollfd ready = {consoleFd, POLLOUT, 0};
    int n = poll(&ready, 1, kLastWaitMs);
    if (n < 0 && errno == EINTR) continue;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waitedMs = (now.tv_sec - start.tv_sec) * 1000 +
                    (now.tv_nsec - start.tv_nsec) / 1000000;
    if (n <= 0 || waitedMs > kLastWaitMostMs) {
      StopView("the terminal takes no more");
      return;
    }
    HandOver();
  }
}

bool ConsoleViewIsOn() { return consoleFd >= 0; }

bool ConsoleViewDrawsOn(int fd) {
  return consoleFd >= 0 && SameTerminal(consoleFd, fd);
}
