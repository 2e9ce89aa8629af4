// Host files opened for reading, the way the program's readers use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"

// One open host file. A descriptor has one owner: the record moves (the
// moved-from one is left closed) and is never copied.
struct DosFile {
  int fd = -1;
  std::string dosPath;   // as opened, for the reason of a failure
  std::string hostPath;  // what it stood for

  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
};

// Each call returns its failure with the DOS error number and the reason;
// the code is 0 on success.

// Opens `dosPath` for reading only, taking no locks and never waiting. The
// file is looked at first (following a link): anything but a regular file
// (a folder, FIFO, device or socket) is 5 and is never opened.
DosFailure OpenDosFile(std::string_view dosPath, DosFile& file);

// Reads up to `size` bytes, going on after short reads until the end of the
// file. `got` tells how many came in.
DosFailure ReadDosFile(DosFile& file, char* buffer, std::size_t size,
                       std::size_t& got);

// The size of the open file in bytes.
DosFailure MeasureDosFile(const DosFile& file, std::uint64_t& size);

// Closes the file.
DosFailure CloseDosFile(DosFile& file);
