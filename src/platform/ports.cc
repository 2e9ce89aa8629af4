#include "platform/ports.h"

#include "platform/serial.h"

namespace {

constexpr std::uint16_t kComBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t kReceiverBuffer = 0;
constexpr std::uint16_t kModemStatus = 6;

// Starts at 0, so "wait while 1, then wait until 1" passes with two reads.
std::uint8_t retrace = 1;

}  // namespace

std::uint8_t ReadPortByte(std::uint16_t port) {
  if (port == kRetraceStatusPort) {
    retrace ^= 1;
    return retrace;
  }
  for (int i = 0; i < 4; ++i) {
    if (port == kComBases[i] + kReceiverBuffer)
      return ReadReceiverBuffer(i + 1);
    if (port == kComBases[i] + kModemStatus) return ReadModemStatus(i + 1);
  }
  return 0xFF;
}
