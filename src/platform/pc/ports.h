// The I/O ports that the program reads: the colour adapter's status register
// and the modem status and receiver registers of COM1 to COM4.
#pragma once

#include <cstdint>

#include "platform/pc/serial.h"

constexpr std::uint16_t kRetraceStatusPort = 0x3DA;

// The UARTs of COM1 to COM4, one for each serial line: base ports and the
// two registers read.
constexpr int kComPorts = kComDevices;
constexpr std::uint16_t kComBases[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t kReceiverBuffer = 0;
constexpr std::uint16_t kModemStatus = 6;

// One byte from `port`. Port 3DAh alternates 0 and 1 so that every retrace
// wait ends at once; a serial port's registers are backed by the device of
// KORVA_COMn, opened on first use. Any other port reads as 0xFF.
std::uint8_t ReadPortByte(std::uint16_t port);
