// ParseInteger on any bytes against a plain reference, and the switches of a
// command line made of the same bytes against a reference reading of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "options/run_options.h"
#include "require.h"
#include "words.h"

namespace {

bool IsDigit(char ch, bool hex) {
  if (ch >= '0' && ch <= '9') return true;
  return hex && ((ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'));
}

// Needs a character that IsDigit has passed. The tests lean on the ASCII order of digits, capitals
// and small letters: 'F' stops at the second and gives 15, 'f' falls through to the last and gives
// 15 too.
unsigned DigitOf(char ch) {
  if (ch <= '9') return static_cast<unsigned>(ch - '0');
  if (ch <= 'F') return static_cast<unsigned>(ch - 'A' + 10);
  return static_cast<unsigned>(ch - 'a' + 10);
}

// Blanks, sign, "$", digits; decimal below 2^31, at most eight significant
// hex digits; the low 16 bits, signed; 0 on any error.
std::int16_t ReferenceParse(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The sign may have been the last character, so the text can be empty here; "-" and "$" alone
  // both end as 0.
  bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return 0;
  for (char ch : text) {
    if (!IsDigit(ch, hex)) return 0;
  }
  // Leading zeros do not count towards the digit limit: "$000000001F" is 31. All zeros leave no
  // digits, and the sum stays 0.
  std::size_t nonZero = text.find_first_not_of('0');
  std::string_view digits =
      nonZero == std::string_view::npos ? "" : text.substr(nonZero);
  if (digits.size() > (hex ? 8u : 10u)) return 0;
  std::uint64_t value = 0;
  for (char ch : digits) value = value * (hex ? 16 : 10) + DigitOf(ch);
  // Tested before the sign is applied, so "-2147483649" gives 0 as well. Hex has no such bound:
  // "$FFFFFFFF" passes and gives -1.
  if (!hex && value >= 0x80000000u) return 0;
  auto bits = static_cast<std::uint32_t>(value);
  // Unsigned negation wraps without overflow: "-40000" becomes FFFF63C0 hex, whose low 16 bits are
  // 25536.
  if (negative) bits = ~bits + 1;
  return static_cast<std::int16_t>(bits & 0xFFFF);
}

// Starts from default options and skips word 0; when a switch is repeated, the last one wins.
RunOptions ReferenceSwitches(const std::vector<std::string>& words) {
  RunOptions options;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string arg = words[i].substr(0, kTextMax);
    // Only the first four characters become capitals, enough to match a switch in either case
    // while the value after "/EX:" keeps its own.
    for (std::size_t k = 0; k < 4 && k < arg.size(); ++k) {
      if (arg[k] >= 'a' && arg[k] <= 'z')
        arg[k] = static_cast<char>(arg[k] - 32);
    }
    std::string_view head(arg);
    if (head.starts_with("/NT")) options.showTotals = false;
    if (head.starts_with("/NF")) options.padWithPeriods = false;
    if (head.starts_with("/EX:")) options.excludedLevels = head.substr(4, 50);
    // The signed result is stored unsigned: "/LN:-1" gives 65535, "/LN:70000" gives 4464 and a
    // bare "/LN:" gives 0.
    if (head.starts_with("/LN:")) {
      options.topCount =
          static_cast<std::uint16_t>(ReferenceParse(head.substr(4)));
    }
  }
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Require(ParseInteger(input) == ReferenceParse(input),
          "ParseInteger agrees with the reference on the whole input");
  // A Text keeps at most 255 characters, so the reference must read the cut view; given the whole
  // input it would judge a different string.
  Text line(input);
  Require(ParseInteger(line) == ReferenceParse(line.view()),
          "ParseInteger agrees with the reference on a line");

  std::vector<std::string> words = SplitWords("7", input);
  for (const std::string& word : words) {
    Require(ParseInteger(word) == ReferenceParse(word),
            "ParseInteger agrees with the reference on each word");
  }
  RunOptions options;
  ReadSwitches(words, options);
  RunOptions want = ReferenceSwitches(words);
  Require(options.excludedLevels.size() <= kLevelsMax,
          "excluded levels at most 50");
  Require(options.excludedLevels.view() == want.excludedLevels.view(),
          "/EX: as the reference reads it");
  Require(options.topCount == want.topCount, "/LN: as the reference reads it");
  Require(options.showTotals == want.showTotals, "/NT as the reference");
  Require(options.padWithPeriods == want.padWithPeriods, "/NF as reference");
  Require(options.mode == RunMode::kBulletin && options.bulletinName.empty(),
          "switches touch nothing else");
  return 0;
}
