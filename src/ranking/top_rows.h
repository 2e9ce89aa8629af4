// Chooses, row by row, the top uploader, caller and downloader left in the
// user table, using up each chosen figure.
#pragma once

#include <cstdint>

#include "ranking/user_table.h"

struct RowPick {
  std::uint16_t entry = 1;
  std::uint16_t value = 0;
};

struct TopRow {
  RowPick uploads;
  RowPick calls;
  RowPick downloads;
};

enum TopColumn { kUploadColumn, kCallsColumn, kDownloadColumn, kColumnCount };

// Each column's entries with a figure above 0, largest first, ties in entry
// order: the order in which row-by-row passes would pick them, with the
// room PrepareTopRows sorts in. The caller owns it and passes it in.
struct TopRowOrder {
  std::uint16_t count[kColumnCount] = {};
  std::uint16_t next[kColumnCount] = {};
  // PrepareTopRows writes each column's first `count` entries.
  std::uint16_t entries[kColumnCount][kMaxUserRecords] = {};
  std::uint16_t sorting[kMaxUserRecords] = {};  // PrepareTopRows' own
};

// Caps `topCount` at the number of users in `table` and returns it as the
// row count; prepares `order` for SelectTopRow.
std::uint16_t PrepareTopRows(const UserTable& table, std::uint16_t& topCount,
                             TopRowOrder& order);

// The next row: in each column the entry with the largest figure left
// (strictly greater wins, so ties go to the earlier entry), or the
// placeholder with 0 when none is above 0. The chosen figures become 0.
TopRow SelectTopRow(UserTable& table, TopRowOrder& order);
