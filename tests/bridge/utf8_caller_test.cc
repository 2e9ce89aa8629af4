// A UTF-8 caller: code page 437 from the BBS and the door reaches the
// terminal as UTF-8 with its escape sequences intact, and the terminal's
// UTF-8 keys reach the BBS as code page 437, however the reads split them.
#include "bridge/utf8_caller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp437.h"

namespace {

// One state lasts over all reads and the output only grows, so an escape sequence begun in one
// read is still known in the next.
std::string Encode(const std::vector<std::string>& reads) {
  Utf8Caller state;
  std::string utf8;
  for (const std::string& read : reads) EncodeUtf8ForCaller(state, read, utf8);
  return utf8;
}

// The state carries an unfinished character from read to read, as the tests that split a character
// need.
std::string Decode(const std::vector<std::string>& reads) {
  Utf8Caller state;
  std::string cp437;
  for (const std::string& read : reads)
    DecodeUtf8FromCaller(state, read, cp437);
  return cp437;
}

// `text` cut at every place into two reads gives what it gives whole.
template <typename Convert>
void ExpectEverySplit(Convert convert, const std::string& text,
                      const std::string& want) {
  // Cuts at 0 and at the full length make one of the two reads empty, so an empty read must
  // neither end nor lose a pending sequence.
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    EXPECT_EQ(want, convert({text.substr(0, cut), text.substr(cut)}))
        << "cut at " << cut;
}

TEST(Utf8Caller, EveryByteTowardTheCaller) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string in(1, static_cast<char>(byte));
    std::string want = in;
    // Bytes below 128 must come out unchanged and at once, even a lone ESC that could begin a
    // sequence. The glyph is not ended by a zero, so its length comes from the return value.
    if (byte >= 128) {
      char glyph[3];
      want.assign(glyph, Cp437ToUtf8(static_cast<std::uint8_t>(byte), glyph));
    }
    EXPECT_EQ(want, Encode({in})) << "byte " << byte;
  }
}

TEST(Utf8Caller, EscapeSequencesTowardTheCaller) {
  // Only a clear whose parameter is exactly 2 gets the cursor home added. ESC [22J and the long
  // run of 2s must not match, and CAN or a glyph inside a sequence ends it, leaving the J as plain
  // text.
  static const struct {
    const char* label;
    std::string input;
    std::string want;
  } kCases[] = {
      {"frame corner and line", "\xc9\xcd\xbb", "\u2554\u2550\u2557"},
      {"colour sequence as it is", "\x1b[1;37;44mX\x1b[0m",
       "\x1b[1;37;44mX\x1b[0m"},
      {"clear screen gets a cursor home", "\x1b[2Jtop", "\x1b[2J\x1b[Htop"},
      {"clear to the end is left alone", "\x1b[J\x1b[0J\x1b[1J",
       "\x1b[J\x1b[0J\x1b[1J"},
      {"two clears, two homes", "\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
      {"ESC ESC [2J still a clear", "\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"parameters 22 are no 2", "\x1b[22J", "\x1b[22J"},
      {"a long sequence forgets nothing", "\x1b[2;2;2;2;2;2;2;2;2J",
       "\x1b[2;2;2;2;2;2;2;2;2J"},
      {"CAN ends a sequence", "\x1b[2\x18J", "\x1b[2\x18J"},
      {"a glyph ends a sequence", "\x1b[2\xcdJ", "\x1b[2\u2550J"},
      {"ESC then another letter",
       "\x1b"
       "c\x1b[2J",
       "\x1b"
       "c\x1b[2J\x1b[H"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Among the cuts is ESC [2 in one read and J in the next, where the home must still follow the
    // J.
    ExpectEverySplit(Encode, c.input, c.want);
  }
}

TEST(Utf8Caller, EveryUpperByteComesBackFromItsGlyph) {
  for (int byte = 128; byte < 256; ++byte) {
    char glyph[3];
    // The call fills `glyph` before the string's constructor reads it, whatever order the
    // arguments are evaluated in.
    std::string utf8(glyph,
                     Cp437ToUtf8(static_cast<std::uint8_t>(byte), glyph));
    // Since each of the 128 bytes must come back as itself, no two of them may share a glyph.
    EXPECT_EQ(std::string(1, static_cast<char>(byte)), Decode({utf8}))
        << "byte " << byte;
  }
}

TEST(Utf8Caller, KeysFromTheCaller) {
  static const struct {
    const char* label;
    std::string input;
    std::string want;
  } kCases[] = {
      {"ASCII and controls", "ab\r\x1b[A\x7f\x03", "ab\r\x1b[A\x7f\x03"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"e acute, pound, beta", "\u00e9\u00a3\u00df", "\x82\x9c\xe1"},
      {"box drawing", "\u2554\u2550\u2551", "\xc9\xcd\xba"},
      {"no glyph in the code page", "\u20ac\u4e2d", "??"},
      {"emoji (four bytes)", "x\U0001F600y", "x?y"},
      {"a control picture is no control", "\u263a\u2302", "??"},
      {"stray continuation",
       "a\x80\xbf"
       "b",
       "a??b"},
      {"cut short by ASCII",
       "\xc3"
       "a\xe2\x95"
       "b",
       "?a?b"},
      {"cut short by a new lead", "\xc3\xc3\xa9", "?\x82"},
      {"overlong slash", "\xc0\xaf\xe0\x80\xaf", "???"},
      {"overlong three bytes", "\xe0\x81\x81", "?"},
      {"surrogate", "\xed\xa0\x80", "?"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5", "??"},
      {"0xFE and 0xFF", "\xfe\xff", "??"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ExpectEverySplit(Decode, c.input, c.want);
  }
}

TEST(Utf8Caller, ACharacterSplitOverManyReads) {
  EXPECT_EQ(
      "\xcd"
      "a",
      Decode({"\xe2", "\x95", "\x90", "a"}));
  // Four reads of one byte each make a single question mark, not one for each piece: the character
  // is judged as a whole.
  EXPECT_EQ("?", Decode({"\xf0", "\x9f", "\x98", "\x80"}));
}

}  // namespace
