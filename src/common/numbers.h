// Reading and writing numbers as the host's texts hold them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

// Leading blanks, an optional sign, an optional "$" for hexadecimal, then
// digits only. Built in 32 bits; the result is the low 16 bits, signed. Any
// error (no digit, anything left over, a decimal of 2^31 or more, more than
// eight significant hex digits) gives 0.
std::int16_t ParseInteger(std::string_view text);

// True when ParseInteger reads `text` without an error, so that its 0 is a
// real 0.
bool IsWholeNumber(std::string_view text);

// Decimal text, "-" in front when negative, no blanks.
Text NumberText(std::int32_t n);
