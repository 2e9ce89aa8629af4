// The text of the report: figures, rules and the whole report line by line,
// compared with lines built from the documented layout.
#include "report/report_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/expected_report.h"
#include "support/output_capture.h"

namespace {

// Gives the report the same colors that the expected lines are built from, so a difference in
// color comes from the layout itself.
ColorSet ColorSetOf(const ReportColors& colors) {
  ColorSet set;
  set.heading = colors.heading;
  set.data = colors.data;
  set.title = colors.title;
  set.frame = colors.frame;
  return set;
}

std::string Str(const Text& text) { return std::string(text.view()); }

// A megabyte is 1000 kilobytes here and the tenth is cut, not rounded: 45678 gives 45 and 678 /
// 100 = 6, so "45.6". The helper ExpectedMegabytes is held to the same literals, so it cannot
// drift from MegabyteText unseen.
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

// Two corners, two joints and lines of 25, 24 and 25 make 4 + 74 = 78 columns, the width the
// report's lines are checked against below.
TEST(ColumnRule, CornersJointsAndLines) {
  const std::string line25(25, '\xC4'), line24(24, '\xC4');
  EXPECT_EQ("\xDA" + line25 + "\xC2" + line24 + "\xC2" + line25 + "\xBF",
            Str(ColumnRule('\xDA', '\xC2', '\xBF')));
  EXPECT_EQ(78u, ColumnRule('\xC0', '\xC1', '\xD9').size());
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

// Y has the only uploads, so the first column shows the placeholder from row 2 on. X and Y tie at
// 5 calls and 7 downloads, and the earlier entry, X, comes first. Z's 0 downloads are never shown
// as a figure, which leaves the placeholder in row 3.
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
  // WriteReport lowers the caller's topCount to the number of rows, here the three users.
  EXPECT_EQ(3, options.topCount);
  // An empty report with its totals box has 11 lines, and each of the three rows adds one.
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
  // Without the totals box the lines are four fewer: 7 and the one row.
  ASSERT_EQ(8u, got.size());
  // The reset comes directly after the 78 columns of the rule and nothing follows it, so the
  // colors do not run on into later output.
  EXPECT_EQ("\x1b[0;37;40m", got.back().substr(78));
}

TEST_F(Report, NoRowsInEitherMode) {
  for (RunMode mode : {RunMode::kBulletin, RunMode::kDoor}) {
    options.mode = mode;
    // The report writes the filled name back into caller, so each mode begins with an unfilled
    // one.
    caller = CallerInfo();
    auto table = TableOf({});
    ExpectedReport want;
    want.colors = colors;
    // Only door mode has the caller's own row. It appears even for a caller with no name, as 16
    // fill characters and zeros.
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
    // A report changes topCount, so each case starts from fresh options.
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
    // The table's names are filled with periods in every case, so the fill option is seen to act
    // on the caller's name only.
    std::vector<ReportRow> users = {UserRow(950, 0, 0, "USER ONE"),
                                    UserRow(0, 812, 64, "USER TWO")};
    auto table = TableOf(users);
    ExpectedReport want;
    want.colors = colors;
    // The two users allow two rows although topCount is 9. Row 1 uses up every nonzero figure, so
    // row 2 is written with placeholders in all three columns.
    want.rows = {{users[0].uploads, users[1].calls, users[1].downloads},
                 {PlaceholderCell(), PlaceholderCell(), PlaceholderCell()}};
    want.caller = CallerRow(120, 33, 7, c.shown);
    want.totals = ReportTotals{2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ExpectedReportLines(want), Write(*table));
    // The filled name is also left in caller itself. A name that already has 16 characters stays
    // as it is.
    EXPECT_EQ(c.shown, std::string(caller.name.view()));
  }
}

// A total wider than its field is written in full and makes the line longer, where cutting it
// would show a wrong figure. The calls, 268431360, have nine digits for six places, which moves
// the rest of that line three columns to the right.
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
