/*
 * Builds the report from top to bottom as lines of box characters and colour sequences, and hands
 * each finished line to WriteReportLine. Ranked rows take another path than the frame:
 * PrepareTopRows and PrepareRowColors run once, then SelectTopRow and BuildRow fill one reused
 * ReportLine per row. The table must already be filled by ScanUsers, and it serves for one report
 * only, because selecting a row zeroes the figures it used. The totals are kept apart from the
 * table and are not affected.
 */
#include "report/report_layout.h"

#include "common/numbers.h"
#include "common/version.h"
#include "ranking/top_rows.h"
#include "report/row_builder.h"

namespace {

// The title line is laid out for a version of three characters.
static_assert(sizeof(KORVA_VERSION) - 1 == 3, "title line holds 78 columns");

// Each of these is a single byte of the DOS code page, not UTF-8, so one byte is one column and
// the widths below can be counted in characters.
constexpr char kDoubleTopLeft = '\xC9';
constexpr char kDoubleTopRight = '\xBB';
constexpr char kDoubleBottomLeft = '\xC8';
constexpr char kDoubleBottomRight = '\xBC';
constexpr char kDoubleLine = '\xCD';
constexpr char kDoubleSide = '\xBA';
constexpr char kSingleTopLeft = '\xDA';
constexpr char kSingleTopJoint = '\xC2';
constexpr char kSingleTopRight = '\xBF';
constexpr char kSingleLeftJoint = '\xC3';
constexpr char kSingleCross = '\xC5';
constexpr char kSingleRightJoint = '\xB4';
constexpr char kSingleBottomLeft = '\xC0';
constexpr char kSingleBottomJoint = '\xC1';
constexpr char kSingleBottomRight = '\xD9';
constexpr char kSingleLine = '\xC4';
constexpr char kSingleSide = '\xB3';

// Ten characters long, like every sequence the plain form drops: StripColorSequences removes ESC
// and the 9 characters after it without looking for the final "m".
constexpr std::string_view kReset = "\x1b[0;37;40m";
// The three joints are five characters each, so that they stand exactly above and below one
// another between the two halves of the totals box.
constexpr std::string_view kTotalsTopJoint = "\xCB\xCD\xCB\xCD\xCB";
constexpr std::string_view kTotalsDivider = "\xBA\xFA\xBA\xFA\xBA";
constexpr std::string_view kTotalsBottomJoint = "\xCA\xCD\xCA\xCD\xCA";

Text TotalsTop(const ColorSet& colors, char left, std::string_view joint,
               char right) {
  Text line(colors.frame);
  line.Append(left);
  line.Append(RepeatChar(kDoubleLine, 27));
  line.Append(joint);
  line.Append(RepeatChar(kDoubleLine, 44));
  line.Append(right);
  return line;
}

// The visible parts must match TotalsTop: label 19 + count 6 + 2 spaces = 27, the divider 5, then
// label 20 + files 7 + 3 + megabytes 7 + 7 = 44, and two sides make 78. A new label has to keep
// its length.
Text TotalsLine(const ColorSet& colors, std::string_view countLabel,
                std::uint32_t count, std::string_view filesLabel,
                std::uint32_t files, std::uint32_t kilobytes) {
  Text line(colors.frame);
  line.Append(kDoubleSide);
  line.Append(colors.data);
  line.Append(countLabel);
  line.Append(PadLeft(NumberText(static_cast<std::int32_t>(count)), 6));
  line.Append("  ");
  line.Append(colors.frame);
  line.Append(kTotalsDivider);
  line.Append(colors.data);
  line.Append(filesLabel);
  line.Append(PadLeft(NumberText(static_cast<std::int32_t>(files)), 7));
  line.Append("  [");
  line.Append(PadLeft(MegabyteText(kilobytes), 7));
  line.Append(" meg]  ");
  line.Append(colors.frame);
  line.Append(kDoubleSide);
  return line;
}

}  // namespace

Text ColumnRule(char left, char middle, char right) {
  Text line;
  line.Append(left);
  line.Append(RepeatChar(kSingleLine, 25));
  line.Append(middle);
  line.Append(RepeatChar(kSingleLine, 24));
  line.Append(middle);
  line.Append(RepeatChar(kSingleLine, 25));
  line.Append(right);
  return line;
}

Text MegabyteText(std::uint32_t kilobytes) {
  // Tenths of a megabyte, counting 1000 kilobytes to one. The division also keeps the largest
  // 32-bit value within the signed range NumberText is given.
  Text digits = NumberText(static_cast<std::int32_t>(kilobytes / 100));
  // A single digit needs a zero before the point: 950 gives "9", then "09", then "0.9".
  if (digits.size() == 1) digits = InsertText("0", digits, 1);
  return InsertText(".", digits, static_cast<int>(digits.size()));
}

