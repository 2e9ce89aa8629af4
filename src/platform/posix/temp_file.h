// Temporary files made beside the host file they will replace, and moved
// over it once complete. They are registered in fixed slots, the registry
// the signal handlers read, so that a handler can move them into place or
// discard them.
#pragma once

#include <string_view>

#include "platform/posix/trusted_path.h"

struct TempFile {
  int fd = -1;
  int slot = -1;  // its entry in the registry; -1 when none
};

// Creates an empty temporary file of mode 0600 in the folder of host path
// `target`, open for writing: with a checked `way` to the target (a run as
// root), in the folder the check held, where every later rename and
// removal of the file is made too. Returns 0 or the errno value;
// ENAMETOOLONG when the name (with room for a suffix of 4 bytes) does not
// fit a slot, EMFILE when every slot is taken. Nothing is opened that could
// block (O_EXCL).
int CreateTempFile(std::string_view target, const CheckedWay& way,
                   TempFile& file);

// The registered file's host path and its target's, for messages; "" when
// none.
const char* TempFileName(const TempFile& file);
const char* TempFileTarget(const TempFile& file);

// The folder the file and its target lie in (AT_FDCWD where none was
// checked) and their names there, for the *at calls.
int TempFileFolder(const TempFile& file);
const char* TempFileEntry(const TempFile& file);
const char* TempFileTargetEntry(const TempFile& file);

// Starts writing the file's bytes to disk without waiting for them, so that
// files started one after the other share the wait of CloseTempFile (on
// ext4, one journal commit for all). Best effort: CloseTempFile reports
// what fails.
void StartFlushingTempFile(const TempFile& file);

// Flushes the file to disk and closes it; the name stays registered. Returns
// 0 or the errno value.
int CloseTempFile(TempFile& file);

// Renames the closed (or, from a signal handler, open) file over its target
// and takes it out of the registry; its descriptor stays open. Returns 0 or
// the errno value, the file then still registered. Async-signal-safe.
int MoveTempFileIntoPlace(TempFile& file);

// Takes the file out of the registry without removing it: its name has
// moved, or now holds a file that is not the run's to remove.
// Async-signal-safe.
void ForgetTempFile(TempFile& file);

// Removes `file` if it is still registered and closes its descriptor.
// Async-signal-safe; a file that cannot be removed gets the line of a
// leftover on standard error (without waiting).
void DiscardTempFile(TempFile& file);

// Removes every temporary file still registered (open descriptors stay
// open), naming on standard error each one that cannot be removed. Move
// into place first what should land. Async-signal-safe.
void DiscardTempFiles();
