// ASCII letter case over every byte value, and case-blind comparison.

#include "common/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Checks the letter tests and case converters on all 256 byte values, taking the expected answer
// from a search in two parallel alphabets, then checks case-blind comparison on byte pairs and on
// whole strings. A letter's index in one alphabet picks its partner in the other, so both must
// keep the same order and length.
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";

TEST(AsciiCase, EveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    // Where char is signed, bytes from 128 up become negative here, so negative arguments are
    // covered too.
    const char ch = static_cast<char>(byte);
    const std::size_t upperAt = kUpper.find(ch);
    const std::size_t lowerAt = kLower.find(ch);
    const bool upper = upperAt != std::string_view::npos;
    const bool lower = lowerAt != std::string_view::npos;
    EXPECT_EQ(upper, IsUpperAscii(ch)) << "byte " << byte;
    EXPECT_EQ(lower, IsLowerAscii(ch)) << "byte " << byte;
    // The index is used only after a successful find; npos would be out of range.
    EXPECT_EQ(lower ? kUpper[lowerAt] : ch, UpperAscii(ch)) << "byte " << byte;
    EXPECT_EQ(upper ? kLower[upperAt] : ch, LowerAscii(ch)) << "byte " << byte;
    // Only a letter's other case matches it.
    for (int other = 0; other < 256; ++other) {
      const char och = static_cast<char>(other);
      const bool same = och == ch || (upper && och == kLower[upperAt]) ||
                        (lower && och == kUpper[lowerAt]);
      ASSERT_EQ(same, SameIgnoringCase(std::string(1, ch), std::string(1, och)))
          << "bytes " << byte << " and " << other;
    }
  }
}

TEST(AsciiCase, SameIgnoringCaseTable) {
  static const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"", "", true},
      {"GT.CNF", "gt.cnf", true},
      {"Gt.CnF", "gT.cNf", true},
      {"USER.CTL", "USER.CT", false},
      {"USER.CT", "USER.CTL", false},
      {"\x84LE", "\x8ELE", false},  // code page 437 a and A umlaut
      {"[", "{", false},            // 32 apart, not letters
      {"@", "`", false},
  };
  // The rows with unequal lengths come in both orders, so a prefix must not match from either
  // side.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.same, SameIgnoringCase(c.a, c.b))
        << '"' << c.a << "\" \"" << c.b << '"';
  }
}

}  // namespace