void WriteReport(ReportChannels& channels, RunOptions& options,
                 const ColorSet& colors, CallerInfo& caller,
                 const Totals& totals, UserTable& table) {
  Text line(colors.frame);
  line.Append(kDoubleTopLeft);
  line.Append(RepeatChar(kDoubleLine, 76));
  line.Append(kDoubleTopRight);
  WriteReportLine(channels, line);

  line = colors.frame;
  line.Append(kDoubleSide);
  line.Append(colors.title);
  // 11 + 54 characters of text + 11 fill the 76 columns between the sides.
  line.Append(RepeatChar(' ', 11));
  line.Append("Top User Report created with KORVA " KORVA_VERSION
              " by X.Q. Dorvane");
  line.Append(RepeatChar(' ', 11));
  line.Append(colors.frame);
  line.Append(kDoubleSide);
  WriteReportLine(channels, line);

  // No colour is set here, because the line before ended in the frame colour and it stays in
  // force. The same holds for the column rules.
  line = Text();
  line.Append(kDoubleBottomLeft);
  line.Append(RepeatChar(kDoubleLine, 76));
  line.Append(kDoubleBottomRight);
  WriteReportLine(channels, line);

  WriteReportLine(channels,
                  ColumnRule(kSingleTopLeft, kSingleTopJoint, kSingleTopRight));

  line = Text();
  line.Append(kSingleSide);
  line.Append(colors.heading);
  line.Append("      Top Uploaders      ");
  line.Append(colors.frame);
  line.Append(kSingleSide);
  line.Append(colors.heading);
  line.Append("       Top Callers      ");
  line.Append(colors.frame);
  line.Append(kSingleSide);
  line.Append(colors.heading);
  line.Append("     Top Downloaders     ");
  line.Append(colors.frame);
  line.Append(kSingleSide);
  WriteReportLine(channels, line);

  Text separator =
      ColumnRule(kSingleLeftJoint, kSingleCross, kSingleRightJoint);
  WriteReportLine(channels, separator);

  TopRowOrder order;
  PreparedRowColors rowColors = PrepareRowColors(colors);
  ReportLine row{};
  std::uint16_t rowCount = PrepareTopRows(table, options.topCount, order);
  for (std::uint16_t i = 0; i < rowCount; ++i) {
    TopRow pick = SelectTopRow(table, order);
    // The figures come from the pick, since SelectTopRow has already zeroed them in the table.
    // Entries count from 1, and a column with nothing left picks entry 1, the placeholder.
    BuildRow(*rowColors, pick.uploads.value,
             table.entries[pick.uploads.entry - 1].name, pick.calls.value,
             table.entries[pick.calls.entry - 1].name, pick.downloads.value,
             table.entries[pick.downloads.entry - 1].name, row);
    // This appends CR LF to `row` itself; BuildRow sets both sizes afresh, so the line ends do not
    // pile up.
    WriteReportLine(channels, row);
  }

  if (options.mode == RunMode::kDoor) {
    // Padded only now, because ScanUsers compares this name with unpadded ones.
    while (caller.name.size() < kNameMax) {
      caller.name.Append(options.padWithPeriods ? '.' : ' ');
    }
    WriteReportLine(channels, separator);
    BuildRow(*rowColors, caller.uploadKb, caller.name, caller.calls,
             caller.name, caller.downloadKb, caller.name, row);
    WriteReportLine(channels, row);
  }

  line = ColumnRule(kSingleBottomLeft, kSingleBottomJoint, kSingleBottomRight);
  line.Append(kReset);
  WriteReportLine(channels, line);

  // The colours were already reset with the table's bottom line, so stopping here leaves none set;
  // the totals box sets its own again.
  if (!options.showTotals) return;
  WriteReportLine(channels, TotalsTop(colors, kDoubleTopLeft, kTotalsTopJoint,
                                      kDoubleTopRight));
  WriteReportLine(channels,
                  TotalsLine(colors, "  Number of users: ", totals.users,
                             "    Files uploaded: ", totals.filesUploaded,
                             totals.uploadKb));
  WriteReportLine(channels,
                  TotalsLine(colors, "  Number of calls: ", totals.calls,
                             "  Files downloaded: ", totals.filesDownloaded,
                             totals.downloadKb));
  line = TotalsTop(colors, kDoubleBottomLeft, kTotalsBottomJoint,
                   kDoubleBottomRight);
  line.Append(kReset);
  WriteReportLine(channels, line);
}
