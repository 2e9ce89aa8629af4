// Who refused the run access to a file: the folder or file in the way, the
// run's user, and that object's owner and mode.
#pragma once

#include <string>

enum class Access { kRead, kWrite, kCreate };

// Why the run's effective user may not have `access` to `path` (kCreate: make
// a new file beside it), naming the first object that refuses it by its
// permission bits: "folder F is not searchable by U (owner O, mode 0750)",
// "folder F is not writable by U (owner O, mode 0755)", "P belongs to O and
// is read-only to U (mode 0644)", "P is read-only (owner U, mode 0444)", or
// the same with "not readable". "" when the bits refuse nothing (an ACL, a
// read-only file system, an immutable file).
std::string WhoRefused(const std::string& path, Access access);

// The reason for `err` (an errno value) met on `path`: WhoRefused for
// EACCES and EPERM where it names the object, else the system's text.
std::string WhyFailed(int err, const std::string& path, Access access);

// The name of user `uid`, or "uid N" when it has none.
std::string UserName(unsigned uid);

// The permission bits of `mode` as four octal digits, "0755".
std::string ModeText(unsigned mode);
