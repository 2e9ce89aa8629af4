// The row-by-row choice of top uploaders, callers and downloaders, checked
// against the one model of the selection.
#include "ranking/top_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/expected_report.h"
#include "support/report_model.h"

namespace {

struct Figures {
  std::uint16_t calls = 0, uploadKb = 0, downloadKb = 0;
};

// A table whose entries 2 onward hold `users`; the placeholder keeps
// `placeholder` as figures, which the selection must never show.
std::unique_ptr<UserTable> TableOf(const std::vector<Figures>& users,
                                   Figures placeholder = {}) {
  auto table = std::make_unique<UserTable>();
  table->entryCount = static_cast<std::uint16_t>(users.size() + 1);
  table->entries[0].name = std::string(16, '\xC4');
  table->entries[0].calls = placeholder.calls;
  table->entries[0].uploadKb = placeholder.uploadKb;
  table->entries[0].downloadKb = placeholder.downloadKb;
  for (std::size_t i = 0; i < users.size(); ++i) {
    UserEntry& entry = table->entries[i + 1];
    entry.name = "USER" + std::to_string(i + 2);
    entry.calls = users[i].calls;
    entry.uploadKb = users[i].uploadKb;
    entry.downloadKb = users[i].downloadKb;
  }
  return table;
}

std::string PickText(const RowPick& pick) {
  return "(" + std::to_string(pick.entry) + ", " + std::to_string(pick.value) +
         ")";
}

std::string RowTextOf(const TopRow& row) {
  return PickText(row.uploads) + " " + PickText(row.calls) + " " +
         PickText(row.downloads);
}

// A pick as the report shows it: the figure and the entry's name.
std::string CellText(const UserTable& table, const RowPick& pick) {
  return std::to_string(pick.value) + " " +
         std::string(table.entries[pick.entry - 1].name.view());
}

std::string CellText(const ReportCell& cell) {
  return std::to_string(cell.value) + " " + cell.name;
}

// Runs the selection on `table` row by row against the one model of the
// selection (support/report_model) given the same entries, comparing each
// row's figures and names (every name of TableOf is its own), and checks
// that each chosen figure is used up in the table.
void ExpectSameAsModel(UserTable& table, std::uint16_t topCount) {
  ModelScan scan;
  // The model's placeholder shows 0 whatever the table's holds.
  scan.entries.push_back({PlaceholderName(), 0, 0, 0});
  for (std::uint16_t n = 2; n <= table.entryCount; ++n) {
    const UserEntry& entry = table.entries[n - 1];
    scan.entries.push_back({std::string(entry.name.view()), entry.calls,
                            entry.uploadKb, entry.downloadKb});
  }
  const std::vector<ReportRow> want = ModelRows(scan, topCount);
  auto order = std::make_unique<TopRowOrder>();
  std::uint16_t rowCount = PrepareTopRows(table, topCount, *order);
  ASSERT_EQ(want.size(), rowCount);
  ASSERT_EQ(rowCount, topCount);
  for (std::uint16_t r = 0; r < rowCount; ++r) {
    TopRow got = SelectTopRow(table, *order);
    ASSERT_EQ(CellText(want[r].uploads) + " / " + CellText(want[r].calls) +
                  " / " + CellText(want[r].downloads),
              CellText(table, got.uploads) + " / " +
                  CellText(table, got.calls) + " / " +
                  CellText(table, got.downloads))
        << "row " << r + 1;
    const std::pair<RowPick, std::uint16_t UserEntry::*> picks[] = {
        {got.uploads, &UserEntry::uploadKb},
        {got.calls, &UserEntry::calls},
        {got.downloads, &UserEntry::downloadKb}};
    for (const auto& [pick, figure] : picks) {
      if (pick.entry == 1) continue;
      ASSERT_EQ(0, table.entries[pick.entry - 1].*figure)
          << "row " << r + 1 << ", entry " << pick.entry << " not used up";
    }
  }
}

TEST(TopRows, WorkedExample) {
  // X, Y and Z are entries 2, 3 and 4.
  auto table = TableOf({{5, 0, 7}, {5, 3, 7}, {9, 0, 0}});
  auto order = std::make_unique<TopRowOrder>();
  std::uint16_t topCount = 11;
  ASSERT_EQ(3, PrepareTopRows(*table, topCount, *order));
  EXPECT_EQ(3, topCount);
  EXPECT_EQ("(3, 3) (4, 9) (2, 7)", RowTextOf(SelectTopRow(*table, *order)));
  EXPECT_EQ("(1, 0) (2, 5) (3, 7)", RowTextOf(SelectTopRow(*table, *order)));
  EXPECT_EQ("(1, 0) (3, 5) (1, 0)", RowTextOf(SelectTopRow(*table, *order)));
  for (std::uint16_t n = 2; n <= 4; ++n) {
    const UserEntry& entry = table->entries[n - 1];
    EXPECT_EQ(0, entry.calls + entry.uploadKb + entry.downloadKb) << n;
  }
}

TEST(TopRows, RowCountIsTopCountCappedAtTheUsers) {
  const struct {
    std::uint16_t topCount;
    std::size_t users;
    std::uint16_t rows;
  } cases[] = {
      {11, 5, 5},   {11, 11, 11},  {11, 12, 11},  {6, 5, 5},
      {5, 5, 5},    {0, 5, 0},     {0, 0, 0},     {11, 0, 0},
      {1, 4095, 1}, {65535, 7, 7}, {65535, 0, 0}, {65535, 4095, 4095},
  };
  auto order = std::make_unique<TopRowOrder>();
  for (const auto& c : cases) {
    auto table = TableOf(std::vector<Figures>(c.users, Figures{1, 1, 1}));
    std::uint16_t topCount = c.topCount;
    EXPECT_EQ(c.rows, PrepareTopRows(*table, topCount, *order))
        << c.topCount << " with " << c.users;
    EXPECT_EQ(c.rows, topCount) << c.topCount << " with " << c.users;
  }
}

// Figures drawn from small ranges, so that ties and zeros are common, or
// from the whole 16-bit range; each column has its own kind.
std::uint16_t Draw(std::mt19937& random, int kind) {
  switch (kind) {
    case 0:
      return static_cast<std::uint16_t>(random() % 3);
    case 1:
      return static_cast<std::uint16_t>(random() % 8);
    case 2:
      return static_cast<std::uint16_t>(random() % 4 == 0 ? 0 : random());
    case 3: {
      static const std::uint16_t kEdges[] = {0, 1, 65534, 65535, 32768};
      return kEdges[random() % 5];
    }
    default:
      return static_cast<std::uint16_t>(random());
  }
}

void RandomTableCase(std::mt19937& random, std::size_t users) {
  int kinds[3];
  for (int& kind : kinds) kind = static_cast<int>(random() % 5);
  std::vector<Figures> figures(users);
  for (Figures& f : figures) {
    f.calls = Draw(random, kinds[0]);
    f.uploadKb = Draw(random, kinds[1]);
    f.downloadKb = Draw(random, kinds[2]);
  }
  Figures placeholder;
  if (random() % 2 == 0) placeholder = {123, 456, 789};
  auto table = TableOf(figures, placeholder);
  const std::uint16_t counts[] = {
      0,
      1,
      11,
      65535,
      static_cast<std::uint16_t>(users),
      static_cast<std::uint16_t>(users + 1),
      static_cast<std::uint16_t>(random() % (users + 2))};
  std::uint16_t topCount = counts[random() % 7];
  SCOPED_TRACE("users " + std::to_string(users) + ", kinds " +
               std::to_string(kinds[0]) + std::to_string(kinds[1]) +
               std::to_string(kinds[2]) + ", topCount " +
               std::to_string(topCount));
  ExpectSameAsModel(*table, topCount);
}

TEST(TopRows, SameAsTheModelOnRandomTables) {
  std::mt19937 random(20240611);
  for (std::size_t users = 0; users <= 300; ++users) {
    RandomTableCase(random, users);
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < 4; ++i) {
    RandomTableCase(random, 4095);
    if (HasFatalFailure()) return;
  }
}

TEST(TopRows, EveryRowOfAFullTableOfTies) {
  // All rows of a 4095-user table in which every column ties throughout.
  auto table = TableOf(std::vector<Figures>(4095, Figures{7, 65535, 1}));
  ExpectSameAsModel(*table, 65535);
}

}  // namespace
