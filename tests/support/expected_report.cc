/*
 * Composes, byte for byte, the Top User Report that a test expects. Small builders make the
 * coloured cells, rules and totals lines, ExpectedReportLines stacks them into one ANSI list, and
 * the bulletin and door functions join that list with CR LF, either as it is or stripped of
 * colour. Every colour sequence, the reset included, is exactly 10 bytes long, which PlainForm
 * relies on. Each line shows 78 columns as long as names have 16 characters and figures fit their
 * fields.
 */
#include "support/expected_report.h"

#include <stdexcept>

namespace {

// Code page 437 box characters of the report.
const std::string kDoubleTopLeft = "\xC9";
const std::string kDoubleTopRight = "\xBB";
const std::string kDoubleBottomLeft = "\xC8";
const std::string kDoubleBottomRight = "\xBC";
const std::string kDoubleSide = "\xBA";
const std::string kTotalsTop = "\xCB\xCD\xCB\xCD\xCB";
const std::string kTotalsDivider = "\xBA\xFA\xBA\xFA\xBA";
const std::string kTotalsBottom = "\xCA\xCD\xCA\xCD\xCA";
const std::string kBar = "\xB3";
const std::string kReset = "\x1b[0;37;40m";

std::string Times(int count, char ch) {
  return std::string(static_cast<std::size_t>(count), ch);
}

std::string DoubleLine(int count) { return Times(count, '\xCD'); }

// Shows 1 + 25 + 1 + 24 + 1 + 25 + 1 = 78 columns; the middle column is one narrower because a
// call count has no "k" after it.
std::string Rule(const char* left, const char* middle, const char* right) {
  std::string single25 = Times(25, '\xC4');
  return left + single25 + middle + Times(24, '\xC4') + middle + single25 +
         right;
}

// Text as wide as the field or wider comes back whole, so a large figure widens its line rather
// than losing digits.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text
                              : std::string(width - text.size(), ' ') + text;
}

std::string Figure5(std::uint16_t value) {
  return RightAligned(std::to_string(value), 5);
}

std::string Shown(const std::string& name) {
  std::string shown = name;
  for (char& ch : shown) {
    // Where char is signed, a placeholder's 0xC4 would count as below 32 and turn into "?" without
    // this conversion.
    auto code = static_cast<unsigned char>(ch);
    if (code < 32 || code == 127) ch = '?';
  }
  return shown;
}

// A 16-character name gives 1 + 5 + 2 + 16 + 1 = 25 visible columns with the unit "k " and 24 with
// " ", matching Rule.
std::string Cell(const ReportColors& colors, const ReportCell& cell,
                 const char* unit) {
  return colors.data + " " + Figure5(cell.value) + unit + Shown(cell.name) +
         " " + colors.frame + kBar;
}

// The widths must match the box's top and bottom: 19 + 6 + 2 = 27 on the left, 20 + 7 + 3 + 7 + 7
// = 44 on the right.
std::string TotalsLine(const ReportColors& colors, const char* countLabel,
                       std::uint32_t count, const char* filesLabel,
                       std::uint32_t files, std::uint32_t kilobytes) {
  return colors.frame + kDoubleSide + colors.data + countLabel +
         RightAligned(std::to_string(count), 6) + "  " + colors.frame +
         kTotalsDivider + colors.data + filesLabel +
         RightAligned(std::to_string(files), 7) + "  [" +
         RightAligned(ExpectedMegabytes(kilobytes), 7) + " meg]  " +
         colors.frame + kDoubleSide;
}

std::string KeyLine(const char* key, int value) {
  return std::string(key) + " " + std::to_string(value);
}

}  // namespace

