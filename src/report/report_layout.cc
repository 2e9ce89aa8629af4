#include "report/report_layout.h"

#include <algorithm>
#include <cstring>

#include "common/numbers.h"
#include "common/version.h"
#include "ranking/top_rows.h"

namespace {

// The title line is laid out for a version of three characters.
static_assert(sizeof(KORVA_VERSION) - 1 == 3, "title line holds 78 columns");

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

constexpr std::string_view kReset = "\x1b[0;37;40m";
constexpr std::string_view kTotalsTopJoint = "\xCB\xCD\xCB\xCD\xCB";
constexpr std::string_view kTotalsDivider = "\xBA\xFA\xBA\xFA\xBA";
constexpr std::string_view kTotalsBottomJoint = "\xCA\xCD\xCA\xCD\xCA";

// The longest row (members of at most kColorMax characters); the copies of
// whole members and cells below write less than kCellCopy past its end.
constexpr std::size_t kCellMax =
    kColorMax + 1 + 5 + 2 + kNameMax + 1 + kColorMax + 1;
constexpr std::size_t kRowMax = kColorMax + 1 + 3 * kCellMax;
// A cell's text between its two members, copied whole to the plain form.
constexpr std::size_t kCellCopy = 1 + 5 + 2 + kNameMax + 1;
static_assert(kRowMax + kCellCopy <= kTextMax, "a row fits a report line");

void PrepareLineColor(const ColorText& member, LineColor& color) {
  color.ansi = member;
  for (std::size_t drop = 0; drop < 10; ++drop) {
    ColorText kept;
    std::size_t left = drop;
    for (char ch : member.view()) {
      if (left > 0) {
        --left;
      } else if (ch == '\x1b') {
        left = 9;
      } else {
        kept.Append(ch);
      }
    }
    color.kept[drop] = kept;
    color.dropAfter[drop] = static_cast<std::uint8_t>(left);
  }
}

// Where a row's two forms have come to, in locals rather than in the line
// itself, which every character written through a char pointer could alter.
struct RowCursor {
  char* ansi;
  char* plain;
  std::size_t drop;
};

// Members and cells are copied whole into both forms (a member's kColorMax
// characters, a cell's kCellCopy), which a row has room for.
inline void PutColor(RowCursor& at, const LineColor& color) {
  std::memcpy(at.ansi, color.ansi.chars, kColorMax);
  at.ansi += color.ansi.length;
  const ColorText& kept = color.kept[at.drop];
  std::memcpy(at.plain, kept.chars, kColorMax);
  at.plain += kept.length;
  at.drop = color.dropAfter[at.drop];
}

inline void PutSide(RowCursor& at) {
  *at.ansi++ = kSingleSide;
  if (at.drop > 0) {
    --at.drop;
  } else {
    *at.plain++ = kSingleSide;
  }
}

// "00" to "99", for two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// " " figure unit name " ", returning its size: the figure right-aligned in
// five columns, and control characters of the name as "?", so that no ESC
// is among them and the plain form takes the text as it stands.
std::size_t WriteCellText(char* cell, std::uint16_t figure, bool kilobytes,
                          const NameText& name) {
  unsigned rest = figure % 10000;
  cell[0] = ' ';
  cell[1] = static_cast<char>('0' + figure / 10000);
  std::memcpy(cell + 2, kDigitPairs + 2 * (rest / 100), 2);
  std::memcpy(cell + 4, kDigitPairs + 2 * (rest % 100), 2);
  // Leading zeros as blanks, without a loop.
  if (figure < 10000) cell[1] = ' ';
  if (figure < 1000) cell[2] = ' ';
  if (figure < 100) cell[3] = ' ';
  if (figure < 10) cell[4] = ' ';
  char* text = cell + 6;
  if (kilobytes) *text++ = 'k';
  *text++ = ' ';
  // All 16 characters at once, which the compiler does in one step when
  // they come from a copy that the line cannot overlap.
  char chars[kNameMax];
  std::memcpy(chars, name.chars, kNameMax);
  for (std::size_t i = 0; i < kNameMax; ++i) {
    auto code = static_cast<unsigned char>(chars[i]);
    text[i] = code < 32 || code == 127 ? '?' : chars[i];
  }
  text += name.length;
  *text++ = ' ';
  return static_cast<std::size_t>(text - cell);
}

// A cell: data member, its text after what the plain form still drops,
// frame member and side. `start`, when given, learns where the text began.
void PutCell(RowCursor& at, const RowColors& colors, std::uint16_t figure,
             bool kilobytes, const NameText& name, RowCursor* start) {
  PutColor(at, colors.data);
  if (start != nullptr) *start = at;
  char* cell = at.ansi;
  std::size_t size = WriteCellText(cell, figure, kilobytes, name);
  at.ansi += size;
  std::size_t skipped = std::min(at.drop, size);
  at.drop -= skipped;
  std::memcpy(at.plain, cell + skipped, kCellCopy);
  at.plain += size - skipped;
  PutColor(at, colors.frame);
  PutSide(at);
}

// Any members, any names; `starts`, when given, learns where each cell's
// text began.
void BuildAnyRow(const RowColors& colors, const std::uint16_t (&figures)[3],
                 const NameText* const (&names)[3], ReportLine& line,
                 RowCursor* starts) {
  RowCursor at{line.ansi, line.plain, 0};
  PutColor(at, colors.frame);
  PutSide(at);
  for (int column = 0; column < 3; ++column) {
    PutCell(at, colors, figures[column], column != 1, *names[column],
            starts == nullptr ? nullptr : &starts[column]);
  }
  line.ansiSize = static_cast<std::size_t>(at.ansi - line.ansi);
  line.plainSize = static_cast<std::size_t>(at.plain - line.plain);
  line.drop = at.drop;
}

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

void PrepareRowColors(const ColorSet& colors, RowColors& rowColors) {
  PrepareLineColor(colors.data, rowColors.data);
  PrepareLineColor(colors.frame, rowColors.frame);
  const NameText blank(std::string_view("                ", kNameMax));
  const NameText* const names[3] = {&blank, &blank, &blank};
  RowCursor starts[3];
  BuildAnyRow(rowColors, {0, 0, 0}, names, rowColors.stencil, starts);
  rowColors.stencilFits = true;
  for (int column = 0; column < 3; ++column) {
    rowColors.stencilFits = rowColors.stencilFits && starts[column].drop == 0;
    rowColors.ansiCell[column] =
        static_cast<std::uint8_t>(starts[column].ansi - rowColors.stencil.ansi);
    rowColors.plainCell[column] = static_cast<std::uint8_t>(
        starts[column].plain - rowColors.stencil.plain);
  }
}

void BuildRow(const RowColors& colors, std::uint16_t uploadKb,
              const NameText& uploadName, std::uint16_t calls,
              const NameText& callsName, std::uint16_t downloadKb,
              const NameText& downloadName, ReportLine& line) {
  const std::uint16_t figures[3] = {uploadKb, calls, downloadKb};
  const NameText* const names[3] = {&uploadName, &callsName, &downloadName};
  if (!colors.stencilFits || uploadName.length != kNameMax ||
      callsName.length != kNameMax || downloadName.length != kNameMax) {
    BuildAnyRow(colors, figures, names, line, nullptr);
    return;
  }
  // Copied whole: a row is at most kRowMax long.
  const ReportLine& stencil = colors.stencil;
  std::memcpy(line.ansi, stencil.ansi, kRowMax);
  std::memcpy(line.plain, stencil.plain, kRowMax);
  for (int column = 0; column < 3; ++column) {
    char* cell = line.ansi + colors.ansiCell[column];
    char* plain = line.plain + colors.plainCell[column];
    if (column == 1) {
      WriteCellText(cell, figures[column], false, *names[column]);
      std::memcpy(plain, cell, kCellCopy - 1);
    } else {
      WriteCellText(cell, figures[column], true, *names[column]);
      std::memcpy(plain, cell, kCellCopy);
    }
  }
  line.ansiSize = stencil.ansiSize;
  line.plainSize = stencil.plainSize;
  line.drop = stencil.drop;
}

Text RowText(const ColorSet& colors, std::uint16_t uploadKb,
             std::string_view uploadName, std::uint16_t calls,
             std::string_view callsName, std::uint16_t downloadKb,
             std::string_view downloadName) {
  RowColors rowColors;
  PrepareRowColors(colors, rowColors);
  ReportLine line{};
  BuildRow(rowColors, uploadKb, NameText(uploadName), calls,
           NameText(callsName), downloadKb, NameText(downloadName), line);
  return Text(std::string_view(line.ansi, line.ansiSize));
}

Text MegabyteText(std::uint32_t kilobytes) {
  Text digits = NumberText(static_cast<std::int32_t>(kilobytes / 100));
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
  line.Append(RepeatChar(' ', 11));
  line.Append("Top User Report created with KORVA " KORVA_VERSION
              " by X.Q. Dorvane");
  line.Append(RepeatChar(' ', 11));
  line.Append(colors.frame);
  line.Append(kDoubleSide);
  WriteReportLine(channels, line);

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
  RowColors rowColors;
  PrepareRowColors(colors, rowColors);
  ReportLine row{};
  std::uint16_t rowCount = PrepareTopRows(table, options.topCount, order);
  for (std::uint16_t i = 0; i < rowCount; ++i) {
    TopRow pick = SelectTopRow(table, order);
    BuildRow(rowColors, pick.uploads.value,
             table.entries[pick.uploads.entry - 1].name, pick.calls.value,
             table.entries[pick.calls.entry - 1].name, pick.downloads.value,
             table.entries[pick.downloads.entry - 1].name, row);
    WriteReportLine(channels, row);
  }

  if (options.mode == RunMode::kDoor) {
    while (caller.name.size() < kNameMax) {
      caller.name.Append(options.padWithPeriods ? '.' : ' ');
    }
    WriteReportLine(channels, separator);
    BuildRow(rowColors, caller.uploadKb, caller.name, caller.calls, caller.name,
             caller.downloadKb, caller.name, row);
    WriteReportLine(channels, row);
  }

  line = ColumnRule(kSingleBottomLeft, kSingleBottomJoint, kSingleBottomRight);
  line.Append(kReset);
  WriteReportLine(channels, line);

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
