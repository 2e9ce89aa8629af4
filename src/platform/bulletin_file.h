// Bulletin files that replace their earlier versions whole or not at all.
#pragma once

#include <string>
#include <string_view>

struct BulletinFile {
  int fd = -1;
  int slot = -1;       // its entry in the list of temporary files
  std::string target;  // host path the file replaces
  std::string buffer;  // bytes not yet handed to the system
};

// Creates a temporary file beside `dosPath`. Returns 0, 3 when the folder is
// missing, 5 when an existing bulletin allows no write or is a folder, or
// another DOS error number.
int CreateBulletinFile(std::string_view dosPath, BulletinFile& file);

// Buffers `bytes`, writing whole blocks; returns 0 or the DOS error number.
int WriteBulletinFile(BulletinFile& file, std::string_view bytes);

// Writes what is buffered, flushes it to disk and closes the file; returns 0
// or the DOS error number.
int FinishBulletinFile(BulletinFile& file);

// Moves both finished files over their targets, signals held off between the
// two; returns 0 or the DOS error number.
int ReplaceBulletins(BulletinFile& first, BulletinFile& second);

// Removes every temporary file not yet moved over its target. Safe to call
// from a signal handler.
void DiscardBulletinFiles();
