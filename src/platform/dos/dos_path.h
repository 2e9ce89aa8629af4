// Turns DOS path texts into host paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/posix/settings.h"
#include "platform/posix/trusted_path.h"

// Gives every later lookup the drive folders of `settings`, once at start;
// the record outlives the run.
void StartDrives(const Settings& settings);

// Maps `dosPath`, up to its first NUL, to a host path: "X:" through
// its drive folder, "\" to "/", and each component that does not exist exactly
// matched case-insensitively (all upper case first, then all lower case, then
// the first in byte order). On a drive, "." and ".." are resolved in the text
// first, as DOS does, and names are DOS names: trailing blanks are dropped and
// every component, folders and files alike, is asked for cut to 8.3
// ("BULLETINS" as "BULLETIN"), so that an entry under the long name is never
// used (DOS cannot see it; a failure's reason says that the host has it);
// elsewhere names and dots are left to the host. The failure's code is 0, or 3
// for an unmapped drive, a ".." above the drive's root, a missing folder on the
// way or a name DOS does not allow (a second dot, a character such as "*"), 5
// when the file to create is named after a DOS device (CON, NUL, EMMXXXX0,
// ...), or 2 when only the last component is missing and `forCreate` is false.
// When creating, a missing last component is kept as given (in 8.3 on a
// drive). For a run as
// root the way to the host path is checked as platform/posix/trusted_path.h
// says, before anything there is opened: 5 when another user could change a
// folder on it or owns a link on it or at its end, with that as the reason.
DosFailure HostPathOf(std::string_view dosPath, bool forCreate,
                      std::string& hostPath);

// HostPathOf for a file to create, handing over the checked way to it as
// LocateDosFile does.
DosFailure LocateNewDosFile(std::string_view dosPath, std::string& hostPath,
                            CheckedWay& way);

// HostPathOf for a file to open, handing over the checked way to it (a run
// as root; else left unset), so that the file is opened in the folder that
// was checked. The caller closes the way with CloseCheckedWay.
DosFailure LocateDosFile(std::string_view dosPath, std::string& hostPath,
                         CheckedWay& way);
