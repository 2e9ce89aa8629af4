// Lines on standard error, the sysop's: "korva: " and one line of text in
// which no byte can act as a terminal code.
#pragma once

#include <string_view>

// Writes "korva: ", `message` with every byte below 32, 127 and above 127
// as \xHH, and LF to standard error; failures are ignored. Uses no heap and
// is safe to call from a signal handler.
void WriteErrorLine(std::string_view message);
