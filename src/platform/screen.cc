/*
 * Holds the monochrome and colour text screens as plain memory that word stores and reads address
 * by segment and offset. The video mode decides which of the two is visible: stores there are also
 * drawn on the console view, and that one is dumped at the end. StartScreen must run first, since
 * it copies the capture path and builds the trailer in static buffers, leaving WriteScreenCapture
 * only plain system calls to make.
 */
#include "platform/screen.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/console_view.h"

namespace {

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kGrey = 7;

// The SAUCE record that follows the dump, behind the end-of-file mark 26.
constexpr std::size_t kSauceSize = 128;
// Offsets count from the start of the record, not from the end-of-file mark before it.
constexpr std::size_t kSauceTitle = 7;  // 35 bytes, blank padded
constexpr std::size_t kSauceTitleSize = 35;
constexpr std::size_t kSauceAuthor = 42;  // 20 bytes
constexpr std::size_t kSauceGroup = 62;   // 20 bytes
constexpr std::size_t kSauceDate = 82;    // CCYYMMDD
constexpr std::size_t kSauceFileSize = 90;
constexpr std::size_t kSauceDataType = 94;
constexpr std::size_t kSauceFileType = 95;
constexpr std::size_t kSauceFontName = 106;  // 22 bytes, NUL padded
constexpr std::uint8_t kBinaryText = 5;
// For binary text, SAUCE keeps half the width in the file type byte: 80 columns would be stored as
// 40.
constexpr std::uint8_t kHalfWidth = kScreenColumns / 2;

struct ScreenMemory {
  std::uint8_t bytes[kScreenBytes];
};

// A cell is two bytes, the character and then its attribute.
constexpr ScreenMemory BlankScreen() {
  ScreenMemory memory{};
  for (std::size_t i = 0; i < kScreenBytes; i += 2) {
    memory.bytes[i] = kBlank;
    memory.bytes[i + 1] = kGrey;
  }
  return memory;
}

ScreenMemory mono = BlankScreen();
ScreenMemory color = BlankScreen();
std::uint8_t videoMode = kDefaultVideoMode;

// Made ready at start so that the capture needs nothing but write(2).
char capturePath[4096];
char captureTrailer[1 + kSauceSize];
std::atomic<bool> captureWritten{false};
// An atomic that took a lock could hang a signal handler that interrupted its holder.
static_assert(std::atomic<bool>::is_always_lock_free);

ScreenMemory* Segment(std::uint16_t segment) {
  if (segment == kMonoSegment) return &mono;
  if (segment == kColorSegment) return &color;
  return nullptr;
}

std::uint16_t VisibleSegment() {
  return videoMode == 7 ? kMonoSegment : kColorSegment;
}

void PrepareCapture(const Settings& settings) {
  // Cleared first, so that each early return below leaves the capture off.
  capturePath[0] = '\0';
  captureWritten = false;
  if (!settings.screen) return;
  const char* path = settings.screen->c_str();
  if (path[0] == '\0') return;
  // The terminating NUL must fit too, so 4095 characters is the longest path.
  if (std::strlen(path) >= sizeof capturePath) {
    ReportBadSetting("KORVA_SCREEN", "path too long, so no capture is made");
    return;
  }
  std::strcpy(capturePath, path);

  char* sauce = captureTrailer + 1;
  captureTrailer[0] = 26;
  // Texts are blank padded, the binary fields and the font name NUL padded.
  std::memset(sauce, ' ', kSauceFileSize);
  std::memset(sauce + kSauceFileSize, 0, kSauceSize - kSauceFileSize);
  std::memcpy(sauce, "SAUCE00", 7);
  std::memcpy(sauce + kSauceTitle, "KORVA screen", 12);
  static_assert(kSauceTitle + kSauceTitleSize == kSauceAuthor);
  static_assert(kSauceAuthor + 20 == kSauceGroup);
  static_assert(kSauceGroup + 20 == kSauceDate);
  time_t now = time(nullptr);
  struct tm today {};
  localtime_r(&now, &today);
  char date[9];
  // strftime returns 0 when the date does not fit, and the buffer is then undefined, so zeros
  // replace it.
  if (strftime(date, sizeof date, "%Y%m%d", &today) != 8) {
    std::memcpy(date, "00000000", 8);
  }
  std::memcpy(sauce + kSauceDate, date, 8);
  // The size field is four bytes, low byte first; the upper two stay 0 from the fill above. A size
  // of 4000 (0x0FA0) would give A0, 0F.
  sauce[kSauceFileSize] = static_cast<char>(kScreenBytes & 0xFF);
  sauce[kSauceFileSize + 1] = static_cast<char>(kScreenBytes >> 8 & 0xFF);
  sauce[kSauceDataType] = kBinaryText;
  sauce[kSauceFileType] = kHalfWidth;
  // ansilove -S takes the width from TInfo1; TInfo2 to 4, comments and
  // flags stay 0.
  sauce[kSauceFileType + 1] = static_cast<char>(kScreenColumns);
  std::memcpy(sauce + kSauceFontName, "IBM VGA", 7);
}

bool WriteAll(int fd, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    // Counting a write of 0 bytes as a failure keeps the loop from running forever.
    if (n <= 0) return false;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void StartScreen(const Settings& settings, bool doorWord) {
  mono = BlankScreen();
  color = BlankScreen();
  videoMode = settings.videoMode;
  PrepareCapture(settings);
  OpenConsoleView(settings, doorWord);
}

std::uint8_t ReadVideoModeByte() { return videoMode; }

void StoreScreenWord(std::uint16_t segment, std::uint16_t offset,
                     std::uint16_t word) {
  ScreenMemory* memory = Segment(segment);
  // The sum is made in unsigned int, so offset 0xFFFF does not wrap to 0. A word that would end
  // past the screen is dropped whole.
  if (memory == nullptr || offset + 1u >= kScreenBytes) return;
  memory->bytes[offset] = static_cast<std::uint8_t>(word & 0xFF);
  memory->bytes[offset + 1] = static_cast<std::uint8_t>(word >> 8);
  if (segment != VisibleSegment() || !ConsoleViewIsOn()) return;
  // An odd offset touches two cells.
  for (std::size_t cell = offset / 2u; cell <= (offset + 1u) / 2u; ++cell) {
    // Both bytes come from memory because an odd store changes only half of each cell: offset 3
    // changes the attribute of cell 1 and the character of cell 2.
    DrawConsoleCell(cell, memory->bytes[cell * 2], memory->bytes[cell * 2 + 1]);
  }
}

std::uint16_t ReadScreenWord(std::uint16_t segment, std::uint16_t offset) {
  const ScreenMemory* memory = Segment(segment);
  // Outside both screens a read gives a blank cell: attribute 7 in the high byte, a space (0x20)
  // in the low.
  if (memory == nullptr || offset + 1u >= kScreenBytes) return 0x0720;
  return static_cast<std::uint16_t>(memory->bytes[offset] |
                                    memory->bytes[offset + 1] << 8);
}

void WriteScreenCapture() {
  // The exchange lets only the first call write, even if a signal handler calls again midway.
  if (capturePath[0] == '\0' || captureWritten.exchange(true)) return;
  int fd = open(capturePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool written = fd >= 0;
  if (written) {
    written = WriteAll(fd, Segment(VisibleSegment())->bytes, kScreenBytes) &&
              WriteAll(fd, captureTrailer, sizeof captureTrailer);
    // close stands first so that it runs even after a failed write, and its own error counts as
    // well.
    written = close(fd) == 0 && written;
  }
  if (!written) {
    static const char kFailed[] =
        "korva: KORVA_SCREEN: the screen capture could not be written\n";
    WriteAll(2, kFailed, sizeof kFailed - 1);
  }
}
