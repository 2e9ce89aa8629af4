/*
 * Sets up the ranking table and fills it in one pass over the user file, charging each entry to a
 * simulated heap whose size is a setting. CreateUserTable must run first, since ScanUsers appends
 * behind the placeholder it stores. Every record after the first counts in the totals, but only
 * those PassedOver lets through become entries. Progress goes to the screen as the scan runs.
 */
#include "ranking/user_table.h"

#include "common/numbers.h"
#include "console/fatal_error.h"
#include "console/remote_abort.h"
#include "console/screen_writer.h"

namespace {

constexpr std::uint8_t kLabelAttribute = kGreyAttribute;
constexpr std::uint8_t kFigureAttribute = kWhiteAttribute;
constexpr unsigned char kPlaceholderLine = 196;

// The status display: "Record:" and "Memory:" on row 2 with their figures
// after them, shown every kStatusEvery records, "Passed:" on row 3, and the
// passed-over users' names on the kPassRows rows from kFirstPassRow on, the
// first at the top, round and round.
constexpr std::uint8_t kRecordRow = 2;
constexpr std::uint8_t kRecordLabelColumn = 0;
// Columns 8 to 13 lie free before "Memory:" at 14, room for six digits.
constexpr std::uint8_t kRecordColumn = 8;
constexpr std::uint8_t kMemoryLabelColumn = 14;
constexpr std::uint8_t kMemoryColumn = 22;
constexpr std::uint8_t kPassedRow = 3;
constexpr std::uint8_t kPassedColumn = 8;
constexpr std::uint32_t kStatusEvery = 100;
constexpr int kFirstPassRow = 5;
constexpr int kPassRows = 16;

// True when a flag rules the user out or the access level occurs in the excluded levels; an empty
// list excludes no level.
bool PassedOver(const UserRecord& record, const RunOptions& options) {
  if (record.headFlag != 0 || record.midFlag != 0 || record.rankFlag == 0) {
    return true;
  }
  return options.excludedLevels.view().find(record.accessLevel) !=
         std::string_view::npos;
}

}  // namespace

std::int32_t FreeHeapBytes(const UserTable& table) {
  return table.heapSize - table.heapUsed;
}

void CreateUserTable(std::int32_t heapSize, UserTable& table) {
  table.heapSize = heapSize;
  table.heapUsed = 0;
  // The least heap that passes is 16384 + 23 = 16407 bytes. heapUsed must be 0 by now, as
  // FreeHeapBytes subtracts it.
  if (FreeHeapBytes(table) < kReferenceTableBytes + kEntryBytes) {
    FatalError("ERROR: not enough memory to initialize user table");
  }
  table.heapUsed = kReferenceTableBytes + kEntryBytes;
  table.entryCount = 1;
  table.entries[0] = UserEntry{};
  table.entries[0].name = RepeatChar(static_cast<char>(kPlaceholderLine), 16);
}

void ScanUsers(UserFile& users, const RunOptions& options,
               const HostConfig& config, CallerInfo& caller, UserTable& table,
               Totals& totals) {
  // Moves the file past record 1, so the loop's reads start at record 2 and its turn 100 is record
  // 101.
  if (users.recordCount >= 1) NextUserRecord(users);
  ScreenWrite(kRecordLabelColumn, kRecordRow, kLabelAttribute, "Record:");
  ScreenWrite(kMemoryLabelColumn, kRecordRow, kLabelAttribute, "Memory:");
  ScreenWrite(kRecordLabelColumn, kPassedRow, kLabelAttribute, "Passed:");
  bool door = options.mode == RunMode::kDoor;
  std::uint16_t passedCount = 0;
  // The last of the pass rows, so that the first name goes to the first.
  int passLine = kPassRows - 1;
  for (std::uint32_t turn = 1; turn < users.recordCount; ++turn) {
    if (door) CheckRemoteAbort(config.comPort);
    UserRecord record = NextUserRecord(users);
    totals.users += 1;
    totals.calls += record.calls;
    totals.uploadKb += record.uploadKb;
    totals.filesUploaded += record.filesUploaded;
    totals.downloadKb += record.downloadKb;
    totals.filesDownloaded += record.filesDownloaded;
    if (turn % kStatusEvery == 0) {
      ScreenWrite(kRecordColumn, kRecordRow, kFigureAttribute,
                  NumberText(static_cast<std::int32_t>(turn)));
      ScreenWrite(kMemoryColumn, kRecordRow, kFigureAttribute,
                  NumberText(FreeHeapBytes(table)));
    }
    std::string_view field(record.name, kNameFieldSize);
    // Meant: a field with no NUL gives an empty name, not 31 characters.
    NameText shortName(field.substr(
        0, field.find('\0') == std::string_view::npos ? 0 : field.find('\0')));
    // Compared before the name is padded and before the user can be passed over, so an excluded
    // caller still gets figures. If several records match, the last one's stay.
    if (door && shortName == caller.name) {
      caller.calls = record.calls;
      caller.uploadKb = record.uploadKb;
      caller.downloadKb = record.downloadKb;
    }
    if (PassedOver(record, options)) {
      ++passedCount;
      // Runs 0 to 15 and wraps: the 16th name lands on row 20, the 17th on row 5 again.
      passLine = passLine == kPassRows - 1 ? 0 : passLine + 1;
      ScreenWrite(kPassedColumn, kPassedRow, kFigureAttribute,
                  NumberText(passedCount));
      Text line("passing...  ");
      line.Append(field);
      ScreenWrite(0, static_cast<std::uint8_t>(kFirstPassRow + passLine),
                  kFigureAttribute, line);
      continue;
    }
    if (FreeHeapBytes(table) < kEntryBytes) {
      FatalError("ERROR: not enough memory to add to user table");
    }
    table.heapUsed += kEntryBytes;
    // With only the placeholder present, entryCount is 1, so the first user takes entries[1],
    // which is entry 2.
    UserEntry& entry = table.entries[table.entryCount++];
    entry.name = shortName;
    // BuildRow takes its quick stencil path only when all three names are full length.
    while (entry.name.size() < kNameMax) {
      entry.name.Append(options.padWithPeriods ? '.' : ' ');
    }
    entry.calls = record.calls;
    entry.uploadKb = record.uploadKb;
    entry.downloadKb = record.downloadKb;
  }
}
