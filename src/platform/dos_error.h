// DOS error numbers for failed host calls.
#pragma once

enum class IoKind { kOpen, kRead, kWrite, kOther };

// The DOS error number for `err` (an errno value) met by an operation of
// `kind`. ENOENT gives 2; a missing folder is told by the path lookup.
int DosErrorOf(int err, IoKind kind);
