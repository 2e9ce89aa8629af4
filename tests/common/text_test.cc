// Bounded texts and the 1-based text helpers, against tables of the
// documented cases and their edges.

#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Checks strings with a fixed maximum length and the helpers that work on them with positions
// counted from 1, mostly through tables of inputs and expected results. Text holds up to 255
// characters, PathText 79 and BoundedText<N> N; what goes beyond is dropped from the end without
// an error. Since no character has position 0, FindText returns it for a failed search. CopyText
// and DeleteText both accept a start below 1 but treat it differently, so their tables should be
// read side by side.
TEST(BoundedText, KeepsTheFirstMaxCharacters) {
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += static_cast<char>('A' + i % 26);

  EXPECT_EQ(long300.substr(0, 255), std::string(Text(long300).view()));
  EXPECT_EQ(long300.substr(0, 79), std::string(PathText(long300).view()));
  EXPECT_EQ("ABCDEFGHIJ", std::string(BoundedText<10>(long300).view()));

  // A shorter bounded text taken into a longer one and back.
  PathText path{Text(long300)};
  // Text keeps 255 of the 300 characters, and PathText the first 79 of those.
  EXPECT_EQ(79u, path.size());
  BoundedText<16> name(path);
  EXPECT_EQ(long300.substr(0, 16), std::string(name.view()));

  BoundedText<5> five("ABC");
  // Three of the five places are taken, so only D and E fit.
  five.Append("DEFG");
  EXPECT_EQ("ABCDE", std::string(five.view()));
  five.Append('Z');
  EXPECT_EQ("ABCDE", std::string(five.view()));

  // Bytes of the upper half and NUL are ordinary characters.
  std::string bytes("\0\xC4\xFF", 3);
  // The string was built with an explicit length of 3, so its leading NUL is part of what must
  // survive.
  EXPECT_EQ(bytes, std::string(Text(bytes).view()));
  EXPECT_EQ(0xC4, Text(bytes).At(2));
}

TEST(FindText, FirstPositionOrZero) {
  // An empty needle is found at 1 in a text that has characters, but gives 0 in an empty one,
  // which has no position 1. Case matters, and the first match wins: CD in ABCDCD is at 3, not 5.
  static const struct {
    const char* needle;
    const char* text;
    int want;
  } kCases[] = {
      {"", "", 0},           {"", "A", 1},          {"A", "", 0},
      {"CD", "ABCDCD", 3},   {"cd", "ABCDCD", 0},   {"ABC", "AB", 0},
      {"ABC", "ABC", 1},     {"F", "ABCDEF", 6},    {"/NT", "x/NT", 2},
      {"CM", "CM.WF.DU", 1}, {"WF", "CM.WF.DU", 4}, {".", "CM.WF", 3},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, FindText(c.needle, c.text))
        << '"' << c.needle << "\" in \"" << c.text << '"';
  }
}

TEST(CopyText, StartBelowOneAndPastTheEnd) {
  // A start below 1 is moved up to 1 and the count stays whole, so start -5 with count 2 still
  // gives AB. The INT_MIN and INT_MAX rows need position arithmetic that does not overflow.
  static const struct {
    const char* text;
    int start, count;
    const char* want;
  } kCases[] = {
      {"ABCDEF", 1, 3, "ABC"},
      {"ABCDEF", 2, 3, "BCD"},
      {"ABCDEF", 0, 3, "ABC"},
      {"ABCDEF", -5, 2, "AB"},
      {"ABCDEF", INT_MIN, 1, "A"},
      {"ABCDEF", 6, 9, "F"},
      {"ABCDEF", 7, 1, ""},
      {"ABCDEF", 4, INT_MAX, "DEF"},
      {"ABCDEF", 1, 0, ""},
      {"ABCDEF", 1, -1, ""},
      {"", 1, 1, ""},
      {"", 0, 5, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, std::string(CopyText(c.text, c.start, c.count).view()))
        << c.text << " from " << c.start << " count " << c.count;
  }
}

