// The run's mode and the options of its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

enum class RunMode { kBulletin, kDoor };

constexpr std::uint16_t kBulletinRows = 11;
constexpr std::uint16_t kDoorRows = 9;

struct RunOptions {
  RunMode mode = RunMode::kBulletin;
  Text bulletinName;
  std::uint16_t topCount = kBulletinRows;
  BoundedText<kLevelsMax> excludedLevels;
  bool padWithPeriods = true;
  bool showTotals = true;
  // What the switches held that the run passes over or reads as the rules
  // make of it, for its warnings: the words that are no switch, and the
  // /LN: word that set topCount when its value is not a whole number.
  std::vector<std::string> unknownSwitches;
  std::string oddRowCount;
};

// Reads words 2 to the last ("/NT", "/NF", "/EX:", "/LN:", the first four
// characters in any case) into `options`. Anything else is passed over and
// noted in `unknownSwitches`.
void ReadSwitches(const std::vector<std::string>& words, RunOptions& options);
