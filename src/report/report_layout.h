// The text of the Top User Report, built line by line in its ANSI form.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/host_config.h"
#include "ranking/user_table.h"
#include "report/report_writer.h"
#include "run/run_options.h"

// "│" + 25 or 24 times "─" per column, with `left`, `middle` and `right` as
// the corner and joint characters: 78 characters.
Text ColumnRule(char left, char middle, char right);

// A colour member as both forms of a line take it: its ANSI bytes and, for
// each count of characters the plain form still drops as the member starts
// (0 to 9), what the plain form keeps of it and how many it drops after.
struct LineColor {
  ColorText ansi;
  ColorText kept[10];
  std::uint8_t dropAfter[10] = {};
};

// The members a row is built from, prepared once per report, and a row of
// them with blank figures and names. When the data member leaves nothing
// to drop, each cell's text lands whole in both forms, at the same place on
// every row of 16-character names: such rows are the stencil with their
// cells written in.
struct RowColors {
  LineColor data;
  LineColor frame;
  ReportLine stencil{};
  bool stencilFits = false;
  std::uint8_t ansiCell[3] = {};
  std::uint8_t plainCell[3] = {};
};

void PrepareRowColors(const ColorSet& colors, RowColors& rowColors);

// One row of the three columns in both forms: figure, "k " or " ", name.
// Control characters of the names show as "?".
void BuildRow(const RowColors& colors, std::uint16_t uploadKb,
              const NameText& uploadName, std::uint16_t calls,
              const NameText& callsName, std::uint16_t downloadKb,
              const NameText& downloadName, ReportLine& line);

// The ANSI form of BuildRow's row, names cut to 16 characters.
Text RowText(const ColorSet& colors, std::uint16_t uploadKb,
             std::string_view uploadName, std::uint16_t calls,
             std::string_view callsName, std::uint16_t downloadKb,
             std::string_view downloadName);

// Kilobytes as megabytes with one decimal, truncated: 45678 gives "45.6".
Text MegabyteText(std::uint32_t kilobytes);

// Writes the whole report through WriteReportLine, selecting each row just
// before it is written. Uses up the table's figures; in door mode fills the
// caller's name to 16 characters.
void WriteReport(ReportChannels& channels, RunOptions& options,
                 const ColorSet& colors, CallerInfo& caller,
                 const Totals& totals, UserTable& table);
