// Turns DOS path texts into host paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/posix/settings.h"

// Takes the drive folders from `settings` for every later lookup.
void StartDrives(const Settings& settings);

// Maps `dosPath`, up to its first NUL, to a host path: "X:" through
// its drive folder, "\" to "/", and each component that does not exist exactly
// matched case-insensitively (all upper case first, then all lower case, then
// the first in byte order). On a drive, "." and ".." are resolved in the text
// first, as DOS does, and names are DOS names: trailing blanks are dropped, a
// folder not found as written is looked for cut to 8.3 ("BULLETINS" as
// "BULLETIN"), and the file created is named in 8.3 always; elsewhere names
// and dots are left to the host. The failure's code is 0, or 3 for an unmapped
// drive, a ".." above the drive's root, a missing folder on the way or a name
// DOS does not allow (a second dot, a character such as "*"), 5 when the file
// to create is named after a DOS device (CON, NUL, ...), or 2 when only the
// last component is missing and `forCreate` is false. When creating, a missing
// last component is kept as given (or in 8.3 on a drive).
DosFailure HostPathOf(std::string_view dosPath, bool forCreate,
                      std::string& hostPath);
