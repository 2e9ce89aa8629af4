#include "platform/pc/screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "platform/pc/console_view.h"
#include "support/korva_process.h"
#include "support/terminal_side.h"
#include "support/test_settings.h"

namespace {

// Starts the screen with exactly the settings given (nullptr: unset) and
// gives back what went to standard error meanwhile. The screen starts once
// a process, as in a run: each start is in a process of its own
// (InFreshProcess).
std::string Start(const char* videoMode, const char* capture,
                  const char* console, bool doorWord = false,
                  bool viewUtf8 = true) {
  const char* names[] = {"KORVA_VIDEO_MODE", "KORVA_SCREEN", "KORVA_CONSOLE"};
  const char* values[] = {videoMode, capture, console};
  for (int i = 0; i < 3; ++i) {
    if (values[i] == nullptr) {
      unsetenv(names[i]);
    } else {
      setenv(names[i], values[i], 1);
    }
  }
  int errors[2];
  EXPECT_EQ(0, pipe2(errors, O_NONBLOCK));
  int saved = dup(2);
  dup2(errors[1], 2);
  Settings settings;
  ReadSettings(settings);
  StartScreen(settings, doorWord, viewUtf8);
  dup2(saved, 2);
  close(saved);
  close(errors[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(errors[0]);
  for (const char* name : names) unsetenv(name);
  return text;
}

struct ScreenTest : testing::Test {};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(ScreenTest, StoresLandInTheirSegmentAndPastTheScreenAreDropped) {
  InFreshProcess([] {
    Start(nullptr, nullptr, "none");
    for (std::uint16_t segment : {kMonoSegment, kColorSegment}) {
      EXPECT_EQ(0x0720, ReadScreenWord(segment, 0));
      EXPECT_EQ(0x0720, ReadScreenWord(segment, 3998));
    }
    StoreScreenWord(kMonoSegment, 0, 0x0E41);
    StoreScreenWord(kColorSegment, 3998, 0x0F5A);
    StoreScreenWord(kColorSegment, 3999, 0x4242);  // would cross the end
    StoreScreenWord(kColorSegment, 4000, 0x4242);
    StoreScreenWord(kColorSegment, 0xFFFF, 0x4242);
    StoreScreenWord(0xA000, 0, 0x4242);
    EXPECT_EQ(0x0E41, ReadScreenWord(kMonoSegment, 0));
    EXPECT_EQ(0x0720, ReadScreenWord(kColorSegment, 0));
    EXPECT_EQ(0x0F5A, ReadScreenWord(kColorSegment, 3998));
    EXPECT_EQ(0x0720, ReadScreenWord(kMonoSegment, 3998));
    EXPECT_EQ(0x0720, ReadScreenWord(0xA000, 0));

    // An odd offset is the attribute of one cell and the character of the next.
    StoreScreenWord(kMonoSegment, 11, 0x1F41);
    EXPECT_EQ(0x4120, ReadScreenWord(kMonoSegment, 10));
    EXPECT_EQ(0x071F, ReadScreenWord(kMonoSegment, 12));
  });
}

TEST_F(ScreenTest, VideoModeSetting) {
  static const struct {
    const char* value;
    int want;
    bool reported;
  } kCases[] = {
      {nullptr, 3, false}, {"7", 7, false},    {"0", 0, false},
      {"255", 255, false}, {"019", 19, false}, {"256", 3, true},
      {"-1", 3, true},     {" 7", 3, true},    {"7x", 3, true},
      {"", 3, true},       {"0007", 3, true},
  };
  for (const auto& c : kCases) {
    InFreshProcess([&] {
      std::string errors = Start(c.value, nullptr, "none");
      const char* shown = c.value == nullptr ? "(unset)" : c.value;
      EXPECT_EQ(c.want, ReadVideoModeByte()) << shown;
      if (c.reported) {
        EXPECT_EQ(1u, Count(errors, "\n")) << shown << ": " << errors;
        EXPECT_NE(std::string::npos, errors.find("KORVA_VIDEO_MODE")) << shown;
      } else {
        EXPECT_EQ("", errors) << shown;
      }
    });
  }
}

// The local date as SAUCE writes it, CCYYMMDD.
std::string Today() {
  time_t now = time(nullptr);
  struct tm today {};
  localtime_r(&now, &today);
  char date[9];
  strftime(date, sizeof date, "%Y%m%d", &today);
  return date;
}

TEST_F(ScreenTest, CaptureHoldsTheVisibleSegmentAndSauceRecord) {
  for (const char* mode : {"3", "7"}) {
    InFreshProcess([&] {
      std::string path = testing::TempDir() + "korva_capture_" +
                         std::to_string(getpid()) + ".bin";
      unlink(path.c_str());
      Start(mode, path.c_str(), "none");
      bool mono = std::strcmp(mode, "7") == 0;
      StoreScreenWord(kColorSegment, 0, 0x0743);
      StoreScreenWord(kMonoSegment, 0, 0x074D);
      StoreScreenWord(kColorSegment, 162, 0x1EFE);  // row 1, column 1
      StoreScreenWord(kMonoSegment, 3998, 0x0F21);
      const std::string before = Today();
      WriteScreenCapture();
      const std::string after = Today();

      std::string file = ReadFile(path);
      ASSERT_EQ(4129u, file.size()) << mode;
      std::uint16_t segment = mono ? kMonoSegment : kColorSegment;
      for (std::uint16_t offset = 0; offset < 4000; offset += 2) {
        std::uint16_t word = ReadScreenWord(segment, offset);
        ASSERT_EQ(static_cast<char>(word & 0xFF), file[offset]) << offset;
        ASSERT_EQ(static_cast<char>(word >> 8), file[offset + 1u]) << offset;
      }
      EXPECT_EQ(mono ? 'M' : 'C', file[0]);
      EXPECT_EQ(26, file[4000]);

      std::string sauce = file.substr(4001);
      EXPECT_EQ("SAUCE00", sauce.substr(0, 7));
      EXPECT_EQ(std::string("KORVA screen") + std::string(23, ' '),
                sauce.substr(7, 35));
      EXPECT_EQ(std::string(40, ' '), sauce.substr(42, 40));  // author, group
      // The day the capture was written on, also when that was midnight.
      EXPECT_TRUE(sauce.substr(82, 8) == before || sauce.substr(82, 8) == after)
          << sauce.substr(82, 8) << " written between " << before << " and "
          << after;
      EXPECT_EQ(std::string("\xA0\x0F\0\0", 4), sauce.substr(90, 4));
      EXPECT_EQ(5, sauce[94]);
      EXPECT_EQ(40, sauce[95]);
      // TInfo1 the width in characters, TInfo2 to 4, comments, flags 0.
      EXPECT_EQ(std::string("\x50\0", 2), sauce.substr(96, 2));
      EXPECT_EQ(std::string(8, '\0'), sauce.substr(98, 8));
      EXPECT_EQ(std::string("IBM VGA") + std::string(15, '\0'),
                sauce.substr(106, 22));

      // Once a run: a second end (a signal during the first) writes nothing.
      unlink(path.c_str());
      WriteScreenCapture();
      EXPECT_EQ(-1, access(path.c_str(), F_OK)) << mode;
    });
  }
}

// Without KORVA_SCREEN, or with an empty one, the end writes nothing and
// says nothing.
TEST_F(ScreenTest, NoCaptureWithoutSetting) {
  for (const char* capture : {static_cast<const char*>(nullptr), ""}) {
    InFreshProcess([&] {
      const std::string dir = MakeTempDir();
      ASSERT_EQ(0, chdir(dir.c_str()));
      EXPECT_EQ("", Start(nullptr, capture, "none"));
      StoreScreenWord(kColorSegment, 0, 0x0743);
      WriteScreenCapture();
      EXPECT_EQ(std::vector<std::string>{}, ListDir(dir));
      RemoveTree(dir);
    });
  }
}

// The view on a raw pseudo-terminal, read back from its other end.
struct ConsoleView {
  int master = -1, slave = -1;
  std::string device;
};

ConsoleView OpenTerminalView() {
  ConsoleView view;
  char name[256];
  EXPECT_EQ(0, openpty(&view.master, &view.slave, name, nullptr, nullptr));
  termios raw{};
  tcgetattr(view.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(view.slave, TCSANOW, &raw);
  view.device = name;
  return view;
}

// What reached the terminal.
std::string Drawn(const ConsoleView& view) {
  return WrittenToTerminal(view.master);
}

void CloseView(ConsoleView& view) {
  close(view.master);
  close(view.slave);
}

TEST_F(ScreenTest, ConsoleViewDrawsEachVisibleStoreInPlace) {
  InFreshProcess([] {
    ConsoleView view = OpenTerminalView();
    Start(nullptr, nullptr, view.device.c_str(), true);
    ASSERT_TRUE(ConsoleViewIsOn());

    StoreScreenWord(kColorSegment, (1 * 80 + 2) * 2, 0x1EFE);
    StoreScreenWord(kColorSegment, (24 * 80 + 79) * 2, 0x7041);
    StoreScreenWord(kMonoSegment, 0, 0x0741);  // not the visible segment
    StoreScreenWord(kColorSegment, 4000, 0x0741);
    FlushConsoleView();
    // ESC 7 saves the cursor, ESC 8 puts it back.
    EXPECT_EQ(
        "\0337\033[2;3H\033[0;1;33;44m\u25A0\033[0m\0338"
        "\0337\033[25;80H\033[0;30;47mA\033[0m\0338",
        Drawn(view));

    // The other eight colours, in the PC's order: blue, green, cyan, red...
    static const char* const kForegrounds[8] = {"30", "34", "32", "36",
                                                "31", "35", "33", "37"};
    for (std::uint8_t color = 0; color < 8; ++color) {
      StoreScreenWord(
          kColorSegment, 0,
          static_cast<std::uint16_t>((color << 12 | color << 8) | 'x'));
      FlushConsoleView();
      std::string want = std::string("\033[0;") + kForegrounds[color] + ";4" +
                         kForegrounds[color][1] + "mx";
      EXPECT_NE(std::string::npos, Drawn(view).find(want)) << +color;
    }
    CloseView(view);
  });
}

// In UTF-8 every cell is its glyph; in code page 437 every cell is one byte,
// its own, and a control code, whose glyph is only a picture, is "?".
TEST_F(ScreenTest, ConsoleViewShowsEveryByteInItsCharset) {
  for (bool utf8 : {true, false}) {
    InFreshProcess([&] {
      ConsoleView view = OpenTerminalView();
      Start("7", nullptr, view.device.c_str(), false, utf8);
      for (unsigned cell = 0; cell < 1024; ++cell) {
        StoreScreenWord(kMonoSegment, static_cast<std::uint16_t>(cell * 2),
                        static_cast<std::uint16_t>(0x0700 | (cell & 0xFF)));
      }
      // The terminal holds less than all of it: what it does not take waits
      // for the next flush.
      std::string drawn;
      for (int flush = 0; flush < 50 && Count(drawn, "\0338") < 1024; ++flush) {
        FlushConsoleView();
        drawn += Drawn(view);
      }
      EXPECT_TRUE(ConsoleViewIsOn()) << utf8;
      EXPECT_EQ(1024u, Count(drawn, "\0337")) << utf8;
      EXPECT_EQ(1024u, Count(drawn, "\0338")) << utf8;
      for (char ch : drawn) {
        auto byte = static_cast<unsigned char>(ch);
        ASSERT_TRUE(byte >= 32 || byte == 0x1b) << +byte << " " << utf8;
        ASSERT_NE(0x7F, byte) << utf8;
      }
      for (unsigned cell = 0; cell < 1024; ++cell) {
        auto byte = static_cast<std::uint8_t>(cell);
        char glyph[3] = {static_cast<char>(byte)};
        std::size_t length = 1;
        if (utf8) {
          length = Cp437ToUtf8(byte, glyph);
        } else if (byte < 32 || byte == 127) {
          glyph[0] = '?';
        }
        std::string want =
            "H\033[0;37;40m" + std::string(glyph, length) + "\033[0m";
        std::string where = "\033[" + std::to_string(cell / 80 + 1) + ";" +
                            std::to_string(cell % 80 + 1) + want;
        ASSERT_NE(std::string::npos, drawn.find(where)) << cell << " " << utf8;
      }
      CloseView(view);
    });
  }
}

TEST_F(ScreenTest, ConsoleSettingChoosesTheView) {
  InFreshProcess([] {
    std::string errors = Start(nullptr, nullptr, "/nonexistent/tty");
    EXPECT_FALSE(ConsoleViewIsOn());
    EXPECT_EQ(1u, Count(errors, "\n")) << errors;
    EXPECT_NE(std::string::npos, errors.find("KORVA_CONSOLE"));
  });
  InFreshProcess([] {
    EXPECT_EQ("", Start(nullptr, nullptr, "none"));
    EXPECT_FALSE(ConsoleViewIsOn());
  });
  // By default a door run has none, nor a run whose output is the
  // controlling terminal; a bulletin run draws on the controlling terminal
  // when it has one.
  InFreshProcess([] {
    EXPECT_EQ("", Start(nullptr, nullptr, nullptr, true));
    EXPECT_FALSE(ConsoleViewIsOn());
  });
  InFreshProcess([] {
    EXPECT_EQ("", Start(nullptr, nullptr, nullptr, false));
    int tty = open("/dev/tty", O_WRONLY | O_NOCTTY);
    bool outputIsTty = isatty(1) && tcgetsid(1) == getsid(0);
    if (tty >= 0) close(tty);
    EXPECT_EQ(tty >= 0 && !outputIsTty, ConsoleViewIsOn());
  });
}

}  // namespace
