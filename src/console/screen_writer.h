// Writes fixed texts straight into the local screen's memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/text_mode.h"

// Stores `text` (at most 255 characters count) with `attribute` from
// (column, row) on, wrapping past column 79, without moving the cursor. On
// the colour adapter each character waits for its own retrace interval.
void ScreenWrite(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
                 std::string_view text);
