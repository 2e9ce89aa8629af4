// The table of users who may stand in the report's columns, the run's
// totals, and the scan of the user file that fills both.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/host_config.h"
#include "hostfiles/user_file.h"
#include "options/run_options.h"

using NameText = BoundedText<kNameMax>;

struct UserEntry {
  NameText name;
  std::uint16_t calls = 0;
  std::uint16_t uploadKb = 0;
  std::uint16_t downloadKb = 0;
};

// Heap accounting of the host the table was sized for.
constexpr std::int32_t kReferenceTableBytes = 16384;
constexpr std::int32_t kEntryBytes = 23;

// Entry n is entries[n - 1]; entry 1 is the placeholder. CreateUserTable
// and ScanUsers fill the entries up to entryCount; nothing reads past it.
struct UserTable {
  std::int32_t heapSize = 0;  // KORVA_HEAP
  std::uint16_t entryCount = 1;
  std::int32_t heapUsed = 0;
  UserEntry entries[kMaxUserRecords] = {};
};

struct Totals {
  std::uint32_t users = 0;
  std::uint32_t calls = 0;
  std::uint32_t uploadKb = 0;
  std::uint32_t filesUploaded = 0;
  std::uint32_t downloadKb = 0;
  std::uint32_t filesDownloaded = 0;
};

// Free heap space as "Memory:" shows it.
std::int32_t FreeHeapBytes(const UserTable& table);

// Sets up the empty table with its placeholder in a heap of `heapSize`
// bytes. Ends the run on the error screen when the heap is too small.
void CreateUserTable(std::int32_t heapSize, UserTable& table);

// Sets record 1 aside, then adds every later record to `totals`, takes the
// door caller's figures and adds each qualifying user to `table`, keeping
// the status display on the local screen.
void ScanUsers(UserFile& users, const RunOptions& options,
               const HostConfig& config, CallerInfo& caller, UserTable& table,
               Totals& totals);
