#include "bridge/utf8_caller.h"

#include <array>

#include "common/cp437.h"

namespace {

constexpr char kEscape = '\x1b';
// ESC[ parameters longer than this are no ESC[2J; they are not kept.
constexpr std::size_t kParametersKept = 8;

// The byte of code page 437's upper half whose glyph is `codePoint`, else
// '?'. The control pictures are not used: a key is never a control byte
// unless the terminal sent one.
char Cp437Byte(char32_t codePoint) {
  static const std::array<char32_t, 128> kUpper = [] {
    std::array<char32_t, 128> glyphs{};
    for (int byte = 128; byte < 256; ++byte)
      glyphs[byte - 128] = Cp437Glyph(static_cast<std::uint8_t>(byte));
    return glyphs;
  }();
  for (std::size_t i = 0; i < kUpper.size(); ++i)
    if (kUpper[i] == codePoint) return static_cast<char>(128 + i);
  return '?';
}

void TrackEscape(Utf8Caller& state, unsigned char byte, std::string& utf8) {
  using Escape = Utf8Caller::Escape;
  switch (state.escape) {
    case Escape::kPlain:
      if (byte == kEscape) state.escape = Escape::kEscape;
      return;
    case Escape::kEscape:
      state.escape = byte == '[' ? Escape::kCsi : Escape::kPlain;
      if (byte == kEscape) state.escape = Escape::kEscape;
      state.csiParameters.clear();
      return;
    case Escape::kCsi:
      if (byte >= 0x40 && byte <= 0x7E) {
        if (byte == 'J' && state.csiParameters == "2") utf8 += "\x1b[H";
        state.escape = Escape::kPlain;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (state.csiParameters.size() < kParametersKept)
          state.csiParameters += static_cast<char>(byte);
        else
          state.csiParameters = "-";  // too long to be a "2"
      } else if (byte == kEscape) {
        state.escape = Escape::kEscape;
      } else if (byte >= 0x80 || byte == 0x18 || byte == 0x1A) {
        // A byte no sequence holds; CAN and SUB cancel one.
        state.escape = Escape::kPlain;
      }
      return;
  }
}

}  // namespace

void EncodeUtf8ForCaller(Utf8Caller& state, std::string_view bytes,
                         std::string& utf8) {
  for (char ch : bytes) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      utf8 += ch;
    } else {
      char glyph[3];
      utf8.append(glyph, Cp437ToUtf8(byte, glyph));
    }
    TrackEscape(state, byte, utf8);
  }
}

void DecodeUtf8FromCaller(Utf8Caller& state, std::string_view bytes,
                          std::string& cp437) {
  for (char ch : bytes) {
    auto byte = static_cast<unsigned char>(ch);
    if (state.needed > 0) {
      if ((byte & 0xC0) == 0x80) {
        state.partial = (state.partial << 6) | (byte & 0x3F);
        if (--state.needed > 0) continue;
        char32_t codePoint = state.partial;
        bool valid = codePoint >= state.least && codePoint <= 0x10FFFF &&
                     !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        cp437 += valid ? Cp437Byte(codePoint) : '?';
        continue;
      }
      // Cut short: what came so far is one '?', and this byte starts anew.
      state.needed = 0;
      cp437 += '?';
    }
    if (byte < 0x80) {
      cp437 += ch;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      state.partial = byte & 0x1F;
      state.needed = 1;
      state.least = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      state.partial = byte & 0x0F;
      state.needed = 2;
      state.least = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      state.partial = byte & 0x07;
      state.needed = 3;
      state.least = 0x10000;
    } else {
      // A stray continuation byte, or a lead byte no UTF-8 has.
      cp437 += '?';
    }
  }
}
