#include "platform/pc/ports.h"

namespace {

// Starts at 1, so that the first read gives 0: "wait while 1, then wait
// until 1" passes with two reads.
std::uint8_t retrace = 1;

}  // namespace

std::uint8_t ReadPortByte(std::uint16_t port) {
  if (port == kRetraceStatusPort) {
    retrace ^= 1;
    return retrace;
  }
  for (int i = 0; i < kComPorts; ++i) {
    if (port == kComBases[i] + kReceiverBuffer)
      return ReadReceiverBuffer(i + 1);
    if (port == kComBases[i] + kModemStatus) return ReadModemStatus(i + 1);
  }
  return 0xFF;
}
