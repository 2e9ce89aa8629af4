// The Top User Report as it should come out, built from its documented
// layout (box characters, column widths, figure fields) for comparison with
// what the program writes. Shares no code with the report's own builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The four colour sequences of a report, as GT.CNF's colour keys build them.
struct ReportColors {
  std::string heading, data, title, frame;
};

// ESC "[" + the foreground entry of PC colour `foreground` (0 to 15) + ";4" +
// the background digit of PC colour `background` (0 to 7) + "m".
std::string ColorSequence(int foreground, int background);

// The GT.CNF lines that give `colors` built by ColorSequence from these
// numbers, and the colours themselves.
struct ColorNumbers {
  int headingFg = 14, headingBg = 1;
  int dataFg = 15, dataBg = 0;
  int titleFg = 11, titleBg = 4;
  int frameFg = 9, frameBg = 0;
};
std::vector<std::string> ColorConfigLines(const ColorNumbers& numbers);
ReportColors ColorsOf(const ColorNumbers& numbers);

// One cell of the columns: the figure and the 16-character name as the user
// table holds it (control characters are shown as "?" by the report).
struct ReportCell {
  std::uint16_t value = 0;
  std::string name;
};
struct ReportRow {
  ReportCell uploads, calls, downloads;
};

struct ReportTotals {
  std::uint32_t users = 0, calls = 0, uploadKb = 0, filesUploaded = 0,
                downloadKb = 0, filesDownloaded = 0;
};

struct ExpectedReport {
  ReportColors colors;
  std::vector<ReportRow> rows;
  std::optional<ReportRow> caller;     // door mode: the caller's own row
  std::optional<ReportTotals> totals;  // absent with /NT
};

// 16 x "─" (196), the name of the placeholder entry.
std::string PlaceholderName();
ReportCell PlaceholderCell();

// `name` cut to 16 characters, then filled to 16 with "." or blanks.
std::string FilledName(std::string_view name, bool periods);

// The caller's row: the same name in all three columns.
ReportRow CallerRow(std::uint16_t uploadKb, std::uint16_t calls,
                    std::uint16_t downloadKb, const std::string& name);

// The "meg" figure of the totals box for a count of kilobytes.
std::string ExpectedMegabytes(std::uint32_t kilobytes);

// One row line in its ANSI form.
std::string ExpectedRowLine(const ReportColors& colors, const ReportRow& row);

// Every line of the report in its ANSI form, without line ends.
std::vector<std::string> ExpectedReportLines(const ExpectedReport& report);

// `ansi` with every ESC and the 9 characters after it taken out.
std::string PlainForm(std::string_view ansi);

// The lines, each followed by CR LF; `plain` takes each one's plain form.
std::string JoinLines(const std::vector<std::string>& lines, bool plain);

// What a bulletin run writes: standard output (clear-screen code, then the
// ANSI lines), the ".CBS" file and the plain file.
struct ExpectedBulletin {
  std::string out, ansiFile, plainFile;
};
ExpectedBulletin ExpectedBulletinOutput(const ExpectedReport& report);

// What a door run writes to standard output.
std::string ExpectedDoorOutput(const ExpectedReport& report, bool ansi);

// `cp437` with the report's box and divider characters as UTF-8; every other
// byte must be below 128 and is kept.
std::string ReportTextAsUtf8(std::string_view cp437);
