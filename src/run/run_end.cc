#include "run/run_end.h"

#include "platform/process.h"
#include "platform/standard_output.h"

void EndRun(int status) {
  CheckIo(FlushStandardOutput(), kSiteFinalFlush);
  LeaveProcess(status);
}

void RuntimeError(int code, std::uint32_t site) {
  static bool reporting = false;
  if (reporting) LeaveProcess(code);
  reporting = true;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char report[] = "Runtime error 000 at 0000:0000.\r\n";
  int number = code % 1000;
  report[14] = static_cast<char>('0' + number / 100);
  report[15] = static_cast<char>('0' + number / 10 % 10);
  report[16] = static_cast<char>('0' + number % 10);
  for (int i = 0; i < 4; ++i) {
    report[21 + i] = kHex[(site >> (28 - 4 * i)) & 15];
    report[26 + i] = kHex[(site >> (12 - 4 * i)) & 15];
  }
  // Whatever failed may fail again; the status still tells.
  FlushStandardOutput();
  WriteStandardOutput(report);
  FlushStandardOutput();
  LeaveProcess(code);
}

void HeapOverflow() { RuntimeError(203, kSiteHeap); }
