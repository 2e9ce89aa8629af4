#include "ranking/top_rows.h"

#include <algorithm>

namespace {

std::uint16_t& Figure(UserEntry& entry, int column) {
  if (column == kUploadColumn) return entry.uploadKb;
  if (column == kCallsColumn) return entry.calls;
  return entry.downloadKb;
}

RowPick Pick(UserTable& table, TopRowOrder& order, int column) {
  RowPick pick;
  if (order.next[column] < order.count[column]) {
    pick.entry = order.entries[column][order.next[column]++];
  }
  // The placeholder's own figures are never shown, whatever they hold.
  std::uint16_t& figure = Figure(table.entries[pick.entry - 1], column);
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
  // One key per entry, largest figure first and then entry order, so that
  // a plain sort of the keys gives the order of the row-by-row passes.
  static std::uint32_t keys[kMaxUserRecords];
  for (int column = 0; column < kColumnCount; ++column) {
    std::uint16_t count = 0;
    for (std::uint16_t n = 2; n <= table.entryCount; ++n) {
      UserEntry entry = table.entries[n - 1];
      std::uint16_t figure = Figure(entry, column);
      if (figure > 0) keys[count++] = std::uint32_t{0xFFFFu - figure} << 16 | n;
    }
    std::sort(keys, keys + count);
    for (std::uint16_t i = 0; i < count; ++i) {
      order.entries[column][i] = static_cast<std::uint16_t>(keys[i] & 0xFFFF);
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
