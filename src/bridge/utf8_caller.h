// A caller with a UTF-8 terminal: the BBS and the door speak code page 437,
// so what goes to the caller is turned into UTF-8 and what the caller types
// back into code page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a sequence split across reads has shown so far, each way.
struct Utf8Caller {
  // Toward the caller: where an escape sequence has got to, for seeing
  // ESC[2J (kPlain, after ESC, inside ESC[ with `csiParameters` so far).
  enum class Escape : std::uint8_t {
    kPlain,
    kEscape,
    kCsi
  } escape = Escape::kPlain;
  std::string csiParameters;
  // From the caller: the code point so far of a character begun in an
  // earlier read, how many continuation bytes it still needs, and the
  // least code point its length may carry (a shorter form is refused).
  char32_t partial = 0;
  int needed = 0;
  char32_t least = 0;
};

// Appends the code page 437 `bytes` to `utf8` for a UTF-8 terminal: bytes
// 128 to 255 as their glyphs, control bytes and ANSI sequences as they are,
// and ESC[H after every ESC[2J, since ANSI.SYS homes the cursor there and a
// terminal of today does not.
void EncodeUtf8ForCaller(Utf8Caller& state, std::string_view bytes,
                         std::string& utf8);

// Appends the caller's UTF-8 `bytes` to `cp437`: ASCII as it is, a
// character of code page 437's upper half as its byte, any other character
// and every malformed sequence as one '?'.
void DecodeUtf8FromCaller(Utf8Caller& state, std::string_view bytes,
                          std::string& cp437);
