#include "platform/pc/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "platform/posix/error_line.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/who_refused.h"

namespace {

constexpr const char* kDefaultDevices[kComDevices] = {
    "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

struct SerialLine {
  bool opened = false;
  int fd = -1;
  bool ownFd = false;
  bool terminal = false;
  bool modemLines = false;  // TIOCMGET answers, so carrier is real
  bool ended = false;       // hung up or at the end of its data
  bool held = false;        // a byte read ahead to see the end coming
  std::uint8_t heldByte = 0;
  std::uint8_t last = 0;
  struct termios saved {};
  volatile std::sig_atomic_t rawSet = 0;
};

SerialLine lines[kComDevices];
// The run's settings, given once at start; each line reads its KORVA_COMn
// as it opens.
const Settings* given = nullptr;

[[gnu::cold]] void SwitchInputToRaw(SerialLine& line) {
  if (tcgetattr(line.fd, &line.saved) != 0) return;
  struct termios raw = line.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR |
                                        ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Marked first, so that a signal arriving in between still restores.
  line.rawSet = 1;
  if (tcsetattr(line.fd, TCSANOW, &raw) != 0) line.rawSet = 0;
}

[[gnu::cold]] SerialLine& OpenedLine(int port) {
  SerialLine& line = lines[port - 1];
  if (line.opened) return line;
  line.opened = true;
  const std::optional<std::string> unset;
  const std::optional<std::string>& setting =
      given != nullptr ? given->comDevices[port - 1] : unset;
  const char* device = setting ? setting->c_str() : kDefaultDevices[port - 1];
  std::string why;
  if (std::string_view(device) == "-") {
    line.fd = 0;  // Read only when poll says so: its flags stay as they are.
  } else {
    // A root run opens no device behind another user's folder or link,
    // and opens it in the folder it checked: a name missing from a sticky
    // folder may be another user's link by the time it is opened.
    CheckedWay way;
    if (CheckTrustedWay(device, way, why) == 0) {
      why.clear();
      line.fd = OpenCheckedEntry(
          way, device, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, why);
      if (line.fd < 0 && why.empty()) {
        why = WhyFailed(errno, device, Access::kRead);
      }
    }
    CloseCheckedWay(way);
    line.ownFd = line.fd >= 0;
  }
  if (line.fd < 0) {
    // Without the line the caller cannot stop the report; say why.
    std::string name = "KORVA_COM" + std::to_string(port);
    if (setting) {
      WriteErrorLine(name + ": cannot open " + ShownName(device) + ": " + why +
                     "; going on without carrier");
    } else {
      WriteErrorLine(name + " is not set: cannot open the default " + device +
                     ": " + why + "; going on without carrier");
    }
    return line;
  }
  // Opened all the same, but hardly what the sysop meant.
  struct stat info;
  if (line.ownFd && fstat(line.fd, &info) == 0) {
    std::string name =
        "KORVA_COM" + std::to_string(port) + ": " + ShownName(device);
    if (S_ISDIR(info.st_mode)) {
      WriteErrorLine(name +
                     " is a folder, not a serial line; going on without "
                     "carrier");
    } else if (S_ISREG(info.st_mode)) {
      WriteErrorLine(name +
                     " is a regular file, not a serial line; its bytes are "
                     "read as the caller's keys");
    }
  }
  int bits = 0;
  line.modemLines = ioctl(line.fd, TIOCMGET, &bits) == 0;
  line.terminal = isatty(line.fd) != 0;
  if (line.terminal) SwitchInputToRaw(line);
  return line;
}

// Reads one waiting byte into the holding slot, and notes when the line has
// hung up or reached its end. Never waits.
void FetchByte(SerialLine& line) {
  if (line.fd < 0 || line.ended || line.held) return;
  struct pollfd waiting = {line.fd, POLLIN, 0};
  if (poll(&waiting, 1, 0) <= 0) return;
  bool broken = (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if ((waiting.revents & POLLIN) != 0) {
    unsigned char byte = 0;
    ssize_t n = read(line.fd, &byte, 1);
    if (n == 1) {
      line.held = true;
      line.heldByte = byte;
      return;
    }
    // A raw terminal reads 0 when nothing is waiting; a pty whose master
    // has closed fails with EIO.
    if (n == 0 && !line.terminal) broken = true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) broken = true;
  }
  if (broken) line.ended = true;
}

}  // namespace

[[gnu::cold]] void StartSerialLines(const Settings& settings) {
  given = &settings;
}

std::uint8_t ReadModemStatus(int port) {
  SerialLine& line = OpenedLine(port);
  if (line.fd < 0) return 0;
  if (line.modemLines) {
    int bits = 0;
    if (ioctl(line.fd, TIOCMGET, &bits) != 0) return 0;
    return (bits & TIOCM_CAR) != 0 ? kCarrierDetect : 0;
  }
  FetchByte(line);
  return line.held || !line.ended ? kCarrierDetect : 0;
}

std::uint8_t ReadReceiverBuffer(int port) {
  SerialLine& line = OpenedLine(port);
  FetchByte(line);
  if (line.held) {
    line.last = line.heldByte;
    line.held = false;
  }
  return line.last;
}

[[gnu::cold]] void RestoreSerialLines() {
  // Backwards, so that two ports on one device end with the first's
  // settings, saved before either switched it.
  for (int i = kComDevices - 1; i >= 0; --i) {
    if (lines[i].rawSet == 0) continue;
    lines[i].rawSet = 0;
    tcsetattr(lines[i].fd, TCSANOW, &lines[i].saved);
  }
}
