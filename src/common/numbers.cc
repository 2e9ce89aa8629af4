/*
 * Converts text to 16-bit integers and integers to decimal text. One reader serves both parsing
 * functions: ParseInteger hands out its value and IsWholeNumber its verdict, so they agree on what
 * an error is. No state is kept between calls.
 */
#include "common/numbers.h"

namespace {

int DigitValue(char ch, bool hex) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (hex && ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (hex && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// ParseInteger's reading; false on any error.
bool ReadInteger(std::string_view text, std::int16_t& result) {
  // Stored first, so that each early return leaves the 0 that ParseInteger gives back.
  result = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  if (i == n) return false;

  std::uint64_t value = 0;
  int significant = 0;
  for (; i < n; ++i) {
    int digit = DigitValue(text[i], hex);
    if (digit < 0) return false;
    if (hex) {
      if (value == 0 && digit == 0) continue;  // leading zeros don't count
      if (++significant > 8) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    } else {
      value = value * 10 + static_cast<unsigned>(digit);
      // Tested after each digit: value is below 2^31 before the next multiplication, so 64 bits
      // can't overflow however long the text is.
      if (value >= (std::uint64_t{1} << 31)) return false;
    }
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // The sign is applied before the cut to 16 bits; 40000 is $9C40 and comes out as -25536.
  if (negative) bits = 0u - bits;
  result =
      static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
  return true;
}

}  // namespace

std::int16_t ParseInteger(std::string_view text) {
  std::int16_t result = 0;
  ReadInteger(text, result);
  return result;
}

bool IsWholeNumber(std::string_view text) {
  std::int16_t result = 0;
  return ReadInteger(text, result);
}

Text NumberText(std::int32_t n) {
  char digits[12];
  int count = 0;
  // Negated as unsigned, since -2147483648 has no positive counterpart in 32 signed bits.
  std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n)
                                  : static_cast<std::uint32_t>(n);
  // Runs at least once, so 0 gives "0"; digits come out last first and are appended backwards
  // below.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text result;
  if (n < 0) result.Append('-');
  while (count > 0) result.Append(digits[--count]);
  return result;
}
