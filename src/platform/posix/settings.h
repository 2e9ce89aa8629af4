// The optional KORVA_* settings, read from the environment once at start
// into one record that the run hands to the stand-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Charset { kDefault, kCp437, kUtf8 };

constexpr int kDrives = 26;
constexpr int kComDevices = 4;
constexpr std::int32_t kDefaultHeap = 655360;
constexpr std::uint8_t kDefaultVideoMode = 3;

// A DOS drive's host folder. An unmapped drive has an empty folder and says
// why in `problem` ("drive C: has no KORVA_DRIVE_C", ...).
struct DriveSetting {
  std::string folder;
  std::string problem;
};

struct Settings {
  DriveSetting drives[kDrives];                        // A: to Z:
  std::optional<std::string> comDevices[kComDevices];  // KORVA_COM1 to 4
  std::optional<std::string> console;                  // KORVA_CONSOLE
  std::optional<std::string> screen;                   // KORVA_SCREEN
  std::uint8_t videoMode = kDefaultVideoMode;
  std::int32_t heapSize = kDefaultHeap;
  Charset charset = Charset::kDefault;
};

// Reads every setting into `settings`. A value that cannot be used gets one
// line on standard error and the default; a drive setting that is empty or
// not a folder gets one and leaves its drive unmapped; KORVA_DRIVE_x
// (lower case) maps drive X: too, and with both set one line says that the
// upper-case one wins.
void ReadSettings(Settings& settings);

// One line on standard error for a setting that names a file it cannot use:
// the setting, `path`, `reason` and what the run does instead ("no view").
void ReportUnusableSetting(std::string_view name, std::string_view path,
                           std::string_view reason, std::string_view instead);
