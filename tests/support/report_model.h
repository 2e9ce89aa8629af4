// What the scan and the selection should make of a user file: the record
// layout as the host documents it and plain row-by-row passes, sharing no
// code with the program's scan or selection. The end-to-end tests and the
// report fuzz target check the program against this one model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected_report.h"

struct ModelOptions {
  std::uint16_t topCount = 11;
  std::string excluded;  // access levels passed over
  bool periods = true;
  bool totals = true;
  bool door = false;
  std::string callerName;  // door mode
};

struct ModelEntry {
  std::string name;  // 16 characters, filled as the table holds it
  std::uint16_t calls = 0, uploadKb = 0, downloadKb = 0;
};

struct ModelScan {
  std::vector<ModelEntry> entries;  // [0] is the placeholder
  ReportTotals totals;
  std::uint16_t callerCalls = 0, callerUploadKb = 0, callerDownloadKb = 0;
};

// Record 1 is set aside; every later one (up to the 4096th) counts in the
// totals, gives the door caller's figures when its name is the caller's (the
// last such record wins) and is listed unless a flag or an excluded access
// level passes it over. A name is the field up to its first NUL, at most 16
// characters; a field with no NUL gives an empty name.
ModelScan ModelScanUsers(std::string_view userFile,
                         const ModelOptions& options);

// The rows of the columns: as many as `topCount`, at most one per listed
// user. For each row and column a pass finds the first entry with the
// largest figure left and sets it to 0; none above 0 gives the placeholder.
std::vector<ReportRow> ModelRows(const ModelScan& scan, std::uint16_t topCount);

// The report of a run with `options` on `userFile`.
ExpectedReport ModelReport(std::string_view userFile,
                           const ModelOptions& options,
                           const ReportColors& colors);
