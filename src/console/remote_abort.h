// Notices a door caller's request to stop, straight from the serial port.
#pragma once

#include <cstdint>

// Reads the modem status and receiver registers of COM`comPort` (1 to 4;
// other values do nothing). On Ctrl-C or Ctrl-K writes "^K" and CR LF and
// ends the run with status 0.
void CheckRemoteAbort(std::uint8_t comPort);
