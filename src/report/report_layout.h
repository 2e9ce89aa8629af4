// The text of the Top User Report, built line by line in its ANSI form.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/host_config.h"
#include "options/run_options.h"
#include "ranking/user_table.h"
#include "report/report_writer.h"

// "│" + 25 or 24 times "─" per column, with `left`, `middle` and `right` as
// the corner and joint characters: 78 characters.
Text ColumnRule(char left, char middle, char right);

// Kilobytes as megabytes with one decimal, truncated: 45678 gives "45.6".
Text MegabyteText(std::uint32_t kilobytes);

// Writes the whole report through WriteReportLine, selecting each row just
// before it is written. Uses up the table's figures; in door mode fills the
// caller's name to 16 characters.
void WriteReport(ReportChannels& channels, RunOptions& options,
                 const ColorSet& colors, CallerInfo& caller,
                 const Totals& totals, UserTable& table);
