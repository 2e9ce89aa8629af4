#include "platform/pc/screen.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/pc/console_view.h"
#include "platform/posix/capture_guard.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/error_line.h"
#include "platform/posix/replace_rules.h"
#include "platform/posix/settings.h"
#include "platform/posix/temp_file.h"
#include "platform/posix/trusted_path.h"
#include "platform/posix/who_refused.h"

namespace {

constexpr std::uint8_t kBlank = 32;

// The SAUCE record that follows the dump, behind the end-of-file mark 26.
constexpr std::size_t kSauceSize = 128;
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
constexpr std::uint8_t kHalfWidth = kScreenColumns / 2;

struct ScreenMemory {
  std::uint8_t bytes[kScreenBytes];
};

constexpr ScreenMemory BlankScreen() {
  ScreenMemory memory{};
  for (std::size_t i = 0; i < kScreenBytes; i += 2) {
    memory.bytes[i] = kBlank;
    memory.bytes[i + 1] = kGreyAttribute;
  }
  return memory;
}

ScreenMemory mono = BlankScreen();
ScreenMemory color = BlankScreen();
std::uint8_t videoMode = kDefaultVideoMode;

// Made ready at start, so that writing the capture, from a signal handler
// too, takes only write, fsync, rename and close: the temporary file beside
// the target, the SAUCE trailer and the line that says it failed.
TempFile captureFile;
char captureTrailer[1 + kSauceSize];
char captureFailed[512];
std::size_t captureFailedLength = 0;
std::atomic<bool> captureWritten{false};
static_assert(std::atomic<bool>::is_always_lock_free);

ScreenMemory* Segment(std::uint16_t segment) {
  if (segment == kMonoSegment) return &mono;
  if (segment == kColorSegment) return &color;
  return nullptr;
}

std::uint16_t VisibleSegment() {
  return videoMode == kMonoVideoMode ? kMonoSegment : kColorSegment;
}

// Why `path` cannot take the capture, or "" when it can: only a regular
// file is replaced, never through a link, and by a run as root only where
// no other user could change the way to it.
// The checked `way` is handed to the making of the temporary file.
std::string CaptureProblem(const char* path, CheckedWay& way) {
  std::string refused;
  int err = CheckTrustedWay(path, way, refused);
  // What else stops the walk is told below, as for any run.
  if (err == EACCES) return refused;
  struct stat info;
  if (lstat(path, &info) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    // A root run makes no file where its check could not reach, as the
    // temporary file's own failure would have told it.
    if (err != 0) {
      return "no temporary file can be made beside it: " +
             WhyFailed(err, path, Access::kCreate);
    }
    return "";
  }
  // Unchecked, a root run makes nothing by the path either.
  if (err != 0) return refused;
  if (S_ISLNK(info.st_mode)) return "is a symbolic link";
  if (S_ISDIR(info.st_mode)) return "is a folder";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO";
  if (S_ISSOCK(info.st_mode)) return "is a socket";
  if (!S_ISREG(info.st_mode)) return "is a device";
  // As for a bulletin: a file the sysop made read-only stays.
  if ((info.st_mode & 0222) == 0 || access(path, W_OK) != 0) {
    std::string why = WhoRefused(path, Access::kWrite);
    return why.empty() ? "read-only" : why;
  }
  return CheckReplaceable(path, way);
}

void PrepareCapture(const Settings& settings) {
  if (!settings.screen) return;
  const char* path = settings.screen->c_str();
  if (path[0] == '\0') return;
  CheckedWay way;
  std::string problem = CaptureProblem(path, way);
  if (problem.empty()) {
    if (int err = CreateTempFile(path, way, captureFile); err != 0) {
      problem = "no temporary file can be made beside it: ";
      problem += WhyFailed(err, path, Access::kCreate);
    } else {
      KeepOwnerAndMode(captureFile.fd, path, way);
      GuardCaptureTarget(path);
    }
  }
  CloseCheckedWay(way);
  if (!problem.empty()) {
    ReportUnusableSetting("KORVA_SCREEN", path, problem, "no capture");
    return;
  }
  std::string failed = "KORVA_SCREEN: ";
  failed += ShownName(path);
  failed += ": the capture could not be written; no capture";
  captureFailedLength = std::min(failed.size(), sizeof captureFailed);
  std::memcpy(captureFailed, failed.data(), captureFailedLength);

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
  if (strftime(date, sizeof date, "%Y%m%d", &today) != 8) {
    std::memcpy(date, "00000000", 8);
  }
  std::memcpy(sauce + kSauceDate, date, 8);
  sauce[kSauceFileSize] = static_cast<char>(kScreenBytes & 0xFF);
  sauce[kSauceFileSize + 1] = static_cast<char>(kScreenBytes >> 8 & 0xFF);
  sauce[kSauceDataType] = kBinaryText;
  sauce[kSauceFileType] = kHalfWidth;
  // ansilove -S takes the width from TInfo1; TInfo2 to 4, comments and
  // flags stay 0.
  sauce[kSauceFileType + 1] = static_cast<char>(kScreenColumns);
  std::memcpy(sauce + kSauceFontName, "IBM VGA", 7);
}

}  // namespace

void StartScreen(const Settings& settings, bool doorWord, bool viewUtf8) {
  videoMode = settings.videoMode;
  PrepareCapture(settings);
  OpenConsoleView(settings, doorWord, viewUtf8);
}

std::uint8_t ReadVideoModeByte() { return videoMode; }

void StoreScreenWord(std::uint16_t segment, std::uint16_t offset,
                     std::uint16_t word) {
  ScreenMemory* memory = Segment(segment);
  if (memory == nullptr || offset + 1u >= kScreenBytes) return;
  memory->bytes[offset] = static_cast<std::uint8_t>(word & 0xFF);
  memory->bytes[offset + 1] = static_cast<std::uint8_t>(word >> 8);
  if (segment != VisibleSegment() || !ConsoleViewIsOn()) return;
  // An odd offset touches two cells.
  for (std::size_t cell = offset / 2u; cell <= (offset + 1u) / 2u; ++cell) {
    DrawConsoleCell(cell, memory->bytes[cell * 2], memory->bytes[cell * 2 + 1]);
  }
}

std::uint16_t ReadScreenWord(std::uint16_t segment, std::uint16_t offset) {
  const ScreenMemory* memory = Segment(segment);
  if (memory == nullptr || offset + 1u >= kScreenBytes) return 0x0720;
  return static_cast<std::uint16_t>(memory->bytes[offset] |
                                    memory->bytes[offset + 1] << 8);
}

void WriteScreenCapture() {
  if (captureFile.fd < 0 || captureWritten.exchange(true)) return;
  // The target is a file of the run, and said so when that was found.
  if (CaptureRefused()) {
    DiscardTempFile(captureFile);
    return;
  }
  int fd = captureFile.fd;
  bool written =
      WriteDescriptor(
          fd, reinterpret_cast<const char*>(Segment(VisibleSegment())->bytes),
          kScreenBytes) == 0 &&
      WriteDescriptor(fd, captureTrailer, sizeof captureTrailer) == 0 &&
      CloseTempFile(captureFile) == 0 &&
      MoveTempFileIntoPlace(captureFile) == 0;
  if (!written) {
    DiscardTempFile(captureFile);
    WriteErrorLineNow({{captureFailed, captureFailedLength}});
  }
}
