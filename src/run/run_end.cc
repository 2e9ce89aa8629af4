#include "run/run_end.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/dos/standard_output.h"
#include "platform/posix/error_line.h"
#include "platform/process.h"

namespace {

// Built without the heap: the error may be that it is exhausted.
struct LineBuffer {
  char bytes[2048];
  std::size_t used = 0;
  void Append(std::string_view text) {
    std::size_t n = std::min(text.size(), sizeof bytes - used);
    std::memcpy(bytes + used, text.data(), n);
    used += n;
  }
};

// "runtime error N (MEANING) VERB WHAT (HOST PATH): REASON".
void WriteRuntimeErrorLine(const DosFailure& failure) {
  int code = failure.code;
  LineBuffer line;
  char number[12];
  std::size_t digits = 0;
  for (unsigned rest = static_cast<unsigned>(code); digits == 0 || rest != 0;
       rest /= 10) {
    number[sizeof number - 1 - digits++] = static_cast<char>('0' + rest % 10);
  }
  line.Append("runtime error ");
  line.Append({number + sizeof number - digits, digits});
  if (const char* meaning = DosErrorMeaning(code); *meaning != '\0') {
    line.Append(" (");
    line.Append(meaning);
    line.Append(")");
  }
  FailureNames none;  // empty strings take nothing from the heap
  const FailureNames& names = failure.names ? *failure.names : none;
  if (*failure.verb != '\0') {
    line.Append(" ");
    line.Append(failure.verb);
    line.Append(" ");
    line.Append(names.what);
  }
  if (!names.hostPath.empty()) {
    line.Append(" (");
    line.Append(names.hostPath);
    line.Append(")");
  }
  if (!names.reason.empty()) {
    line.Append(": ");
    line.Append(names.reason);
  } else if (code == 203) {
    // A failed allocation of the program's own has no system reason.
    line.Append(": out of memory");
  }
  WriteErrorLine({line.bytes, line.used});
}

}  // namespace

void EndRun(int status) {
  CheckIo(FlushStandardOutput(), kSiteFinalFlush);
  LeaveProcess(status);
}

void RuntimeError(const DosFailure& failure, std::uint32_t site) {
  int code = failure.code;
  // Once per process: see platform/process.h.
  static bool reporting = false;
  if (reporting) LeaveProcess(code);
  reporting = true;
  WriteRuntimeErrorLine(failure);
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

void HeapOverflow() {
  // No names: nothing taken from the heap.
  DosFailure failure;
  failure.code = 203;
  RuntimeError(failure, kSiteHeap);
}
