// Which of korva's switches a word of its command line is, by the one rule
// that korva's run and korva-bridge's door request both follow.
#pragma once

#include <string_view>

enum class SwitchKind { kNone, kNoTotals, kNoPeriods, kExcluded, kRowCount };

// The switch `word` is: its first four characters upper-cased (only a to z
// change), it begins with "/NT", "/NF", "/EX:" or "/LN:"; anything after
// them is the switch's value, or passed over. kNone for any other word.
SwitchKind MatchSwitch(std::string_view word);