TEST(DeleteText, StartBelowOneOnlyRemovesUpToStartPlusCountMinusOne) {
  // Here a start below 1 uses up part of the count. Start -1 with count 4 covers positions -1, 0,
  // 1 and 2, so only A and B go and CDEF is left; start 0 with count 1 removes nothing. With start
  // 3 and count INT_MAX, the end of the range is beyond what an int can hold.
  static const struct {
    const char* text;
    int start, count;
    const char* want;
  } kCases[] = {
      {"ABCDEF", 2, 3, "AEF"},
      {"ABCDEF", 1, 3, "DEF"},
      {"ABCDEF", 6, 1, "ABCDE"},
      {"ABCDEF", 5, 9, "ABCD"},
      {"ABCDEF", 1, 100, ""},
      {"ABCDEF", 7, 1, "ABCDEF"},
      {"ABCDEF", 2, 0, "ABCDEF"},
      {"ABCDEF", 2, -3, "ABCDEF"},
      {"ABCDEF", -1, 4, "CDEF"},
      {"ABCDEF", 0, 2, "BCDEF"},
      {"ABCDEF", 0, 1, "ABCDEF"},
      {"ABCDEF", -3, 2, "ABCDEF"},
      {"ABCDEF", -2, 20, ""},
      {"ABCDEF", 3, INT_MAX, "AB"},
      {"", 1, 1, ""},
      {"ABC", 1, 2, "C"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, std::string(DeleteText(c.text, c.start, c.count).view()))
        << c.text << " from " << c.start << " count " << c.count;
  }
}

TEST(InsertText, BeforePositionAppendsBeyondEndCutsToMax) {
  // The piece's first character takes position at, so "." at 3 in 456 gives 45.6.
  static const struct {
    const char* piece;
    const char* text;
    int at;
    const char* want;
  } kCases[] = {
      {"XY", "ABC", 1, "XYABC"},  {"XY", "ABC", 2, "AXYBC"},
      {"XY", "ABC", 3, "ABXYC"},  {"XY", "ABC", 4, "ABCXY"},
      {"XY", "ABC", 50, "ABCXY"}, {"", "ABC", 2, "ABC"},
      {"XY", "", 1, "XY"},        {".", "456", 3, "45.6"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want,
              std::string(InsertText(c.piece, Text(c.text), c.at).view()))
        << c.piece << " into " << c.text << " at " << c.at;
  }

  // The result keeps the first characters within the text's own maximum.
  EXPECT_EQ("ABXYC",
            std::string(InsertText("XY", BoundedText<5>("ABCDE"), 3).view()));
  // Beyond the end, the piece would follow five characters that already fill the text, so none of
  // it remains.
  EXPECT_EQ("ABCDE",
            std::string(InsertText("XY", BoundedText<5>("ABCDE"), 9).view()));
  Text full(std::string(254, 'a'));
  // The three new characters make 257, two over the maximum, so two of the 254 copies of a are
  // lost.
  Text grown = InsertText("XYZ", full, 1);
  EXPECT_EQ("XYZ" + std::string(252, 'a'), std::string(grown.view()));
}

TEST(PadLeft, BlanksInFrontLongerTextWhole) {
  // The width is a minimum: 123456 comes back uncut at width 5, and a width of zero or less adds
  // nothing.
  static const struct {
    const char* text;
    int width;
    const char* want;
  } kCases[] = {
      {"7", 5, "    7"},     {"12345", 5, "12345"}, {"123456", 5, "123456"},
      {"", 3, "   "},        {"AB", 0, "AB"},       {"AB", -4, "AB"},
      {"0.0", 7, "    0.0"}, {"", 0, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, std::string(PadLeft(c.text, c.width).view()))
        << c.text << " to " << c.width;
  }
}

TEST(RepeatChar, CountCopiesEmptyBelowOne) {
  EXPECT_EQ("xxx", std::string(RepeatChar('x', 3).view()));
  EXPECT_EQ("x", std::string(RepeatChar('x', 1).view()));
  EXPECT_EQ("", std::string(RepeatChar('x', 0).view()));
  EXPECT_EQ("", std::string(RepeatChar('x', -1).view()));
  EXPECT_EQ("", std::string(RepeatChar('x', INT_MIN).view()));
  EXPECT_EQ(std::string(76, '\xCD'),
            std::string(RepeatChar('\xCD', 76).view()));
  // A count of 400 is held to 255 characters, the maximum of Text.
  EXPECT_EQ(std::string(255, '-'), std::string(RepeatChar('-', 400).view()));
}

}  // namespace
