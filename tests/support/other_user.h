// Steps and runs done as another local user (a BBS account reachable by
// callers, uid 65534 here), from a test that runs as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

#include "support/korva_process.h"

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Runs the program from a child switched to `uid`, `gid` and `groups`, as a
// BBS's own account would start it. The status is -1 when the child could
// not switch or start it.
KorvaRun RunKorvaAs(const KorvaCall& call, uid_t uid, gid_t gid,
                    const std::vector<gid_t>& groups);

// Does `steps` in a child switched to `uid` and `gid` (no further groups);
// true when it could switch and `steps` returned true.
bool DoAsUser(uid_t uid, gid_t gid, const std::function<bool()>& steps);
