// The text of the report: figures, rules, rows and the whole report line by
// line, compared with lines built from the documented layout.
#include "report/report_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/row_builder.h"
#include "support/expected_report.h"
#include "support/output_capture.h"

namespace {

ColorSet ColorSetOf(const ReportColors& colors) {
  ColorSet set;
  set.heading = colors.heading;
  set.data = colors.data;
  set.title = colors.title;
  set.frame = colors.frame;
  return set;
}

std::string Str(const Text& text) { return std::string(text.view()); }

// The ANSI form of a row built from `colors`, names cut to 16 characters.
std::string RowAnsi(const ColorSet& colors, std::uint16_t uploadKb,
                    std::string_view uploadName, std::uint16_t calls,
                    std::string_view callsName, std::uint16_t downloadKb,
                    std::string_view downloadName) {
  ReportLine line;
  BuildRow(*PrepareRowColors(colors), uploadKb, NameText(uploadName), calls,
           NameText(callsName), downloadKb, NameText(downloadName), line);
  return std::string(line.ansi, line.ansiSize);
}

TEST(MegabyteText, KilobytesAsTruncatedMegabytes) {
  const struct {
    std::uint32_t kilobytes;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {99, "0.0"},
      {100, "0.1"},
      {150, "0.1"},
      {999, "0.9"},
      {1000, "1.0"},
      {9999, "9.9"},
      {10000, "10.0"},
      {45678, "45.6"},
      {99999999, "99999.9"},
      {100000000, "100000.0"},
      {4294967295u, "4294967.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, Str(MegabyteText(c.kilobytes))) << c.kilobytes;
    EXPECT_EQ(c.text, ExpectedMegabytes(c.kilobytes)) << c.kilobytes;
  }
}

TEST(ColumnRule, CornersJointsAndLines) {
  const std::string line25(25, '\xC4'), line24(24, '\xC4');
  EXPECT_EQ("\xDA" + line25 + "\xC2" + line24 + "\xC2" + line25 + "\xBF",
            Str(ColumnRule('\xDA', '\xC2', '\xBF')));
  EXPECT_EQ(78u, ColumnRule('\xC0', '\xC1', '\xD9').size());
}

TEST(BuildRow, AnsiFormOfTheFirstExampleRow) {
  ColorNumbers numbers;
  ReportColors colors = ColorsOf(numbers);
  ASSERT_EQ(10u, colors.frame.size());
  const std::string& f = colors.frame;
  const std::string& d = colors.data;
  const std::string want = f + "\xB3" + d + "   950k USER ONE........ " + f +
                           "\xB3" + d + "   812 USER TWO........ " + f +
                           "\xB3" + d + "    64k USER THREE...... " + f +
                           "\xB3";
  const std::string got =
      RowAnsi(ColorSetOf(colors), 950, "USER ONE........", 812,
              "USER TWO........", 64, "USER THREE......");
  EXPECT_EQ(want, got);
  EXPECT_EQ(148u, got.size());
  EXPECT_EQ(78u, PlainForm(got).size());
  EXPECT_EQ(want, ExpectedRowLine(colors, {{950, "USER ONE........"},
                                           {812, "USER TWO........"},
                                           {64, "USER THREE......"}}));
}

TEST(BuildRow, FiguresFillFiveColumnsAndControlCharactersShowAsQuestionMarks) {
  ReportColors colors = ColorsOf(ColorNumbers());
  const std::string& f = colors.frame;
  const std::string& d = colors.data;
  const std::string got =
      RowAnsi(ColorSetOf(colors), 65535, "\x1b[2J\r\nAB\x7f\x01\x1f \xE9Z..", 0,
              std::string("\0ABC", 4) + "............", 7,
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4");
  const std::string want = f + "\xB3" + d + " 65535k ?[2J??AB??? \xE9Z.. " + f +
                           "\xB3" + d + "     0 ?ABC............ " + f +
                           "\xB3" + d + "     7k " + std::string(16, '\xC4') +
                           " " + f + "\xB3";
  EXPECT_EQ(want, got);
}

// Both forms of a row, whatever the members: the ANSI form as laid out and
// the plain form what stripping the ANSI form gives, also where a short
// member's strip eats into what follows it. Rows of 16-character names and
// rows of shorter ones are built along different paths.
TEST(BuildRow, BothFormsWhateverTheMembers) {
  const struct {
    const char* label;
    std::string data;
    std::string frame;
  } cases[] = {
      {"whole sequences", "\x1b[1;37;44m", "\x1b[0;34;40m"},
      {"no members", "", ""},
      {"foreground only: eats a blank and the figure", "\x1b[1;37;4",
       "\x1b[0;34;4"},
      {"background only: no ESC, stays as text", "0m", "4m"},
      {"bare ESC eats into the next member", "\x1b", "\x1b"},
      {"two ESC in one member", "\x1b[1\x1b[2;3m", "A\x1b"},
      {"ESC last in a full member", "123456789\x1b", "\x1b[0;34;40m"},
      {"short frame member only", "\x1b[1;37;44m", "\x1b[0"},
  };
  const ReportRow rows[] = {
      {{7, "USER ONE........"},
       {65535, "USER TWO        "},
       {0, "X..............."}},
      {{7, "SHORT"}, {65535, "USER TWO        "}, {12345, ""}},
  };
  for (const auto& c : cases) {
    ColorSet colors;
    colors.data = c.data;
    colors.frame = c.frame;
    PreparedRowColors rowColors = PrepareRowColors(colors);
    for (const ReportRow& row : rows) {
      ReportLine line;
      BuildRow(*rowColors, row.uploads.value, row.uploads.name, row.calls.value,
               row.calls.name, row.downloads.value, row.downloads.name, line);
      std::string_view ansi(line.ansi, line.ansiSize);
      std::string_view plain(line.plain, line.plainSize);
      EXPECT_EQ(ExpectedRowLine({"", c.data, "", c.frame}, row), ansi)
          << c.label << ", " << row.uploads.name;
      EXPECT_EQ(Str(StripColorSequences(ansi)), plain)
          << c.label << ", " << row.uploads.name;
    }
  }
}

// A table holding `users` as entries 2 onward, names filled with ".".
std::unique_ptr<UserTable> TableOf(const std::vector<ReportRow>& users) {
  auto table = std::make_unique<UserTable>();
  table->entryCount = static_cast<std::uint16_t>(users.size() + 1);
  table->entries[0].name = PlaceholderName();
  for (std::size_t i = 0; i < users.size(); ++i) {
    UserEntry& entry = table->entries[i + 1];
    entry.name = users[i].calls.name;
    entry.uploadKb = users[i].uploads.value;
    entry.calls = users[i].calls.value;
    entry.downloadKb = users[i].downloads.value;
  }
  return table;
}

struct Report : testing::Test {
  ReportColors colors = ColorsOf(ColorNumbers());
  RunOptions options;
  CallerInfo caller;
  Totals totals;
  ReportChannels channels;

  // The lines in their ANSI form, from standard output alone: the channels
  // of a door run on no serial port, whatever the layout's mode.
  std::vector<std::string> Write(UserTable& table) {
    channels.mode = RunMode::kDoor;
    channels.wantsAnsi = true;
    return LinesOf(StandardOutputOf([&] {
      WriteReport(channels, options, ColorSetOf(colors), caller, totals, table);
    }));
  }
};

// Users as cells: their figures and the name in all three columns.
ReportRow UserRow(std::uint16_t uploadKb, std::uint16_t calls,
                  std::uint16_t downloadKb, const char* name) {
  return CallerRow(uploadKb, calls, downloadKb, FilledName(name, true));
}

TEST_F(Report, BulletinReportLineByLine) {
  std::vector<ReportRow> users = {UserRow(0, 5, 7, "X"), UserRow(3, 5, 7, "Y"),
                                  UserRow(0, 9, 0, "Z")};
  auto table = TableOf(users);
  totals = {812, 17600, 45678, 1536, 56, 6789};
  const std::string x = FilledName("X", true), y = FilledName("Y", true),
                    z = FilledName("Z", true);
  ExpectedReport want;
  want.colors = colors;
  want.rows = {{{3, y}, {9, z}, {7, x}},
               {PlaceholderCell(), {5, x}, {7, y}},
               {PlaceholderCell(), {5, y}, PlaceholderCell()}};
  want.totals = ReportTotals{812, 17600, 45678, 1536, 56, 6789};
  std::vector<std::string> got = Write(*table);
  EXPECT_EQ(ExpectedReportLines(want), got);
  EXPECT_EQ(3, options.topCount);
  ASSERT_EQ(14u, got.size());
  for (const std::string& line : got) {
    EXPECT_EQ(78u, PlainForm(line).size()) << line;
  }
}

TEST_F(Report, NoTotalsBoxEndsAtTheBottomRuleWithItsReset) {
  options.showTotals = false;
  auto table = TableOf({UserRow(1, 2, 3, "ONLY ONE")});
  ExpectedReport want;
  want.colors = colors;
  want.rows = {UserRow(1, 2, 3, "ONLY ONE")};
  std::vector<std::string> got = Write(*table);
  EXPECT_EQ(ExpectedReportLines(want), got);
  ASSERT_EQ(8u, got.size());
  EXPECT_EQ("\x1b[0;37;40m", got.back().substr(78));
}

TEST_F(Report, NoRowsInEitherMode) {
  for (RunMode mode : {RunMode::kBulletin, RunMode::kDoor}) {
    options.mode = mode;
    caller = CallerInfo();
    auto table = TableOf({});
    ExpectedReport want;
    want.colors = colors;
    if (mode == RunMode::kDoor) {
      want.caller = CallerRow(0, 0, 0, FilledName("", true));
    }
    want.totals = ReportTotals();
    EXPECT_EQ(ExpectedReportLines(want), Write(*table));
  }
}

TEST_F(Report, DoorCallersRowAndFill) {
  const struct {
    const char* name;
    bool periods;
    const char* shown;
  } cases[] = {
      {"THE CALLER", true, "THE CALLER......"},
      {"THE CALLER", false, "THE CALLER      "},
      {"SIXTEEN LETTERS.", false, "SIXTEEN LETTERS."},
      {"", true, "................"},
      {"", false, "                "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options = RunOptions();
    options.mode = RunMode::kDoor;
    options.topCount = 9;
    options.padWithPeriods = c.periods;
    caller = CallerInfo();
    caller.name = c.name;
    caller.uploadKb = 120;
    caller.calls = 33;
    caller.downloadKb = 7;
    totals = {2, 3, 4, 5, 6, 7};
    std::vector<ReportRow> users = {UserRow(950, 0, 0, "USER ONE"),
                                    UserRow(0, 812, 64, "USER TWO")};
    auto table = TableOf(users);
    ExpectedReport want;
    want.colors = colors;
    want.rows = {{users[0].uploads, users[1].calls, users[1].downloads},
                 {PlaceholderCell(), PlaceholderCell(), PlaceholderCell()}};
    want.caller = CallerRow(120, 33, 7, c.shown);
    want.totals = ReportTotals{2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ExpectedReportLines(want), Write(*table));
    EXPECT_EQ(c.shown, std::string(caller.name.view()));
  }
}

TEST_F(Report, WideTotalsPushTheRestRight) {
  totals = {4095, 268431360, 4294967295u, 99999999, 0, 123456789};
  auto table = TableOf({});
  ExpectedReport want;
  want.colors = colors;
  want.totals =
      ReportTotals{4095, 268431360, 4294967295u, 99999999, 0, 123456789};
  std::vector<std::string> got = Write(*table);
  EXPECT_EQ(ExpectedReportLines(want), got);
  ASSERT_EQ(11u, got.size());
  // calls: 3 more digits than their 6; files: 1 and 2 more than 7; meg: 2.
  EXPECT_EQ(78u + 1 + 2, PlainForm(got[8]).size());
  EXPECT_EQ(78u + 3 + 2, PlainForm(got[9]).size());
}

}  // namespace
