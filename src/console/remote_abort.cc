#include "console/remote_abort.h"

#include "ending/run_end.h"
#include "platform/dos/standard_output.h"
#include "platform/pc/ports.h"

namespace {

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlK = 11;

}  // namespace

void CheckRemoteAbort(std::uint8_t comPort) {
  // Keeps comPort - 1 inside the table of port bases.
  if (comPort == 0 || comPort > kComPorts) return;
  std::uint16_t base = kComBases[comPort - 1];
  if ((ReadPortByte(base + kModemStatus) & kCarrierDetect) == 0) return;
  if (ReadPortByte(base + kReceiverBuffer) != kCtrlC &&
      ReadPortByte(base + kReceiverBuffer) != kCtrlK) {
    return;
  }
  CheckIo(WriteStandardOutput("^K\r\n"), kSiteAbortMark);
  EndRun(0);
}
