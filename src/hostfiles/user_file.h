// Read access to the host's user file USER.CTL: fixed 176-byte records,
// read front to back in blocks of 100 while the host may be writing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "hostfiles/host_config.h"
#include "platform/dos/dos_file.h"

constexpr std::size_t kUserRecordSize = 176;
constexpr std::size_t kHeadFlagOffset = 0;
constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameFieldSize = 31;
constexpr std::size_t kCallsOffset = 66;
constexpr std::size_t kMidFlagOffset = 68;
constexpr std::size_t kRankFlagOffset = 113;
constexpr std::size_t kAccessLevelOffset = 134;
constexpr std::size_t kUploadKbOffset = 142;
constexpr std::size_t kFilesUploadedOffset = 144;
constexpr std::size_t kDownloadKbOffset = 146;
constexpr std::size_t kFilesDownloadedOffset = 148;

constexpr std::uint32_t kMaxUserRecords = 4096;
constexpr std::size_t kBlockRecords = 100;
constexpr std::size_t kBlockBytes = kBlockRecords * kUserRecordSize;

// The fields of one record that the program reads.
struct UserRecord {
  std::uint8_t headFlag = 0;
  char name[kNameFieldSize] = {};
  std::uint16_t calls = 0;
  std::uint8_t midFlag = 0;
  std::uint8_t rankFlag = 0;
  char accessLevel = 0;
  std::uint16_t uploadKb = 0;
  std::uint16_t filesUploaded = 0;
  std::uint16_t downloadKb = 0;
  std::uint16_t filesDownloaded = 0;
};

struct UserFile {
  DosFile file;
  std::uint32_t recordCount = 0;
  std::size_t slot = kBlockRecords;
  // The slots of the last block read. StartUserFile sets them to zeros; a
  // block read writes what it gets over them.
  unsigned char block[kBlockBytes] = {};
};

// Decodes the record at `bytes` (176 of them), little-endian.
UserRecord DecodeUserRecord(const unsigned char* bytes);

// <userFileDir or hostDir>\USER.CTL, cut to 79 characters.
PathText UserFilePath(const PathText& hostDir, const HostConfig& config);

// Opens <userFileDir or hostDir>\USER.CTL read-only, taking no locks, and
// counts its records. Ends the run on the error screen when the open fails
// or the file holds more than 4096 records.
void OpenUserFile(const PathText& hostDir, const HostConfig& config,
                  UserFile& users);

// Takes over the open `file` and reads its `recordCount` records from its
// current position, as OpenUserFile does once it has counted them. Slots
// that no read reaches hold zeros.
void StartUserFile(DosFile&& file, std::uint32_t recordCount, UserFile& users);

// The next record, from a block of 100 read when the last one is used up. A
// short or failed block read leaves the slots it did not reach as they were:
// zeros in the first block, the earlier block's records after it. Reads at
// most `recordCount` records.
UserRecord NextUserRecord(UserFile& users);

// Closes the file; a failure ends the run on the runtime error report.
void CloseUserFile(UserFile& users);
