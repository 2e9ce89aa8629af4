// ParseInteger against the documented cases and against a plain reference
// on random texts; NumberText at its limits.

#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// Tests the reading of 16-bit integers from text, by fixed tables and by comparison with
// ReferenceParse, a second implementation of the same rule, on up to 200,000 random texts. A
// number is first bounded as a 32-bit value and then cut to its low 16 bits, read as signed, so
// 65537 gives 1 and 32768 gives -32768. Errors also give 0, so IsWholeNumber has a table of its
// own to tell the two apart. NumberText goes the other way, from 32-bit values to decimal text.
TEST(ParseInteger, DocumentedCases) {
  static const struct {
    const char* text;
    std::int16_t want;
  } kCases[] = {
      {"0", 0},
      {"7", 7},
      {"65537", 1},
      {"-1", -1},
      {"70000", 4464},
      {"$10", 16},
      {"$ff", 255},
      {"$Ff", 255},
      {"$7FFF", 32767},
      {"$8000", -32768},
      {"32768", -32768},
      {"65535", -1},
      {"5 ", 0},
      {"   42", 42},
      {" -3", -3},
      {"+5", 5},
      {"-$10", -16},
      {"+$A", 10},
      {"$", 0},
      {"+", 0},
      {"-", 0},
      {"-$", 0},
      {"", 0},
      {"   ", 0},
      {"5x", 0},
      {"abc", 0},
      {"x5", 0},
      {"$G", 0},
      {"$1G", 0},
      {"1.5", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"$-5", 0},
      {"$$5", 0},
      {"\t5", 0},
      {"5\t", 0},
      {"0x10", 0},
      {"000000000000000000007", 7},
      {"2147483647", -1},
      {"2147483648", 0},
      {"-2147483647", 1},
      {"-2147483648", 0},  // the bound is on the digits, sign or not
      {"99999999999", 0},
      {"4294967297", 0},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$80000000", 0},
      {"$12345678", 0x5678},
      {"$100000000", 0},
      {"$000000001", 1},
      {"$0000000000000010", 16},
      {"$00000000", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, ParseInteger(c.text)) << '"' << c.text << '"';
  }
}

// A 0 that ParseInteger reads from a number, and one it gives for an error.
TEST(IsWholeNumber, TellsARealZeroFromAnError) {
  // 70000 counts as a whole number although ParseInteger wraps it to 4464. Only a value over the
  // 32-bit bound, such as 2147483648, is refused for its size.
  static const struct {
    const char* text;
    bool want;
  } kCases[] = {
      {"0", true},   {"$00000000", true}, {"-1", true},   {"70000", true},
      {"  5", true}, {"", false},         {"3.5", false}, {"0x10", false},
      {"5 ", false}, {"$", false},        {"abc", false}, {"2147483648", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, IsWholeNumber(c.text)) << '"' << c.text << '"';
  }
}

// The rule read word for word, on whole strings rather than digit by digit.
std::int16_t ReferenceParse(const std::string& text) {
  // Only blanks are skipped. A leading tab stays in the text and fails the digit check below.
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  // The sign is compared first and then stepped over. Only one is taken, so in "+-5" the minus
  // stays among the digits and the result is 0.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  std::string digits = text.substr(i);
  if (digits.empty()) return 0;
  const char* allowed = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  if (digits.find_first_not_of(allowed) != std::string::npos) return 0;
  // Leading zeros must not count towards the length limits: "$000000001" has nine digits but only
  // one that matters. A text of zeros alone is kept as "0", because stoull throws on an empty
  // string.
  std::size_t first = digits.find_first_not_of('0');
  std::string significant =
      first == std::string::npos ? "0" : digits.substr(first);
  std::uint64_t value;
  if (hex) {
    // Eight hexadecimal digits fill exactly 32 bits, so no further bound is needed and $FFFFFFFF
    // is accepted, unlike a decimal number of that size.
    if (significant.size() > 8) return 0;
    value = std::stoull(significant, nullptr, 16);
  } else {
    // Ten digits reach at most 9999999999, which fits in 64 bits, so stoull cannot throw for range
    // before the 2^31 check.
    if (significant.size() > 10) return 0;
    value = std::stoull(significant, nullptr, 10);
    if (value >= (std::uint64_t{1} << 31)) return 0;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // Negates in unsigned arithmetic, which wraps and cannot overflow. For "-$10", 0x10 becomes
  // 0xFFFFFFF0, whose low half 0xFFF0 is -16.
  if (negative) bits = ~bits + 1;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
}

TEST(ParseInteger, AgreesWithTheRuleOnRandomTexts) {
  // The fixed seed gives the same texts on every run, so a reported mismatch can be repeated.
  std::mt19937 random(20240517);
  // Mostly digits, with every character the rule treats specially.
  const std::string alphabet = "0123456789000111999AaFfGx $$++--\t.";
  const std::string hexDigits = "0123456789ABCDEFabcdef";
  int mismatches = 0;
  for (int n = 0; n < 200000 && mismatches < 10; ++n) {
    std::string text;
    switch (random() % 3) {
      case 0: {  // any mixture
        // The length can be 0, so the empty text is tried as well.
        int length = static_cast<int>(random() % 14);
        for (int k = 0; k < length; ++k) {
          text += alphabet[random() % alphabet.size()];
        }
        break;
      }
      case 1: {  // well-formed decimal around the 2^31 limit
        text = std::string(random() % 3, ' ');
        if (random() % 2) text += "+-"[random() % 2];
        int length = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
          text += static_cast<char>('0' + random() % 10);
        }
        // A trailing blank makes the text an error, so about one in eight of these must give 0.
        if (random() % 8 == 0) text += ' ';
        break;
      }
      default: {  // well-formed hexadecimal around eight digits
        if (random() % 2) text += "+-"[random() % 2];
        text += '$';
        // These zeros come on top of one to ten random digits, so a text can be longer than eight
        // digits and still be valid.
        text += std::string(random() % 4, '0');
        int length = 1 + static_cast<int>(random() % 10);
        for (int k = 0; k < length; ++k) {
          text += hexDigits[random() % hexDigits.size()];
        }
        break;
      }
    }
    std::int16_t want = ReferenceParse(text);
    std::int16_t got = ParseInteger(text);
    if (want != got) {
      ++mismatches;
      ADD_FAILURE() << '"' << text << "\": want " << want << ", got " << got;
    }
  }
}

TEST(NumberText, DecimalWithMinusNoBlanks) {
  // INT32_MIN is the hard row: its positive counterpart does not fit in 32 bits, so it cannot be
  // negated first and printed afterwards.
  static const struct {
    std::int32_t n;
    const char* want;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {4096, "4096"},
      {65535, "65535"},
      {-65536, "-65536"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, std::string(NumberText(c.n).view())) << c.n;
  }
}

}  // namespace
