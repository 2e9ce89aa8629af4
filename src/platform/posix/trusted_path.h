// What a run as root may open or create: nothing that another user can
// change (the rule logrotate keeps), so that a root run from cron cannot be
// led by another user's folder or link onto a file of root's.
#pragma once

#include <string>
#include <string_view>

// Where the last entry of a host path lies once the way to it is checked:
// its folder, held open, and its name there (links followed, so never a
// link). `folder` is -1 when nothing was checked.
struct CheckedWay {
  int folder = -1;
  std::string entry;
};

// For a run as root, walks `hostPath` (a relative one from the current
// folder) from "/", one entry at a time without following a link it has
// not looked at, and checks that every folder on the way is owned by root
// and writable by no group but root's and by nobody else, its access list
// included (one writable by all passes with the sticky bit, and then the
// entry below it must be root's), and that no link on the way or at the
// end belongs to another user. Returns 0 with `way` set; EACCES with `reason`
// naming the folder or link and who can change it (`/srv/bbs is writable by
// bbs: run korva as that user`, `/srv/bbs/BULL belongs to bbs`); or the errno
// value that stopped the walk, with `reason` naming where (ENOENT for a folder
// on the way that is missing; a missing last entry is none). Any other run gets
// 0 and no check.
int CheckTrustedWay(std::string_view hostPath, CheckedWay& way,
                    std::string& reason);

// Closes the folder of `way`.
void CloseCheckedWay(CheckedWay& way);
