// Bulletin files that replace their earlier versions whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"
#include "platform/posix/temp_file.h"
#include "platform/posix/trusted_path.h"

struct BulletinFile {
  TempFile temp;        // the new bulletin until it is moved into place
  std::string dosPath;  // as the run built it, for messages
  std::string target;   // host path the file replaces
  std::string buffer;   // bytes not yet handed to the system
  CheckedWay way;       // for a run as root, from locating to creating
};

// The calls below that can fail return the failure with its DOS error number
// and reason; the code is 0 on success.

// Turns `dosPath` into the host path the bulletin will replace and checks
// that it can be replaced. The code is 3 when the folder is missing, 5 when
// an existing bulletin (the file a link leads to) allows no write or is a
// folder, or rename could not replace it (a sticky folder and another owner,
// an immutable file), or another DOS error number. Creates nothing.
DosFailure LocateBulletinFile(std::string_view dosPath, BulletinFile& file);

// True when two located bulletins stand for one file: the same host path,
// or, for an existing file, the same device and inode after following links.
bool SameBulletinFile(const BulletinFile& one, const BulletinFile& other);

// True when the located bulletin is the existing file that `dosPath` opens
// (same device and inode).
bool BulletinIsFile(const BulletinFile& file, std::string_view dosPath);

// Creates the temporary file beside a located bulletin.
DosFailure CreateBulletinFile(BulletinFile& file);

// Bytes gathered before a bulletin's block is handed to the system.
constexpr std::size_t kBulletinBlockSize = 32 * 1024;

// Writes what is buffered, then buffers `bytes` or, when they fill a block
// alone, writes them too.
DosFailure WriteBulletinBlock(BulletinFile& file, std::string_view bytes);

// Buffers `bytes`, writing whole blocks. Inline, as it runs for every line:
// a line that fits costs its copy alone.
inline DosFailure WriteBulletinFile(BulletinFile& file,
                                    std::string_view bytes) {
  if (file.buffer.size() + bytes.size() > kBulletinBlockSize) {
    return WriteBulletinBlock(file, bytes);
  }
  file.buffer.append(bytes);
  return {};
}

// Writes what is buffered and starts flushing the file to disk without
// waiting: files started before either is finished share one wait.
DosFailure FlushBulletinFile(BulletinFile& file);

// Writes what is still buffered, flushes it to disk and closes the file.
DosFailure FinishBulletinFile(BulletinFile& file);

// Moves both finished files over their targets, whole or not at all. What
// could not be put back or removed (the earlier first bulletin, or a new
// one where there was none) gets one line on standard error naming it and
// why, whether the replacement failed or not.
DosFailure ReplaceBulletins(BulletinFile& first, BulletinFile& second);
