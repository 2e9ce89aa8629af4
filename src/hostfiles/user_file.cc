/*
 * Reads USER.CTL as a run of fixed-size records. OpenUserFile finds and measures the file and
 * hands it to StartUserFile, after which each NextUserRecord decodes one slot of the block in
 * UserFile, refilling the block when its slots are used up. The record count is taken once, at
 * opening; NextUserRecord does not compare with it, so the caller must stop after that many calls.
 */
#include "hostfiles/user_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/numbers.h"
#include "console/fatal_error.h"
#include "ending/run_end.h"
#include "platform/dos/dos_error.h"
#include "platform/posix/error_line.h"

namespace {

// Low byte first: the bytes 2C 01 (hex) give 0x2C + 0x100 = 300.
std::uint16_t Word(const unsigned char* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void ReadBlock(UserFile& users) {
  std::size_t got = 0;
  // The outcome is not looked at: a short block keeps the old slots.
  ReadDosFile(users.file, reinterpret_cast<char*>(users.block), kBlockBytes,
              got);
}

}  // namespace

UserRecord DecodeUserRecord(const unsigned char* bytes) {
  UserRecord record;
  record.headFlag = bytes[kHeadFlagOffset];
  // Copies the raw 31 bytes and adds no terminator, so the name must not be treated as a C string.
  std::memcpy(record.name, bytes + kNameOffset, kNameFieldSize);
  record.calls = Word(bytes, kCallsOffset);
  record.midFlag = bytes[kMidFlagOffset];
  record.rankFlag = bytes[kRankFlagOffset];
  record.accessLevel = static_cast<char>(bytes[kAccessLevelOffset]);
  record.uploadKb = Word(bytes, kUploadKbOffset);
  record.filesUploaded = Word(bytes, kFilesUploadedOffset);
  record.downloadKb = Word(bytes, kDownloadKbOffset);
  record.filesDownloaded = Word(bytes, kFilesDownloadedOffset);
  return record;
}

[[gnu::cold]] PathText UserFilePath(const PathText& hostDir,
                                    const HostConfig& config) {
  Text joined(config.userFileDir.empty() ? PathText(hostDir)
                                         : config.userFileDir);
  joined.Append("\\USER.CTL");
  return PathText(joined);
}

[[gnu::cold]] void OpenUserFile(const PathText& hostDir,
                                const HostConfig& config, UserFile& users) {
  PathText path = UserFilePath(hostDir, config);
  // The sharing retry setting has no POSIX counterpart and cannot fail.
  DosFile file;
  if (DosFailure failure = OpenDosFile(path, file); failure.code != 0) {
    // Meant: only this message puts the number in brackets.
    std::string message = "error [";
    message.append(NumberText(failure.code).view());
    message += "] encountered upon opening ";
    message.append(path.view());
    std::string_view hint;
    // The hint speaks of a path GT.CNF gave, so it is left out when the path came from hostDir.
    if (!config.userFileDir.empty()) hint = HostPathHint(path);
    FatalError(message, FailureDetail(failure), hint);
  }
  std::uint64_t size = 0;
  CheckIo(MeasureDosFile(file, size), kSiteUserFileSize);
  // Read as the rules say all the same, but the wrong file is the likely
  // cause.
  if (size % kUserRecordSize != 0 || size == 0) {
    std::string note = ShownName(path.view());
    note += " (" + ShownName(file.hostPath) + ") is ";
    if (size == 0) {
      note += "empty; the report lists no users";
    } else {
      // 1000 bytes, for example, make 5 records (880 bytes) and a rest of 120.
      note += std::to_string(size) + " bytes, not a whole number of " +
              std::to_string(kUserRecordSize) + "-byte records; its last " +
              std::to_string(size % kUserRecordSize) + " bytes are passed over";
    }
    WriteErrorLine(note);
  }
  // Whole records are compared, so 720896 bytes (4096 * 176) and up to 175 more still pass.
  // Testing before the cast below keeps a huge size from wrapping into range.
  if (size / kUserRecordSize > kMaxUserRecords) {
    std::string message = "too many records in the user.ctl file [maximum of ";
    message.append(NumberText(kMaxUserRecords).view());
    message += "]";
    FatalError(message);
  }
  StartUserFile(std::move(file),
                static_cast<std::uint32_t>(size / kUserRecordSize), users);
}

[[gnu::cold]] void StartUserFile(DosFile&& file, std::uint32_t recordCount,
                                 UserFile& users) {
  users.file = std::move(file);
  users.recordCount = recordCount;
  // Marks the block as used up, so the first NextUserRecord steps to 101 and reads.
  users.slot = kBlockRecords;
  std::memset(users.block, 0, sizeof users.block);
}

UserRecord NextUserRecord(UserFile& users) {
  if (++users.slot > kBlockRecords) {
    ReadBlock(users);
    users.slot = 1;
  }
  // `slot` runs from 1 to 100 here: slot 1 is at byte 0, slot 100 at 99 * 176 = 17424.
  return DecodeUserRecord(users.block + (users.slot - 1) * kUserRecordSize);
}

[[gnu::cold]] void CloseUserFile(UserFile& users) {
  CheckIo(CloseDosFile(users.file), kSiteUserFileClose);
}
