// The glyphs of the PC character set, for showing its bytes on a UTF-8
// terminal.
#pragma once

#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph of `byte` in code page 437. Control codes
// 1 to 31 and 127 give their pictures (1 is U+263A); 0 gives a blank.
char32_t Cp437Glyph(std::uint8_t byte);

// Writes the UTF-8 form of the glyph of `byte` into `out` (room for 3
// bytes) and returns how many bytes it took.
std::size_t Cp437ToUtf8(std::uint8_t byte, char* out);
