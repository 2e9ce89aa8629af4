// A folder watched for files that others create in it (inotify), and the
// removal of such a file only while it is still the one that was seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WatchedFolder {
  std::string path;
  int folderFd = -1;  // the folder itself, opened once
  int watchFd = -1;   // readable when names arrive
  // The folder's own watch, and its parent's, which tells when the folder's
  // name goes: a folder removed while it is open is not gone to its own
  // watch until it is closed.
  int folderWd = -1, parentWd = -1;
  // The folder opened, whatever its name: two names may be one folder.
  std::uint64_t device = 0, inode = 0;
};

// Which file a name stood for when it was looked at (never through a link).
struct EntryIdentity {
  std::uint64_t device = 0, inode = 0;
  bool regularFile = false;
};

// Opens `path` as a folder and watches it for names created or moved into
// it, for files closed after writing (a name comes again then), and for its
// own removal or move. Returns 0, or the errno (ENOTDIR when it is not a
// folder).
int WatchFolder(const std::string& path, WatchedFolder& folder);

// Appends the names that arrived since the last call; none when nothing is
// waiting. Sets `folderGone` when the folder itself was removed or moved,
// and `overflowed` when the kernel's queue overflowed and names were lost
// (the folder must be listed again). Returns 0 or the errno of the failed
// read.
int ReadArrivedNames(const WatchedFolder& folder,
                     std::vector<std::string>& names, bool& folderGone,
                     bool& overflowed);

// The names in the folder now.
std::vector<std::string> ListFolder(const WatchedFolder& folder);

// What `name` in the folder is, without following a link. Returns 0 or the
// errno (ENOENT when it is gone).
int IdentifyEntry(const WatchedFolder& folder, const std::string& name,
                  EntryIdentity& identity);

// Up to `limit` bytes from the start of `name` in the folder, while it is
// still the file `identity` says (a link there is never followed). Returns
// 0, or the errno (ESTALE when another file has the name now).
int ReadEntryStart(const WatchedFolder& folder, const std::string& name,
                   const EntryIdentity& identity, std::size_t limit,
                   std::string& bytes);

// Makes `name` in the folder, an empty file, or opens the file already
// there (never through a link), and tells which file it is. Returns 0 or
// the errno.
int CreateEntry(const WatchedFolder& folder, const std::string& name,
                EntryIdentity& identity);

enum class Removal { kRemoved, kGone, kReplaced, kFailed };

// Removes `name` from the folder when it is still the file `identity` says
// (a link there is never followed). kFailed leaves errno set.
Removal RemoveEntryIfSame(const WatchedFolder& folder, const std::string& name,
                          const EntryIdentity& identity);

// Why `name` could not be removed from the folder (`error`, from
// RemoveEntryIfSame): for a refusal, the folder's write right or, in a
// sticky folder, the owners, with the user, owner and mode; else the
// system's text.
std::string WhyNotRemoved(const WatchedFolder& folder, const std::string& name,
                          int error);

// Closes both descriptors.
void UnwatchFolder(WatchedFolder& folder);
