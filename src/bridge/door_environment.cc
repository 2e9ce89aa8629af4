/*
 * Copies the bridge's own environment without the names set here, then appends those, so that no
 * inherited entry can compete with them.
 */
#include "bridge/door_environment.h"

#include "common/ascii_case.h"

namespace {

constexpr const char* kComSettings[] = {"KORVA_COM1", "KORVA_COM2",
                                        "KORVA_COM3", "KORVA_COM4"};

bool SetHere(std::string_view name) {
  // GTPATH is matched in any case, the KORVA_COM names only exactly as spelled.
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
    // An entry without "=" is all name: find gives npos, and substr then keeps the whole entry.
    name = name.substr(0, name.find('='));
    if (!SetHere(name)) entries.push_back(entry);
  }
  entries.push_back("GTPATH=" + std::string(gtPath));
  for (const char* setting : kComSettings)
    entries.push_back(std::string(setting) + "=-");
  return entries;
}