std::string ColorSequence(int foreground, int background) {
  static const char* const kForeground[16] = {
      "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
      "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
  // Indexed by PC colour, giving the ANSI digit: foreground 14 on background 1 becomes ESC
  // "[1;33;44m".
  static const char kBackground[] = "04261537";
  return std::string("\x1b[") + kForeground[foreground] + ";4" +
         kBackground[background] + "m";
}

std::vector<std::string> ColorConfigLines(const ColorNumbers& n) {
  return {KeyLine("WF", n.headingFg), KeyLine("WB", n.headingBg),
          KeyLine("DU", n.dataFg),    KeyLine("DV", n.dataBg),
          KeyLine("HF", n.titleFg),   KeyLine("HB", n.titleBg),
          KeyLine("OF", n.frameFg),   KeyLine("OB", n.frameBg)};
}

ReportColors ColorsOf(const ColorNumbers& n) {
  return {ColorSequence(n.headingFg, n.headingBg),
          ColorSequence(n.dataFg, n.dataBg),
          ColorSequence(n.titleFg, n.titleBg),
          ColorSequence(n.frameFg, n.frameBg)};
}

std::string PlaceholderName() { return Times(16, '\xC4'); }

ReportCell PlaceholderCell() { return {0, PlaceholderName()}; }

std::string FilledName(std::string_view name, bool periods) {
  std::string filled(name.substr(0, 16));
  // Pads a short name and leaves a cut one alone: "Ann" with periods gets 13 dots.
  filled.resize(16, periods ? '.' : ' ');
  return filled;
}

ReportRow CallerRow(std::uint16_t uploadKb, std::uint16_t calls,
                    std::uint16_t downloadKb, const std::string& name) {
  return {{uploadKb, name}, {calls, name}, {downloadKb, name}};
}

std::string ExpectedMegabytes(std::uint32_t kilobytes) {
  // Hundreds of kilobytes serve as tenths of a meg, rounded down: 1234 gives "12", then "1.2"; 950
  // gives "9", padded to "09" so that a digit stands before the point, then "0.9".
  std::string digits = std::to_string(kilobytes / 100);
  if (digits.size() == 1) digits = "0" + digits;
  digits.insert(digits.size() - 1, ".");
  return digits;
}

std::string ExpectedRowLine(const ReportColors& colors, const ReportRow& row) {
  return colors.frame + kBar + Cell(colors, row.uploads, "k ") +
         Cell(colors, row.calls, " ") + Cell(colors, row.downloads, "k ");
}

std::vector<std::string> ExpectedReportLines(const ExpectedReport& report) {
  const ReportColors& c = report.colors;
  std::vector<std::string> lines;
  lines.push_back(c.frame + kDoubleTopLeft + DoubleLine(76) + kDoubleTopRight);
  lines.push_back(c.frame + kDoubleSide + c.title + Times(11, ' ') +
                  "Top User Report created with KORVA 2.2 by X.Q. Dorvane" +
                  Times(11, ' ') + c.frame + kDoubleSide);
  // No colour code here or in the rules below: the frame colour that ended the line before still
  // holds.
  lines.push_back(kDoubleBottomLeft + DoubleLine(76) + kDoubleBottomRight);
  lines.push_back(Rule("\xDA", "\xC2", "\xBF"));
  lines.push_back(kBar + c.heading + "      Top Uploaders      " + c.frame +
                  kBar + c.heading + "       Top Callers      " + c.frame +
                  kBar + c.heading + "     Top Downloaders     " + c.frame +
                  kBar);
  lines.push_back(Rule("\xC3", "\xC5", "\xB4"));
  for (const ReportRow& row : report.rows) {
    lines.push_back(ExpectedRowLine(c, row));
  }
  if (report.caller) {
    lines.push_back(Rule("\xC3", "\xC5", "\xB4"));
    lines.push_back(ExpectedRowLine(c, *report.caller));
  }
  // The reset ends the frame colour, so the totals box has to set it again.
  lines.push_back(Rule("\xC0", "\xC1", "\xD9") + kReset);
  if (report.totals) {
    const ReportTotals& t = *report.totals;
    lines.push_back(c.frame + kDoubleTopLeft + DoubleLine(27) + kTotalsTop +
                    DoubleLine(44) + kDoubleTopRight);
    lines.push_back(TotalsLine(c, "  Number of users: ", t.users,
                               "    Files uploaded: ", t.filesUploaded,
                               t.uploadKb));
    lines.push_back(TotalsLine(c, "  Number of calls: ", t.calls,
                               "  Files downloaded: ", t.filesDownloaded,
                               t.downloadKb));
    lines.push_back(c.frame + kDoubleBottomLeft + DoubleLine(27) +
                    kTotalsBottom + DoubleLine(44) + kDoubleBottomRight +
                    kReset);
  }
  return lines;
}

std::string PlainForm(std::string_view ansi) {
  std::string plain;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\x1b') {
      // With the loop's own step this skips 10 bytes, one whole colour sequence. Names cannot
      // upset the count, since Shown has turned any ESC in them into "?".
      i += 9;
    } else {
      plain += ansi[i];
    }
  }
  return plain;
}

std::string JoinLines(const std::vector<std::string>& lines, bool plain) {
  std::string joined;
  for (const std::string& line : lines) {
    joined += plain ? PlainForm(line) : line;
    joined += "\r\n";
  }
  return joined;
}

ExpectedBulletin ExpectedBulletinOutput(const ExpectedReport& report) {
  std::vector<std::string> lines = ExpectedReportLines(report);
  // The clear-screen code has only 4 bytes, so it stays out of JoinLines, where PlainForm would
  // take 6 bytes of the report with it. The plain file starts with a form feed instead.
  return {"\x1b[2J" + JoinLines(lines, false),
          "\x1b[2J" + JoinLines(lines, false), "\f" + JoinLines(lines, true)};
}

std::string ExpectedDoorOutput(const ExpectedReport& report, bool ansi) {
  return "\x1b[2J" + JoinLines(ExpectedReportLines(report), !ansi);
}

std::string ReportTextAsUtf8(std::string_view cp437) {
  struct Glyph {
    unsigned char code;
    const char* utf8;
  };
  static const Glyph kGlyphs[] = {
      {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"},
      {0xBA, "║"}, {0xCB, "╦"}, {0xCA, "╩"}, {0xFA, "·"}, {0xDA, "┌"},
      {0xC2, "┬"}, {0xBF, "┐"}, {0xC3, "├"}, {0xC5, "┼"}, {0xB4, "┤"},
      {0xC0, "└"}, {0xC1, "┴"}, {0xD9, "┘"}, {0xC4, "─"}, {0xB3, "│"}};
  std::string utf8;
  for (char ch : cp437) {
    auto code = static_cast<unsigned char>(ch);
    if (code < 128) {
      utf8 += ch;
      continue;
    }
    const char* glyph = nullptr;
    for (const Glyph& g : kGlyphs) {
      if (g.code == code) glyph = g.utf8;
    }
    // Stops at a high byte outside the table instead of passing it on as broken UTF-8.
    if (glyph == nullptr) throw std::invalid_argument("not a report glyph");
    utf8 += glyph;
  }
  return utf8;
}
