// The I/O ports that the program reads: the colour adapter's status register
// and the modem status and receiver registers of COM1 to COM4.
#pragma once

#include <cstdint>

constexpr std::uint16_t kRetraceStatusPort = 0x3DA;

// One byte from `port`. Port 3DAh alternates 0 and 1 so that every retrace
// wait ends at once; a serial port's registers are backed by the device of
// KORVA_COMn, opened on first use. Any other port reads as 0xFF.
std::uint8_t ReadPortByte(std::uint16_t port);

// Puts every serial line switched to raw input back to its old settings.
// Safe to call from a signal handler.
void RestoreSerialLines();

// Tests only: restores and closes every serial line and forgets its device,
// so that the next read opens KORVA_COMn again.
void CloseSerialLines();
