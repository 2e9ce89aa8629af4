/*
 * Sorts the command line's words into RunOptions from left to right, so a later switch overrides
 * an earlier one of its kind.
 */
#include "options/run_options.h"

#include "common/door_switch.h"
#include "common/numbers.h"

void ReadSwitches(const std::vector<std::string>& words, RunOptions& options) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    Text arg(words[i]);
    // For "/LN:25" this is 6 - 4 = 2, and the copy from position 5 gives "25".
    int rest = static_cast<int>(arg.size()) - 4;
    switch (MatchSwitch(arg)) {
      case SwitchKind::kNoTotals:
        options.showTotals = false;
        break;
      case SwitchKind::kNoPeriods:
        options.padWithPeriods = false;
        break;
      case SwitchKind::kExcluded:
        options.excludedLevels = CopyText(arg, 5, rest);
        break;
      case SwitchKind::kRowCount: {
        Text count = CopyText(arg, 5, rest);
        options.topCount = static_cast<std::uint16_t>(ParseInteger(count));
        // Drops the note on an earlier /LN: word, whose count has just been replaced.
        options.oddRowCount.clear();
        if (!IsWholeNumber(count)) options.oddRowCount = words[i];
        break;
      }
      case SwitchKind::kNone:
        options.unknownSwitches.push_back(words[i]);
        break;
    }
  }
}
