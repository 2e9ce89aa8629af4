// What a run as root may open or create: nothing that another user can
// change (the rule logrotate keeps), so that a root run from cron cannot be
// led by another user's folder or link onto a file of root's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// Where the last entry of a host path lies once the way to it is checked:
// its folder, held open, and its name there (links followed, so never a
// link), with what the check saw there. `folder` is -1 when nothing was
// checked.
struct CheckedWay {
  int folder = -1;
  std::string entry;
  std::string path;         // the entry's host path as walked, for reasons
  bool openToAll = false;   // its folder is sticky and writable by all
  bool kernelLink = false;  // a link of /proc to a pipe or socket, the
                            // entry opened through it
  bool found = false;       // the entry existed; then its file:
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // The folder that holds the path's last entry as written, held open, and
  // that entry: the link itself where one ends the path (what a rename
  // there replaces), else the same as `folder` and `entry`.
  int nameFolder = -1;
  std::string name;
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

// Opens the entry that `way` reached with `flags` (no O_CREAT), from the
// checked folder and never through a link, so that what opens is what was
// checked, and checks the opened file again: the one the check saw, or one
// that only root could have put there since.
// Returns the descriptor, or -1 with errno set: EACCES with `reason` saying
// why it was refused (`LINK belongs to USER` for a link made since, `PATH
// belongs to USER: run korva as that user`, `PATH was replaced while it was
// opened`), any other value as the system's open gave it. Without a checked
// way (a run as another user) opens `hostPath` as it is.
int OpenCheckedEntry(const CheckedWay& way, const std::string& hostPath,
                     int flags, std::string& reason);

// What the entry of `way` is now, not following a link (a run as root), or
// what `hostPath` leads to (any other run). Returns 0 or the errno value.
int LookAtEntry(const CheckedWay& way, const std::string& hostPath,
                struct stat& info);

// The same check for `fd`, opened from `way`'s folder as its entry: 0, or
// EACCES with `reason`; `fd` stays open.
int CheckOpenedEntry(const CheckedWay& way, int fd, std::string& reason);

// Closes the folder of `way`.
void CloseCheckedWay(CheckedWay& way);
