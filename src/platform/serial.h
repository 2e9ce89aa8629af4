// The serial lines that stand in for the UARTs of COM1 to COM4 (inside
// platform/).
#pragma once

#include <cstdint>

// The modem status register of COM `port` (1 to 4): bit 7 is carrier detect.
std::uint8_t ReadModemStatus(int port);

// The receiver buffer register of COM `port`: the next byte waiting, or
// again the last one taken when none is (0 before any).
std::uint8_t ReadReceiverBuffer(int port);
