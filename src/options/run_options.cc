#include "options/run_options.h"

#include "common/ascii_case.h"
#include "common/numbers.h"

[[gnu::cold]] void ReadSwitches(const std::vector<std::string>& words,
                                RunOptions& options) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    Text arg(words[i]);
    for (std::size_t k = 0; k < 4 && k < arg.size(); ++k) {
      arg.chars[k] = UpperAscii(arg.chars[k]);
    }
    int rest = static_cast<int>(arg.size()) - 4;
    bool known = false;
    if (FindText("/NT", arg) == 1) {
      options.showTotals = false;
      known = true;
    }
    if (FindText("/NF", arg) == 1) {
      options.padWithPeriods = false;
      known = true;
    }
    if (FindText("/EX:", arg) == 1) {
      options.excludedLevels = CopyText(arg, 5, rest);
      known = true;
    }
    if (FindText("/LN:", arg) == 1) {
      Text count = CopyText(arg, 5, rest);
      options.topCount = static_cast<std::uint16_t>(ParseInteger(count));
      options.oddRowCount.clear();
      if (!IsWholeNumber(count)) options.oddRowCount = words[i];
      known = true;
    }
    if (!known) options.unknownSwitches.push_back(words[i]);
  }
}
