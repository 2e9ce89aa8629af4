// korva-bridge's lines on standard error: "korva-bridge: " and one line in
// which no byte can act as a terminal code, as korva's own.
#pragma once

#include <string_view>

#include "platform/posix/error_line.h"

inline void WriteBridgeLine(std::string_view message) {
  WriteErrorLine(message, "korva-bridge: ");
}
