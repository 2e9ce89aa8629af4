// DOS error numbers for failed host calls, and why they failed.
#pragma once

#include <memory>
#include <string>

enum class IoKind { kOpen, kRead, kWrite, kOther };

// The DOS error number for `err` (an errno value) met by an operation of
// `kind`. ENOENT gives 2; a missing folder is told by the path lookup.
int DosErrorOf(int err, IoKind kind);

// Why a file or output operation failed, handed up with its DOS error
// number by the call that failed and filled in where that is known: the
// path lookup knows the drive setting and the host path, the file calls the
// system's reason. A code of 0 is success, and then the rest is empty.
// The names a failure tells, allocated only once something has failed.
struct FailureNames {
  std::string what;      // the DOS path, or "standard output"
  std::string hostPath;  // what the DOS path stood for; empty when none
  std::string reason;    // the system's text for errno, or KORVA's own
};

struct DosFailure {
  int code = 0;           // the DOS error number
  const char* verb = "";  // opening, reading, creating, writing, closing...
  // Null on success, so that the record every write returns costs a
  // pointer; null too for a failure with nothing to name (out of memory).
  std::unique_ptr<FailureNames> names;
};

// A failure of `code` naming `what`, `hostPath` and `reason`.
DosFailure NamedFailure(int code, const char* verb, std::string what,
                        std::string hostPath, std::string reason);

// A failure of `code` with the system's text for `err` as the reason.
DosFailure SystemFailure(int code, const char* verb, std::string what,
                         std::string hostPath, int err);

// What the DOS path of `failure` stood for and why it failed ("C:\GT.CNF is
// /srv/bbs/GT.CNF: No such file or directory"), or the reason alone where
// there is no host path.
std::string FailureDetail(const DosFailure& failure);

// What a runtime error number means ("file not found" for 2, "heap
// overflow" for 203); "" for a number without a meaning of its own.
const char* DosErrorMeaning(int code);
