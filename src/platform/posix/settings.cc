/*
 * Turns environment variables into one Settings record. ReadSettings clears the record, then reads
 * each setting through Setting, which keeps an unset variable apart from an empty one. Numbers,
 * the character set and drive folders are checked here, and a bad value is reported once. Console,
 * screen and serial device names are stored unchecked, and ReportUnusableSetting serves for a
 * failure that shows when such a file is used.
 */
#include "platform/posix/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii_case.h"
#include "platform/posix/error_line.h"
#include "platform/posix/who_refused.h"

namespace {

// The value of `text`, 1 to `digits` decimal digits and nothing else, or -1.
std::int64_t DecimalValue(std::string_view text, std::size_t digits) {
  // The limit on digits also rules out overflow, as ten nines fit easily in 64 bits. Leading zeros
  // count: with a limit of 3, "007" gives 7 but "0007" gives -1.
  if (text.empty() || text.size() > digits) return -1;
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// One line on standard error naming the setting, its value as given (so
// that a blank shows) and what is wrong with it.
[[gnu::cold]] void ReportBadSetting(std::string_view name,
                                    std::string_view value,
                                    std::string_view problem) {
  std::string line(name);
  line += ": ";
  line += ShownName(value);
  line += " is ";
  line += problem;
  line += "; using the default";
  WriteErrorLine(line);
}

std::optional<std::string> Setting(const std::string& name) {
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

[[gnu::cold]] std::int32_t ReadHeapSetting() {
  std::optional<std::string> text = Setting("KORVA_HEAP");
  if (!text) return kDefaultHeap;
  std::int64_t value = DecimalValue(*text, 10);
  // The -1 for malformed text fails this test too. Ten digits can exceed the range: 2147483647
  // passes and 2147483648 does not.
  if (value < 1 || value > 0x7FFFFFFF) {
    ReportBadSetting("KORVA_HEAP", *text,
                     "not a positive decimal number of bytes below 2^31");
    return kDefaultHeap;
  }
  return static_cast<std::int32_t>(value);
}

[[gnu::cold]] std::uint8_t ReadVideoModeSetting() {
  std::optional<std::string> text = Setting("KORVA_VIDEO_MODE");
  if (!text) return kDefaultVideoMode;
  std::int64_t value = DecimalValue(*text, 3);
  // Three digits reach 999, so the upper bound is needed: "255" passes and "256" does not.
  if (value < 0 || value > 255) {
    ReportBadSetting("KORVA_VIDEO_MODE", *text, "not a number from 0 to 255");
    return kDefaultVideoMode;
  }
  return static_cast<std::uint8_t>(value);
}

// Checks the setting of drive `letter` now, so that a mistake is told once,
// before any path is looked up.
[[gnu::cold]] DriveSetting ReadDriveSetting(char letter) {
  // For letter C the two names are KORVA_DRIVE_C and KORVA_DRIVE_c.
  std::string upper = "KORVA_DRIVE_";
  upper += letter;
  std::string lower = "KORVA_DRIVE_";
  lower += LowerAscii(letter);
  std::optional<std::string> folder = Setting(upper);
  std::optional<std::string> other = Setting(lower);
  DriveSetting drive;
  // Names the variable whose value is taken, so that a problem text points at the one that was
  // set.
  std::string used = upper;
  if (!folder && other) {
    folder = other;
    used = lower;
  } else if (folder && other) {
    WriteErrorLine(upper + " and " + lower + " are both set; " + upper +
                   " is used");
  }
  std::string drivePrefix = std::string(1, letter) + ":";
  if (!folder) {
    // A drive without a setting is an ordinary case, so the reason is kept in the record and
    // nothing is printed, unlike the failures below.
    drive.problem = "drive " + drivePrefix + " has no " + upper;
    return drive;
  }
  struct stat info;
  if (folder->empty()) {
    drive.problem = used + " is empty";
  } else if (stat(folder->c_str(), &info) != 0) {
    drive.problem = used + " is " + ShownName(*folder) + ": " +
                    WhyFailed(errno, *folder, Access::kRead);
  } else if (!S_ISDIR(info.st_mode)) {
    drive.problem = used + " is " + ShownName(*folder) + ": not a folder";
  } else {
    // Only this branch fills folder, so an empty folder in the result comes with a problem text.
    drive.folder = *folder;
    return drive;
  }
  WriteErrorLine(drive.problem + ", so drive " + drivePrefix +
                 " is not mapped");
  return drive;
}

// KORVA_CHARSET; a value that is neither cp437 nor utf8 gets one line on
// standard error and the default.
[[gnu::cold]] Charset ReadCharsetSetting() {
  std::optional<std::string> text = Setting("KORVA_CHARSET");
  if (!text) return Charset::kDefault;
  // Folding case in a copy lets "UTF-8" match, while the report still shows the value as it was
  // given.
  std::string value = *text;
  for (char& ch : value) ch = LowerAscii(ch);
  if (value == "cp437") return Charset::kCp437;
  if (value == "utf8" || value == "utf-8") return Charset::kUtf8;
  ReportBadSetting("KORVA_CHARSET", *text, "not cp437 or utf8");
  return Charset::kDefault;
}

}  // namespace

[[gnu::cold]] void ReadSettings(Settings& settings) {
  // Starting from a fresh record drops whatever an earlier call left, such as a drive since unset.
  settings = Settings{};
  settings.charset = ReadCharsetSetting();
  settings.heapSize = ReadHeapSetting();
  settings.videoMode = ReadVideoModeSetting();
  settings.console = Setting("KORVA_CONSOLE");
  settings.screen = Setting("KORVA_SCREEN");
  for (int port = 1; port <= kComDevices; ++port) {
    // Ports count from 1 and the array from 0, so KORVA_COM1 goes to index 0.
    settings.comDevices[port - 1] = Setting("KORVA_COM" + std::to_string(port));
  }
  for (int i = 0; i < kDrives; ++i) {
    // Index 0 is drive A:, 2 is C: and 25 is Z:.
    settings.drives[i] = ReadDriveSetting(static_cast<char>('A' + i));
  }
}

[[gnu::cold]] void ReportUnusableSetting(std::string_view name,
                                         std::string_view path,
                                         std::string_view reason,
                                         std::string_view instead) {
  // A path OUT with reason "is GT.CNF" gives "KORVA_SCREEN: OUT: is GT.CNF; no capture".
  std::string line(name);
  line += ": ";
  line += ShownName(path);
  line += ": ";
  line += reason;
  line += "; ";
  line += instead;
  WriteErrorLine(line);
}
