// Host files held in memory, for the readers' tests and fuzz targets: the
// readers see an ordinary open file, read through the same calls as USER.CTL
// or GT.CNF on disk.
#pragma once

#include <string_view>

#include "platform/dos/dos_file.h"

// A file open for reading that holds `bytes`, positioned at its start (a
// memfd, so nothing reaches the disk). The caller closes it with
// CloseDosFile. Throws std::runtime_error when it cannot be made.
DosFile MemoryDosFile(std::string_view bytes);
