// What korva-bridge checks of its node before it serves anyone: a wrong
// folder or setting would otherwise show only when a caller asks for the
// door, or serve the caller from another folder's files.
#pragma once

#include <string>
#include <vector>

// Why `nodeDir` cannot be the node's folder (missing, not a folder, not
// writable: KORVA.REQ is removed there); "" when it can.
std::string NodeFolderProblem(const std::string& nodeDir);

// Why a KORVA_DRIVE_X setting of `environment` ("NAME=value" entries)
// cannot be used: a folder that is relative or starts with "~"; "" when
// none is.
std::string DriveSettingProblem(const std::vector<std::string>& environment);

// Why `gtPath` does not name `nodeDir` as korva would find it: its drive's
// KORVA_DRIVE_X in `environment` (upper case first, as korva) and each
// name matched as it is or else ignoring case; a path with no drive letter
// is a host path. "" when both are the same folder.
std::string GtPathProblem(const std::string& gtPath, const std::string& nodeDir,
                          const std::vector<std::string>& environment);
