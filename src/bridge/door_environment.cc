/*
 * Builds the environment list for the door by filtering the bridge's own entries and appending
 * fixed ones, and separately checks that the drive in the DOS path has a host folder set. Both
 * work on NAME=value strings and change nothing in the running process.
 */
#include "bridge/door_environment.h"

#include "common/ascii_case.h"

namespace {

constexpr const char* kComSettings[] = {"KORVA_COM1", "KORVA_COM2",
                                        "KORVA_COM3", "KORVA_COM4"};

bool SetHere(std::string_view name) {
  if (SameIgnoringCase(name, "GTPATH")) return true;
  for (const char* setting : kComSettings)
    if (name == setting) return true;
  return false;
}

}  // namespace

std::vector<std::string> DoorEnvironment(const std::vector<std::string>& own,
                                         std::string_view gtPath) {
  std::vector<std::string> entries;
  for (const std::string& entry : own) {
    std::string_view name(entry);
    // An entry without an equals sign is compared whole, as find then gives npos.
    name = name.substr(0, name.find('='));
    if (!SetHere(name)) entries.push_back(entry);
  }
  entries.push_back("GTPATH=" + std::string(gtPath));
  for (const char* setting : kComSettings)
    entries.push_back(std::string(setting) + "=-");
  return entries;
}

std::string MissingDriveSetting(const std::vector<std::string>& environment,
                                std::string_view gtPath) {
  if (gtPath.size() < 2 || gtPath[1] != ':') return "";
  char letter = UpperAscii(gtPath[0]);
  if (!IsUpperAscii(letter)) return "";
  std::string upper = std::string("KORVA_DRIVE_") + letter;
  std::string lower = std::string("KORVA_DRIVE_") + LowerAscii(letter);
  for (const std::string& entry : environment) {
    // The size test demands at least one character after the equals sign, so KORVA_DRIVE_C= with
    // nothing behind it still counts as not set.
    for (const std::string& name : {upper, lower})
      if (entry.size() > name.size() + 1 &&
          entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
        return "";
  }
  return upper;
}
