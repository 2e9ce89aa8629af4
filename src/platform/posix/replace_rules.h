// Whether a host file may be replaced by rename, and what its replacement
// keeps of it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/posix/trusted_path.h"

// "" when rename() can replace `target` (or nothing is there), else why
// not, as the line that refuses it says: a sticky folder whose file belongs
// to another user, an immutable or append-only file or folder. With a
// checked `way` to it (a run as root), its folder and file are opened from
// there, and a file that is no longer what the check saw gives the check's
// reason.
std::string CheckReplaceable(std::string_view target, const CheckedWay& way);

// Gives the file open as `fd` the permission bits (never the set-user-ID,
// set-group-ID or sticky bit), owner and group of the file `target` leads
// to (following a link; the group alone where only that is allowed), or
// mode 0666 less the umask when there is none. What the process may not
// set is left as it was. With a checked `way` to it, the file the check
// reached is looked at, never a link put there since.
void KeepOwnerAndMode(int fd, std::string_view target, const CheckedWay& way);

// The same from what `earlier` says of the file replaced.
void KeepOwnerAndModeOf(int fd, const struct stat& earlier);
