// Temporary files made beside the host file they will replace, and moved
// over it once complete. They are registered in fixed slots, so that a
// signal handler can move them into place or discard them.
#pragma once

#include <string>
#include <string_view>

struct TempFile {
  int fd = -1;
  int slot = -1;  // its entry in the registry; -1 when none
};

// Creates an empty temporary file in the folder of host path `target`, open
// for writing. It gets the permission bits, owner and group of the file
// `target` leads to (following a link; the group alone where only that is
// allowed), or mode 0666 less the umask when there is none. Returns 0 or the
// errno value; ENAMETOOLONG when the name does not fit a slot, EMFILE when
// every slot is taken. Nothing is opened that could block (O_EXCL).
int CreateTempFile(std::string_view target, TempFile& file);

// 0 when rename() can replace `target` (or nothing is there), else EPERM: a
// sticky folder whose file belongs to another user, an immutable or
// append-only file or folder.
int CheckReplaceable(std::string_view target);

// The temporary file's host path, or "" when there is none.
const char* TempFilePath(const TempFile& file);

// Flushes the file to disk and closes it; the name stays registered. Returns
// 0 or the errno value.
int CloseTempFile(TempFile& file);

// Renames the closed (or, from a signal handler, open) file over its target
// and takes it out of the registry; its descriptor stays open. Returns 0 or
// the errno value, the file then still registered. Async-signal-safe.
int MoveTempFileIntoPlace(TempFile& file);

struct PairOutcome {
  int error = 0;        // errno value of the step that failed
  bool second = false;  // the failed step was the second file's
  // Where the first target's earlier file stays when it could not be put
  // back after a failure; "" otherwise.
  std::string keptAs;
};

// Moves two closed temporary files over their targets, whole or not at all:
// after a failure both targets lead to their earlier files (or to none), and
// the two temporary files stay registered. Returns 0 or the errno value.
int MoveTempFilePairIntoPlace(TempFile& first, TempFile& second,
                              PairOutcome& outcome);

// Removes `file` if it is still registered and closes its descriptor.
void DiscardTempFile(TempFile& file);

// Removes every temporary file still registered (open descriptors stay
// open). Move into place first what should land. Async-signal-safe.
void DiscardTempFiles();
