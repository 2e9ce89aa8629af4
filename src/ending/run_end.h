// The ways a run ends: normally, on the runtime error report, or on an
// unchecked failure of a file or output operation.
#pragma once

#include <cstdint>

#include "platform/dos/dos_error.h"

// Code locations printed in the runtime error report, one per checked
// operation, segment by subsystem.
enum IoSite : std::uint32_t {
  kSiteClearScreen = 0x0001'0010,
  kSiteErrorCursor = 0x0001'0020,
  kSiteFinalFlush = 0x0001'0030,
  kSiteInfoAnswer = 0x0001'0040,
  kSiteConfigRead = 0x0002'0010,
  kSiteConfigClose = 0x0002'0020,
  kSiteCallerRead = 0x0002'0030,
  kSiteCallerClose = 0x0002'0040,
  kSiteUserFileSize = 0x0002'0050,
  kSiteUserFileClose = 0x0002'0060,
  kSiteAnsiCreate = 0x0004'0010,
  kSitePlainCreate = 0x0004'0020,
  kSiteAnsiOpening = 0x0004'0030,
  kSitePlainOpening = 0x0004'0040,
  kSiteLineOutput = 0x0004'0050,
  kSiteLineAnsi = 0x0004'0060,
  kSiteLinePlain = 0x0004'0070,
  kSiteAnsiClose = 0x0004'0080,
  kSitePlainClose = 0x0004'0090,
  kSiteReplace = 0x0004'00A0,
  kSiteAbortMark = 0x0005'0010,
  // Any allocation of the program's own that fails.
  kSiteHeap = 0x0001'00F0,
};

// Flushes standard output (a failure there is a runtime error) and ends the
// process with `status`.
[[noreturn]] void EndRun(int status);

// Writes one line on standard error saying what failed, where and why (from
// `failure`), then "Runtime error NNN at SSSS:OOOO." and CR LF to standard
// output, and ends the process with the failure's code as its status.
[[noreturn]] void RuntimeError(const DosFailure& failure, std::uint32_t site);

// Ends the run on the runtime error report when `failure` has a code.
inline void CheckIo(const DosFailure& failure, std::uint32_t site) {
  if (failure.code != 0) RuntimeError(failure, site);
}

// Ends the run on runtime error 203 (heap overflow). Installed as the
// new-handler, so that an allocation that fails never returns or throws.
[[noreturn]] void HeapOverflow();
