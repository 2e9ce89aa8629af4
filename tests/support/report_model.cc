/*
 * Works out the report that a user file should give. One scan turns the records into entries,
 * totals and the caller's figures; the rows are then drawn from a copy of the entries, each pick
 * zeroing the figure it used. The three figures of an entry are used up separately, so one row can
 * name three different users.
 */
#include "support/report_model.h"

#include <algorithm>

namespace {

// The record layout as the host documents it.
constexpr std::size_t kRecord = 176;
constexpr std::size_t kMaxRecords = 4096;
constexpr std::size_t kShownName = 16;

// Low byte first: bytes 34 12 (hex) give 0x1234. The unsigned casts keep a byte of 0x80 or more
// from spreading its sign over the other half.
std::uint16_t WordAt(std::string_view record, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(record[at]) |
                                    static_cast<unsigned char>(record[at + 1])
                                        << 8);
}

// One column of the next row, using up the figure it picks.
ReportCell PickColumn(std::vector<ModelEntry>& entries,
                      std::uint16_t ModelEntry::*figure) {
  // The strict comparison lets the earliest of equal figures win, and leaves entry 0, the
  // placeholder, when all are 0. Figures 0, 5, 9, 9 are picked at index 2, 3, 1, then 0.
  std::size_t picked = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].*figure > entries[picked].*figure) picked = i;
  }
  ReportCell cell{entries[picked].*figure, entries[picked].name};
  entries[picked].*figure = 0;
  return cell;
}

}  // namespace

ModelScan ModelScanUsers(std::string_view userFile,
                         const ModelOptions& options) {
  ModelScan scan;
  scan.entries.push_back({PlaceholderName(), 0, 0, 0});
  // The division drops a partial record at the end: 400 bytes count as 2 records.
  std::size_t count = std::min(userFile.size() / kRecord, kMaxRecords);
  for (std::size_t k = 2; k <= count; ++k) {
    std::string_view record = userFile.substr((k - 1) * kRecord, kRecord);
    scan.totals.users += 1;
    scan.totals.calls += WordAt(record, 66);
    scan.totals.uploadKb += WordAt(record, 142);
    scan.totals.filesUploaded += WordAt(record, 144);
    scan.totals.downloadKb += WordAt(record, 146);
    scan.totals.filesDownloaded += WordAt(record, 148);
    std::string_view field = record.substr(1, 31);
    std::size_t nul = field.find('\0');
    std::string name(nul == std::string_view::npos
                         ? std::string_view()
                         : field.substr(0, std::min(nul, kShownName)));
    // Compared before the name is filled and before the skip below, so a caller who is not listed
    // still gets figures.
    if (options.door && name == options.callerName) {
      scan.callerCalls = WordAt(record, 66);
      scan.callerUploadKb = WordAt(record, 142);
      scan.callerDownloadKb = WordAt(record, 146);
    }
    // The flag at 113 works the other way round from those at 0 and 68: zero passes the user over.
    bool passed = record[0] != 0 || record[68] != 0 || record[113] == 0 ||
                  options.excluded.find(record[134]) != std::string::npos;
    if (passed) continue;
    scan.entries.push_back({FilledName(name, options.periods),
                            WordAt(record, 66), WordAt(record, 142),
                            WordAt(record, 146)});
  }
  return scan;
}

std::vector<ReportRow> ModelRows(const ModelScan& scan,
                                 std::uint16_t topCount) {
  std::vector<ModelEntry> left = scan.entries;
  // The placeholder is not counted: 3 listed users with a topCount of 11 give 3 rows. The scan's
  // first push keeps this subtraction from wrapping.
  std::size_t rowCount = std::min<std::size_t>(topCount, left.size() - 1);
  std::vector<ReportRow> rows;
  for (std::size_t r = 0; r < rowCount; ++r) {
    ReportRow row;
    row.uploads = PickColumn(left, &ModelEntry::uploadKb);
    row.calls = PickColumn(left, &ModelEntry::calls);
    row.downloads = PickColumn(left, &ModelEntry::downloadKb);
    rows.push_back(row);
  }
  return rows;
}

ExpectedReport ModelReport(std::string_view userFile,
                           const ModelOptions& options,
                           const ReportColors& colors) {
  ModelScan scan = ModelScanUsers(userFile, options);
  ExpectedReport report;
  report.colors = colors;
  report.rows = ModelRows(scan, options.topCount);
  if (options.door) {
    // When no record bears the caller's name, the row still carries that name, with figures of 0.
    report.caller =
        CallerRow(scan.callerUploadKb, scan.callerCalls, scan.callerDownloadKb,
                  FilledName(options.callerName, options.periods));
  }
  if (options.totals) report.totals = scan.totals;
  return report;
}
