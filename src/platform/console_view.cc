#include "platform/console_view.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/cp437.h"
#include "platform/screen.h"
#include "platform/settings.h"

namespace {

// The PC's colour order (blue first) against ANSI's (red first).
constexpr char kAnsiColor[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// ESC 7, ESC [rr;ccH, ESC [0;1;3f;4bm, a glyph of up to 3 bytes, ESC [0m,
// ESC 8.
constexpr std::size_t kLongestDrawing = 4 + 6 + 5 + 2 + 6 + 3 + 6;

int consoleFd = -1;
char pending[4096];
std::size_t pendingLength = 0;

void Put(const char* bytes, std::size_t length) {
  std::memcpy(pending + pendingLength, bytes, length);
  pendingLength += length;
}

void PutNumber(unsigned value) {
  char digits[3];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) pending[pendingLength++] = digits[--n];
}

}  // namespace

void OpenConsoleView(const Settings& settings, bool doorWord) {
  if (consoleFd >= 0) close(consoleFd);
  consoleFd = -1;
  pendingLength = 0;
  const char* device = settings.console ? settings.console->c_str() : nullptr;
  if (device != nullptr && std::strcmp(device, "none") == 0) return;
  if (device == nullptr) {
    if (doorWord || !isatty(1)) return;
    consoleFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return;
  }
  consoleFd = open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (consoleFd < 0) {
    std::string problem = "cannot open \"";
    problem += device;
    problem += "\" (";
    problem += std::strerror(errno);
    problem += "), so the screen is not shown";
    ReportBadSetting("KORVA_CONSOLE", problem);
  }
}

void DrawConsoleCell(std::size_t cell, std::uint8_t character,
                     std::uint8_t attribute) {
  if (consoleFd < 0) return;
  if (sizeof pending - pendingLength < kLongestDrawing) FlushConsoleView();
  // \0337 is ESC 7, saving the cursor; \0338 is ESC 8, putting it back.
  Put("\0337\033[", 4);
  PutNumber(static_cast<unsigned>(cell / kScreenColumns + 1));
  pending[pendingLength++] = ';';
  PutNumber(static_cast<unsigned>(cell % kScreenColumns + 1));
  // Starting from 0 keeps attributes the program's own output left on the
  // terminal out of the cell.
  Put("H\033[0;", 5);
  if ((attribute & 8) != 0) Put("1;", 2);
  const char colors[] = {'3', kAnsiColor[attribute & 7],        ';',
                         '4', kAnsiColor[(attribute >> 4) & 7], 'm'};
  Put(colors, sizeof colors);
  pendingLength += Cp437ToUtf8(character, pending + pendingLength);
  Put("\033[0m\0338", 6);
}

void FlushConsoleView() {
  std::size_t done = 0;
  while (consoleFd >= 0 && done < pendingLength) {
    ssize_t n = write(consoleFd, pending + done, pendingLength - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // A terminal that takes no more loses the drawing.
    done += static_cast<std::size_t>(n);
  }
  pendingLength = 0;
}

bool ConsoleViewIsOn() { return consoleFd >= 0; }
