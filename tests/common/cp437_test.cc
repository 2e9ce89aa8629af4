// The code page 437 glyph table over every byte, and its UTF-8 form.

#include "common/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// Checks a table from bytes to glyphs, and the UTF-8 encoder built on the same glyphs. The glyph
// tests require a printable code point below 0x10000 for each byte, and different ones for bytes 1
// to 255. The encoder test then decodes each output with a strict decoder of its own and expects
// the same glyph back. Code points below 0x10000 need at most three UTF-8 bytes, which is the
// limit the encoder is held to.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

TEST(Cp437Glyph, EveryByteIsAPrintableGlyphDistinctFromOneOn) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t cp = Cp437Glyph(static_cast<std::uint8_t>(byte));
    EXPECT_FALSE(IsControl(cp)) << "byte " << byte;
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF) << "byte " << byte;
    EXPECT_LT(cp, char32_t{0x10000}) << "byte " << byte;
    // Byte 0 shares the blank, 0x20, with byte 32. If it were inserted as well, byte 32 would fail
    // as a repeat.
    if (byte >= 1) {
      EXPECT_TRUE(seen.insert(cp).second) << "byte " << byte << " repeats";
    }
  }
  // The range ends at 126, because byte 127 shows 0x2302 and not its own value.
  for (int byte = 32; byte < 127; ++byte) {
    EXPECT_EQ(static_cast<char32_t>(byte),
              Cp437Glyph(static_cast<std::uint8_t>(byte)));
  }
}

TEST(Cp437Glyph, KnownGlyphs) {
  static const struct {
    std::uint8_t byte;
    char32_t want;
  } kCases[] = {
      {0, 0x0020},   {1, 0x263A},   {2, 0x263B},   {10, 0x25D9},  {13, 0x266A},
      {26, 0x2192},  {27, 0x2190},  {31, 0x25BC},  {127, 0x2302}, {128, 0x00C7},
      {179, 0x2502}, {180, 0x2524}, {186, 0x2551}, {187, 0x2557}, {188, 0x255D},
      {191, 0x2510}, {192, 0x2514}, {193, 0x2534}, {194, 0x252C}, {195, 0x251C},
      {196, 0x2500}, {197, 0x253C}, {200, 0x255A}, {201, 0x2554}, {202, 0x2569},
      {203, 0x2566}, {205, 0x2550}, {217, 0x2518}, {218, 0x250C}, {224, 0x03B1},
      {225, 0x00DF}, {250, 0x00B7}, {254, 0x25A0}, {255, 0x00A0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, Cp437Glyph(c.byte)) << "byte " << int{c.byte};
  }
}

// The code point that the UTF-8 bytes stand for, or 0 when they are not a
// well-formed shortest encoding of exactly `n` bytes.
char32_t DecodeUtf8(const unsigned char* b, std::size_t n) {
  if (n == 1) return b[0] < 0x80 ? b[0] : 0;
  if (n == 2) {
    if ((b[0] & 0xE0) != 0xC0 || (b[1] & 0xC0) != 0x80) return 0;
    char32_t cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    // A value below 0x80 fits in one byte, so C1 81, which decodes to 0x41, is refused as too
    // long.
    return cp >= 0x80 ? cp : 0;
  }
  if (n == 3) {
    if ((b[0] & 0xF0) != 0xE0 || (b[1] & 0xC0) != 0x80 || (b[2] & 0xC0) != 0x80)
      return 0;
    // For E2 98 BA this adds 0x2000, 0x600 and 0x3A to give 0x263A, the glyph of byte 1.
    char32_t cp =
        ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    return cp >= 0x800 ? cp : 0;
  }
  return 0;
}

TEST(Cp437ToUtf8, ShortestFormOfTheGlyphForEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    // The fill marks bytes the encoder has not touched, so a write past the returned length shows
    // up below.
    char out[4] = {'\x55', '\x55', '\x55', '\x55'};
    std::size_t n = Cp437ToUtf8(static_cast<std::uint8_t>(byte), out);
    ASSERT_GE(n, 1u) << "byte " << byte;
    ASSERT_LE(n, 3u) << "byte " << byte;
    EXPECT_EQ('\x55', out[3]) << "byte " << byte << " wrote a fourth byte";
    for (std::size_t k = n; k < 3; ++k) {
      EXPECT_EQ('\x55', out[k]) << "byte " << byte << " wrote past " << n;
    }
    EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(byte)),
              DecodeUtf8(reinterpret_cast<unsigned char*>(out), n))
        << "byte " << byte;
  }

  static const struct {
    std::uint8_t byte;
    const char* want;
  } kCases[] = {
      {0, " "},
      {'A', "A"},
      {1, "\xE2\x98\xBA"},
      {196, "\xE2\x94\x80"},
      {250, "\xC2\xB7"},
      {254, "\xE2\x96\xA0"},
      {255, "\xC2\xA0"},
      {127, "\xE2\x8C\x82"},
  };
  for (const auto& c : kCases) {
    char out[3];
    std::size_t n = Cp437ToUtf8(c.byte, out);
    // The encoder adds no NUL, so the length has to come from n.
    EXPECT_EQ(c.want, std::string(out, n)) << "byte " << int{c.byte};
  }
}

}  // namespace
