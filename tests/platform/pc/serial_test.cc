#include "platform/pc/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hostgen.h"
#include "platform/pc/ports.h"
#include "support/korva_process.h"
#include "support/test_settings.h"

namespace {

constexpr std::uint16_t kCom2Receiver = 0x2F8;
constexpr std::uint16_t kCom2Status = 0x2FE;
constexpr std::uint8_t kCarrier = 0x80;

// The lines start once a process, as in a run: each test starts them in a
// process of its own, with COM `port` on `device`.
void StartLines(int port, const std::string& device) {
  static Settings settings;  // outlives the lines, as a run's does
  settings.comDevices[port - 1] = device;
  StartSerialLines(settings);
}

// The terminal hands bytes on a little later; they come well within the
// guard, which only a broken line reaches.
constexpr int kGuardMs = 30000;
bool WaitReadable(int fd) {
  struct pollfd waiting = {fd, POLLIN, 0};
  int n;
  while ((n = poll(&waiting, 1, kGuardMs)) < 0 && errno == EINTR) {
  }
  return n == 1;
}

// COM2 on a fresh pseudo-terminal in its default, cooked mode.
struct SerialTest : testing::Test {
  int master = -1;
  int slave = -1;
  std::string device;
  struct termios cooked {};

  void SetUp() override {
    char name[256];
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    ASSERT_EQ(0, tcgetattr(slave, &cooked));
    ASSERT_NE(0u, cooked.c_lflag & ICANON);
    device = name;
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  void Type(const char* bytes) {
    ASSERT_EQ(static_cast<ssize_t>(std::strlen(bytes)),
              write(master, bytes, std::strlen(bytes)));
    ASSERT_TRUE(WaitReadable(slave))
        << "the typed bytes did not reach the line within 30 s";
  }
};

TEST_F(SerialTest, RawLineDeliversEachByteAndTheReceiverHoldsTheLast) {
  InFreshProcess([&] {
    StartLines(2, device);
    EXPECT_EQ(0, ReadPortByte(kCom2Receiver));  // nothing taken yet
    struct termios raw {};
    ASSERT_EQ(0, tcgetattr(slave, &raw));
    EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_EQ(0u, raw.c_iflag &
                      (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
    EXPECT_EQ(cooked.c_oflag, raw.c_oflag);
    EXPECT_EQ(0, raw.c_cc[VMIN]);
    EXPECT_EQ(0, raw.c_cc[VTIME]);

    // Ctrl-C is a byte, not a signal, and needs no line end.
    Type("\x03");
    EXPECT_EQ(kCarrier, ReadPortByte(kCom2Status) & kCarrier);
    EXPECT_EQ(3, ReadPortByte(kCom2Receiver));
    EXPECT_EQ(3, ReadPortByte(kCom2Receiver));
    Type("\rk");
    EXPECT_EQ('\r', ReadPortByte(kCom2Receiver));
    EXPECT_EQ('k', ReadPortByte(kCom2Receiver));
    EXPECT_EQ('k', ReadPortByte(kCom2Receiver));

    close(master);
    master = -1;
    EXPECT_EQ(0, ReadPortByte(kCom2Status) & kCarrier);
    EXPECT_EQ('k', ReadPortByte(kCom2Receiver));
  });
}

TEST_F(SerialTest, ByteTypedBeforeFirstUseIsKeptAndSettingsComeBack) {
  InFreshProcess([&] {
    StartLines(2, device);
    // The cooked line echoes the byte once it has taken it in.
    ASSERT_EQ(1, write(master, "\x0b", 1));
    ASSERT_TRUE(WaitReadable(master)) << "no echo of the byte within 30 s";
    char echo[16];
    ASSERT_GT(read(master, echo, sizeof echo), 0);

    EXPECT_EQ(kCarrier, ReadPortByte(kCom2Status) & kCarrier);
    EXPECT_EQ(11, ReadPortByte(kCom2Receiver));
    EXPECT_EQ(11, ReadPortByte(kCom2Receiver));

    RestoreSerialLines();
    struct termios after {};
    ASSERT_EQ(0, tcgetattr(slave, &after));
    EXPECT_EQ(cooked.c_lflag, after.c_lflag);
    EXPECT_EQ(cooked.c_iflag, after.c_iflag);
    EXPECT_EQ(cooked.c_oflag, after.c_oflag);
    EXPECT_EQ(cooked.c_cc[VMIN], after.c_cc[VMIN]);
    EXPECT_EQ(cooked.c_cc[VTIME], after.c_cc[VTIME]);
  });
}

TEST(Serial, PipeKeepsCarrierUntilItsLastByteIsTaken) {
  InFreshProcess([] {
    int line[2];
    ASSERT_EQ(0, pipe(line));
    StartLines(3, "/proc/self/fd/" + std::to_string(line[0]));
    EXPECT_EQ(kCarrier, ReadPortByte(0x3EE));  // writer still there
    ASSERT_EQ(2, write(line[1], "\x03x", 2));
    close(line[1]);
    EXPECT_EQ(kCarrier, ReadPortByte(0x3EE));
    EXPECT_EQ(3, ReadPortByte(0x3E8));
    EXPECT_EQ(kCarrier, ReadPortByte(0x3EE));
    EXPECT_EQ('x', ReadPortByte(0x3E8));
    EXPECT_EQ(0, ReadPortByte(0x3EE));
    EXPECT_EQ('x', ReadPortByte(0x3E8));
    close(line[0]);
  });
}

// A regular file has no modem lines either: its end is the hang-up.
TEST(Serial, RegularFileLosesCarrierAtItsEnd) {
  InFreshProcess([] {
    const std::string dir = MakeTempDir();
    const std::string file = dir + "/line";
    WriteBytes(file, "\x0bq");
    StartLines(1, file);
    EXPECT_EQ(kCarrier, ReadPortByte(0x3FE));
    EXPECT_EQ(11, ReadPortByte(0x3F8));
    EXPECT_EQ(kCarrier, ReadPortByte(0x3FE));
    EXPECT_EQ('q', ReadPortByte(0x3F8));
    EXPECT_EQ(0, ReadPortByte(0x3FE));
    EXPECT_EQ(0, ReadPortByte(0x3FE));
    EXPECT_EQ('q', ReadPortByte(0x3F8));
    RemoveTree(dir);
  });
}

TEST(Serial, MissingDeviceHasNoCarrier) {
  InFreshProcess([] {
    StartLines(4, "/nonexistent/ttyS9");
    EXPECT_EQ(0, ReadPortByte(0x2EE));
    EXPECT_EQ(0, ReadPortByte(0x2E8));
  });
}

TEST(Ports, RetraceStatusAlternatesAndOtherPortsReadHigh) {
  std::uint8_t first = ReadPortByte(kRetraceStatusPort);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(first ^ (i & 1), ReadPortByte(kRetraceStatusPort)) << i;
  }
  for (std::uint16_t port : {0x3F9, 0x3FD, 0x2FF, 0x60, 0x3D9, 0x378}) {
    EXPECT_EQ(0xFF, ReadPortByte(port)) << std::hex << port;
  }
}

}  // namespace
