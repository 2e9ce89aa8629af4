// Whether a host file may be replaced by rename, and what its replacement
// keeps of it.
#pragma once

#include <string>
#include <string_view>

// "" when rename() can replace `target` (or nothing is there), else why
// not, as the line that refuses it says: a sticky folder whose file belongs
// to another user, an immutable or append-only file or folder.
std::string CheckReplaceable(std::string_view target);

// Gives the file open as `fd` the permission bits (never the set-user-ID,
// set-group-ID or sticky bit), owner and group of the file `target` leads
// to (following a link; the group alone where only that is allowed), or
// mode 0666 less the umask when there is none. What the process may not
// set is left as it was.
void KeepOwnerAndMode(int fd, std::string_view target);
