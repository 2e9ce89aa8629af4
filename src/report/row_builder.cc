#include "report/row_builder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kEsc = 27;
constexpr char kSingleSide = '\xB3';

// The plain form of `text` after `drop` characters still to be dropped,
// appended to `out`; returns how many remain to be dropped after it. This
// is the one place that knows where a colour sequence ends.
std::size_t AppendStripped(std::string_view text, std::size_t drop, char* out,
                           std::size_t& size) {
  std::size_t skipped = std::min(drop, text.size());
  text.remove_prefix(skipped);
  drop -= skipped;
  while (!text.empty()) {
    std::size_t esc = text.find(kEsc);
    std::size_t kept = std::min(esc, text.size());
    std::memcpy(out + size, text.data(), kept);
    size += kept;
    if (esc == std::string_view::npos) break;
    std::size_t dropped = std::min(text.size(), esc + kColorSequenceSize);
    drop = esc + kColorSequenceSize - dropped;
    text.remove_prefix(dropped);
  }
  return drop;
}

// The longest cell text: " " five digits "k " name " ".
constexpr std::size_t kCellTextMax = 1 + 5 + 2 + kNameMax + 1;
// The longest row, of members of kColorMax characters.
constexpr std::size_t kCellMax = kColorMax + kCellTextMax + kColorMax + 1;
constexpr std::size_t kRowMax = kColorMax + 1 + 3 * kCellMax;
// Members and cell texts are copied whole, whatever their length: each such
// copy reads or writes at most kCopySlack past the row's logical end, which
// a line has room for.
constexpr std::size_t kCopySlack = kCellTextMax;
static_assert(kRowMax + kCopySlack <= sizeof(ReportLine::ansi) &&
                  kRowMax + kCopySlack <= sizeof(ReportLine::plain),
              "a row and its copies' slack fit a report line");

// A colour member as both forms of a row take it: its ANSI bytes and, for
// each count of characters the plain form still drops as the member starts,
// what the plain form keeps of it and how many it drops after.
struct LineColor {
  ColorText ansi;
  ColorText kept[kColorSequenceSize];
  std::uint8_t dropAfter[kColorSequenceSize] = {};
};

void PrepareLineColor(const ColorText& member, LineColor& color) {
  color.ansi = member;
  for (std::size_t drop = 0; drop < kColorSequenceSize; ++drop) {
    ColorText& kept = color.kept[drop];
    std::size_t size = 0;
    color.dropAfter[drop] = static_cast<std::uint8_t>(
        AppendStripped(member.view(), drop, kept.chars, size));
    kept.length = static_cast<std::uint8_t>(size);
  }
}

}  // namespace

// The members a row is built from, and a row of them with blank figures
// and names. When the data member leaves nothing to drop, each cell's text
// lands whole in both forms, at the same place on every row of 16-character
// names: such rows are the stencil with their cells written in.
struct RowColors {
  LineColor data;
  LineColor frame;
  ReportLine stencil{};
  bool stencilFits = false;
  std::uint8_t ansiCell[3] = {};
  std::uint8_t plainCell[3] = {};
};

namespace {

// Where a row's two forms have come to, in locals rather than in the line
// itself, which every character written through a char pointer could alter.
struct RowCursor {
  char* ansi;
  char* plain;
  std::size_t drop;
};

inline void PutColor(RowCursor& at, const LineColor& color) {
  static_assert(sizeof(ColorText::chars) <= kCopySlack);
  std::memcpy(at.ansi, color.ansi.chars, sizeof(ColorText::chars));
  at.ansi += color.ansi.length;
  const ColorText& kept = color.kept[at.drop];
  std::memcpy(at.plain, kept.chars, sizeof(ColorText::chars));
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
// is among them and the plain form takes the text as it stands. Writes
// kCellTextMax characters whatever the name's length.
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
  static_assert(sizeof(NameText::chars) == kNameMax);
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
  static_assert(kCellTextMax <= kCopySlack);
  std::memcpy(at.plain, cell + skipped, kCellTextMax);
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
}

}  // namespace

// One pass from left to right: deleting the first ESC and its 9 followers
// and searching again from the start would come to the same text, at the
// cost of a copy of the line per sequence.
Text StripColorSequences(std::string_view text) {
  text = text.substr(0, kTextMax);
  Text result;
  std::size_t size = 0;
  AppendStripped(text, 0, result.chars, size);
  result.length = static_cast<std::uint8_t>(size);
  return result;
}

void BuildLine(std::string_view ansi, ReportLine& line) {
  ansi = ansi.substr(0, kTextMax);
  std::memcpy(line.ansi, ansi.data(), ansi.size());
  line.ansiSize = ansi.size();
  Text plain = StripColorSequences(ansi);
  std::memcpy(line.plain, plain.chars, plain.size());
  line.plainSize = plain.size();
}

void RowColorsDeleter::operator()(const RowColors* colors) const {
  delete colors;
}

PreparedRowColors PrepareRowColors(const ColorSet& colors) {
  auto* rowColors = new RowColors;
  PreparedRowColors prepared(rowColors);
  PrepareLineColor(colors.data, rowColors->data);
  PrepareLineColor(colors.frame, rowColors->frame);
  const NameText blank(std::string_view("                ", kNameMax));
  const NameText* const names[3] = {&blank, &blank, &blank};
  RowCursor starts[3];
  BuildAnyRow(*rowColors, {0, 0, 0}, names, rowColors->stencil, starts);
  rowColors->stencilFits = true;
  for (int column = 0; column < 3; ++column) {
    rowColors->stencilFits = rowColors->stencilFits && starts[column].drop == 0;
    rowColors->ansiCell[column] = static_cast<std::uint8_t>(
        starts[column].ansi - rowColors->stencil.ansi);
    rowColors->plainCell[column] = static_cast<std::uint8_t>(
        starts[column].plain - rowColors->stencil.plain);
  }
  return prepared;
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
  static_assert(kRowMax <= sizeof(ReportLine::ansi));
  std::memcpy(line.ansi, stencil.ansi, kRowMax);
  std::memcpy(line.plain, stencil.plain, kRowMax);
  for (int column = 0; column < 3; ++column) {
    char* cell = line.ansi + colors.ansiCell[column];
    char* plain = line.plain + colors.plainCell[column];
    // A whole name's cell text is kCellTextMax long, the calls column's
    // one less (no "k").
    if (column == 1) {
      WriteCellText(cell, figures[column], false, *names[column]);
      std::memcpy(plain, cell, kCellTextMax - 1);
    } else {
      WriteCellText(cell, figures[column], true, *names[column]);
      std::memcpy(plain, cell, kCellTextMax);
    }
  }
  line.ansiSize = stencil.ansiSize;
  line.plainSize = stencil.plainSize;
}
