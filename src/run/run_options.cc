/*
 * Reads the words after the first into the run's options; a later switch overrides an earlier one.
 */
#include "run/run_options.h"

#include "common/ascii_case.h"
#include "common/numbers.h"

void ReadSwitches(const std::vector<std::string>& words, RunOptions& options) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    Text arg(words[i]);
    // Only the switch is upper-cased; its value keeps its case.
    for (std::size_t k = 0; k < 4 && k < arg.size(); ++k) {
      arg.chars[k] = UpperAscii(arg.chars[k]);
    }
    // "/LN:25" gives 2, the length of "25" from position 5.
    int rest = static_cast<int>(arg.size()) - 4;
    if (FindText("/NT", arg) == 1) options.showTotals = false;
    if (FindText("/NF", arg) == 1) options.padWithPeriods = false;
    if (FindText("/EX:", arg) == 1) {
      options.excludedLevels = CopyText(arg, 5, rest);
    }
    if (FindText("/LN:", arg) == 1) {
      options.topCount =
          static_cast<std::uint16_t>(ParseInteger(CopyText(arg, 5, rest)));
    }
  }
}
