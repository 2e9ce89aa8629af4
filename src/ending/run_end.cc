#include "ending/run_end.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/numbers.h"
#include "common/text.h"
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
  // A name with a blank at an end, or a tab, in double quotes.
  void AppendName(std::string_view name) {
    bool quoted = NeedsQuotes(name);
    if (quoted) Append("\"");
    Append(name);
    if (quoted) Append("\"");
  }
};

// "runtime error N (MEANING) VERB WHAT (HOST PATH): REASON".
void WriteRuntimeErrorLine(const DosFailure& failure) {
  int code = failure.code;
  LineBuffer line;
  line.Append("runtime error ");
  line.Append(NumberText(code));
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
    line.AppendName(names.what);
  }
  if (!names.hostPath.empty()) {
    line.Append(" (");
    line.AppendName(names.hostPath);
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
  // Nothing here takes from the heap, not even to name a failed write, so
  // the report of exhausted memory cannot fail into a second one.
  WriteRuntimeErrorLine(failure);
  // The error number in three digits, the site as segment:offset in hex.
  static constexpr char kHex[] = "0123456789ABCDEF";
  LineBuffer report;
  report.Append("Runtime error ");
  Text number = NumberText(code % 1000);
  report.Append(RepeatChar('0', 3 - static_cast<int>(number.size())));
  report.Append(number);
  report.Append(" at ");
  for (int shift = 28; shift >= 0; shift -= 4) {
    if (shift == 12) report.Append(":");
    report.Append({&kHex[(site >> shift) & 15], 1});
  }
  report.Append(".\r\n");
  // Whatever failed may fail again; the status still tells.
  WriteLastStandardOutput({report.bytes, report.used});
  LeaveProcess(code);
}

void HeapOverflow() {
  // No names: nothing taken from the heap.
  DosFailure failure;
  failure.code = 203;
  RuntimeError(failure, kSiteHeap);
}
