#include "ranking/top_rows.h"

namespace {

// Each column's figure, so that the passes read it without a choice per
// entry.
constexpr std::uint16_t UserEntry::*kFigures[kColumnCount] = {
    &UserEntry::uploadKb, &UserEntry::calls, &UserEntry::downloadKb};

// The largest figure first: its complement, as a key to sort up.
std::uint16_t Key(const UserEntry& entry, std::uint16_t UserEntry::*figure) {
  return static_cast<std::uint16_t>(0xFFFFu - entry.*figure);
}

RowPick Pick(UserTable& table, TopRowOrder& order, int column) {
  RowPick pick;
  if (order.next[column] < order.count[column]) {
    pick.entry = order.entries[column][order.next[column]++];
  }
  // The placeholder's own figures are never shown, whatever they hold.
  std::uint16_t& figure = table.entries[pick.entry - 1].*kFigures[column];
  if (pick.entry != 1) pick.value = figure;
  figure = 0;
  return pick;
}

}  // namespace

std::uint16_t PrepareTopRows(const UserTable& table, std::uint16_t& topCount,
                             TopRowOrder& order) {
  if (topCount >= table.entryCount) {
    topCount = static_cast<std::uint16_t>(table.entryCount - 1);
  }
  // Two stable counting passes, low byte of the figure and then high byte,
  // largest first: entries gathered in entry order keep it among equal
  // figures, the order of the row-by-row passes.
  for (int column = 0; column < kColumnCount; ++column) {
    std::uint16_t UserEntry::*figure = kFigures[column];
    std::uint16_t* gathered = order.entries[column];
    std::uint16_t* byLow = order.sorting;
    std::uint16_t lowStart[257] = {};
    std::uint16_t highStart[257] = {};
    std::uint16_t count = 0;
    for (std::uint16_t n = 2; n <= table.entryCount; ++n) {
      std::uint16_t key = Key(table.entries[n - 1], figure);
      if (key == 0xFFFF) continue;
      gathered[count++] = n;
      ++lowStart[(key & 0xFF) + 1];
      ++highStart[(key >> 8) + 1];
    }
    for (int b = 1; b < 257; ++b) {
      lowStart[b] = static_cast<std::uint16_t>(lowStart[b] + lowStart[b - 1]);
      highStart[b] =
          static_cast<std::uint16_t>(highStart[b] + highStart[b - 1]);
    }
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint16_t key = Key(table.entries[gathered[i] - 1], figure);
      byLow[lowStart[key & 0xFF]++] = gathered[i];
    }
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint16_t key = Key(table.entries[byLow[i] - 1], figure);
      gathered[highStart[key >> 8]++] = byLow[i];
    }
    order.count[column] = count;
    order.next[column] = 0;
  }
  return topCount;
}

TopRow SelectTopRow(UserTable& table, TopRowOrder& order) {
  TopRow row;
  row.uploads = Pick(table, order, kUploadColumn);
  row.calls = Pick(table, order, kCallsColumn);
  row.downloads = Pick(table, order, kDownloadColumn);
  return row;
}
