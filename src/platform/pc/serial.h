// The serial lines that stand in for the UARTs of COM1 to COM4, each backed by
// the device of KORVA_COMn (a terminal, a FIFO, or "-" for standard input).
#pragma once

#include <cstdint>

#include "platform/posix/settings.h"

// The modem status register's carrier-detect bit.
constexpr std::uint8_t kCarrierDetect = 0x80;

// Gives the lines the devices of KORVA_COM1 to KORVA_COM4 in `settings`,
// once at start; the record outlives the run. Each device is opened on its
// line's first use; one that cannot be opened gets one line on standard
// error and has no carrier.
void StartSerialLines(const Settings& settings);

// The modem status register of COM `port` (1 to 4): kCarrierDetect while the
// line is up.
std::uint8_t ReadModemStatus(int port);

// The receiver buffer register of COM `port`: the next byte waiting, or
// again the last one taken when none is (0 before any).
std::uint8_t ReadReceiverBuffer(int port);

// Puts every serial line switched to raw input back to its old settings.
// Safe to call from a signal handler.
void RestoreSerialLines();
