#include "common/door_switch.h"

#include "common/ascii_case.h"

SwitchKind MatchSwitch(std::string_view word) {
  char head[4] = {};
  std::size_t size = word.size() < 4 ? word.size() : 4;
  for (std::size_t k = 0; k < size; ++k) head[k] = UpperAscii(word[k]);
  std::string_view start(head, size);
  if (start.starts_with("/NT")) return SwitchKind::kNoTotals;
  if (start.starts_with("/NF")) return SwitchKind::kNoPeriods;
  if (start == "/EX:") return SwitchKind::kExcluded;
  if (start == "/LN:") return SwitchKind::kRowCount;
  return SwitchKind::kNone;
}
