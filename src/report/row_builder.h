// A report line in both its forms, and the report's rows built in both at
// once from colour members prepared once per report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/text.h"
#include "hostfiles/host_config.h"
#include "ranking/user_table.h"

// A colour sequence as the plain form drops it: ESC and the 9 characters
// after it, whatever they are.
constexpr std::size_t kColorSequenceSize = 10;

// A line built once in both its forms, each with room for CR LF after it:
// the ANSI form and the plain form, which is the ANSI form without its
// colour sequences.
struct ReportLine {
  std::size_t ansiSize = 0;
  std::size_t plainSize = 0;
  char ansi[kTextMax + 2];
  char plain[kTextMax + 2];
};

// `text` without its colour sequences, cut to 255 characters first.
Text StripColorSequences(std::string_view text);

// Both forms of `ansi`, a line of at most 255 characters.
void BuildLine(std::string_view ansi, ReportLine& line);

// The data and frame members of a report's rows, prepared once per report;
// what it holds is the row builder's own.
struct RowColors;
struct RowColorsDeleter {
  void operator()(const RowColors* colors) const;
};
using PreparedRowColors = std::unique_ptr<const RowColors, RowColorsDeleter>;

PreparedRowColors PrepareRowColors(const ColorSet& colors);

// One row of the three columns in both forms: figure, "k " or " ", name.
// Control characters of the names show as "?".
void BuildRow(const RowColors& colors, std::uint16_t uploadKb,
              const NameText& uploadName, std::uint16_t calls,
              const NameText& callsName, std::uint16_t downloadKb,
              const NameText& downloadName, ReportLine& line);
