#include "common/numbers.h"

namespace {

int DigitValue(char ch, bool hex) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (hex && ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (hex && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

std::int16_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  if (i == n) return 0;

  std::uint64_t value = 0;
  int significant = 0;
  for (; i < n; ++i) {
    int digit = DigitValue(text[i], hex);
    if (digit < 0) return 0;
    if (hex) {
      if (value == 0 && digit == 0) continue;  // leading zeros don't count
      if (++significant > 8) return 0;
      value = value * 16 + static_cast<unsigned>(digit);
    } else {
      value = value * 10 + static_cast<unsigned>(digit);
      if (value >= (std::uint64_t{1} << 31)) return 0;
    }
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu));
}

Text NumberText(std::int32_t n) {
  char digits[12];
  int count = 0;
  std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n)
                                  : static_cast<std::uint32_t>(n);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text result;
  if (n < 0) result.Append('-');
  while (count > 0) result.Append(digits[--count]);
  return result;
}
