// Host files opened for reading, the way the program's readers use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DosFile {
  int fd = -1;
  std::string dosPath;   // as opened, for the reason of a failure
  std::string hostPath;  // what it stood for
};

// Opens `dosPath` for reading only, taking no locks and never waiting.
// Returns 0 or the DOS error number (5 for anything but a regular file: a
// folder, FIFO, device or socket).
// Every failure here and below is noted with its reason (LastDosFailure).
int OpenDosFile(std::string_view dosPath, DosFile& file);

// Reads up to `size` bytes, going on after short reads until the end of the
// file. `got` tells how many came in; returns 0 or the DOS error number.
int ReadDosFile(DosFile& file, char* buffer, std::size_t size,
                std::size_t& got);

// The size of the open file in bytes; returns 0 or the DOS error number.
int MeasureDosFile(const DosFile& file, std::uint64_t& size);

// Closes the file; returns 0 or the DOS error number.
int CloseDosFile(DosFile& file);
