// Time of choosing every row of a report from a full user table, with the
// row-by-row passes beside it for contrast. The rows are checked against
// the tests' one model of the selection (tests/support/report_model) before
// any time counts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ranking/top_rows.h"
#include "ranking/user_table.h"
#include "support/expected_report.h"
#include "support/report_model.h"

namespace {

// Many ties and a share of zeros, as real hosts have: a narrow range of
// figures over thousands of users, an eighth of them 0.
std::uint16_t RandomFigure(std::mt19937& random) {
  if (random() % 8 == 0) return 0;
  return static_cast<std::uint16_t>(1 + random() % 2000);
}

// Tables are large; keep them out of the benchmark's stack frames.
UserTable source;
UserTable work;
TopRowOrder order;

// A table of `users` users, entries 2 to users + 1, with names only.
void NameTable(UserTable& table, int users) {
  table = UserTable();
  table.entries[0].name = "Placeholder";
  for (int n = 2; n <= users + 1; ++n) {
    table.entries[n - 1].name = "USER " + std::to_string(n);
  }
  table.entryCount = static_cast<std::uint16_t>(users + 1);
}

// New figures for every user. Each timed report gets its own draw: sorting
// the same keys over and over lets the branch predictor learn them, which
// a real run, sorting once, never sees.
void DrawFigures(UserTable& table, std::mt19937& random) {
  for (std::uint16_t n = 2; n <= table.entryCount; ++n) {
    UserEntry& entry = table.entries[n - 1];
    entry.calls = RandomFigure(random);
    entry.uploadKb = RandomFigure(random);
    entry.downloadKb = RandomFigure(random);
  }
}

// The table a timed report uses up: the names and a fresh draw.
void FreshTable(UserTable& table, std::mt19937& random) {
  table = source;
  DrawFigures(table, random);
}

// The contrast, timed only: one pass over every entry per row, three
// comparisons per entry.
TopRow RowByRow(UserTable& table) {
  std::uint16_t maxCalls = 0, maxUploads = 0, maxDownloads = 0;
  TopRow row;
  for (std::uint16_t n = 2; n <= table.entryCount; ++n) {
    const UserEntry& entry = table.entries[n - 1];
    if (entry.calls > maxCalls) {
      maxCalls = entry.calls;
      row.calls.entry = n;
    }
    if (entry.uploadKb > maxUploads) {
      maxUploads = entry.uploadKb;
      row.uploads.entry = n;
    }
    if (entry.downloadKb > maxDownloads) {
      maxDownloads = entry.downloadKb;
      row.downloads.entry = n;
    }
  }
  row.calls.value = maxCalls;
  row.uploads.value = maxUploads;
  row.downloads.value = maxDownloads;
  table.entries[row.calls.entry - 1].calls = 0;
  table.entries[row.uploads.entry - 1].uploadKb = 0;
  table.entries[row.downloads.entry - 1].downloadKb = 0;
  return row;
}

bool SameCell(const UserTable& table, const RowPick& pick,
              const ReportCell& want) {
  return pick.value == want.value &&
         table.entries[pick.entry - 1].name.view() == want.name;
}

// The selection must pick the model's rows before its times mean anything.
bool SelectionAgrees(std::mt19937& random) {
  FreshTable(work, random);
  ModelScan scan;
  scan.entries.push_back({std::string(work.entries[0].name.view()), 0, 0, 0});
  for (std::uint16_t n = 2; n <= work.entryCount; ++n) {
    const UserEntry& entry = work.entries[n - 1];
    scan.entries.push_back({std::string(entry.name.view()), entry.calls,
                            entry.uploadKb, entry.downloadKb});
  }
  std::uint16_t topCount = 0xFFFF;
  std::vector<ReportRow> want = ModelRows(scan, topCount);
  std::uint16_t rows = PrepareTopRows(work, topCount, order);
  if (rows != want.size()) return false;
  for (std::uint16_t i = 0; i < rows; ++i) {
    TopRow got = SelectTopRow(work, order);
    if (!SameCell(work, got.uploads, want[i].uploads) ||
        !SameCell(work, got.calls, want[i].calls) ||
        !SameCell(work, got.downloads, want[i].downloads)) {
      return false;
    }
  }
  return true;
}

// PrepareTopRows and every row of a /LN:-1 report; the fresh table that
// each iteration uses up is not timed.
void BM_SortedSelection(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  NameTable(source, users);
  std::mt19937 random(static_cast<unsigned>(users));
  for (int i = 0; i < 3; ++i) {
    if (!SelectionAgrees(random)) {
      state.SkipWithError("sorted selection differs from the model");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    FreshTable(work, random);
    state.ResumeTiming();
    std::uint16_t topCount = 0xFFFF;
    std::uint16_t rows = PrepareTopRows(work, topCount, order);
    for (std::uint16_t i = 0; i < rows; ++i) {
      TopRow row = SelectTopRow(work, order);
      benchmark::DoNotOptimize(row);
    }
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(users);
  state.counters["rows"] = users;
}

// The quadratic reference: one pass over the table for every row.
void BM_RowByRowSelection(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  NameTable(source, users);
  std::mt19937 random(static_cast<unsigned>(users));
  for (auto _ : state) {
    state.PauseTiming();
    FreshTable(work, random);
    state.ResumeTiming();
    for (int i = 0; i < users; ++i) {
      TopRow row = RowByRow(work);
      benchmark::DoNotOptimize(row);
    }
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(users);
  state.counters["rows"] = users;
}

// What the untimed fresh table costs, to set beside the figures above.
void BM_FreshTable(benchmark::State& state) {
  int users = static_cast<int>(state.range(0));
  NameTable(source, users);
  std::mt19937 random(static_cast<unsigned>(users));
  for (auto _ : state) {
    FreshTable(work, random);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_SortedSelection)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4095)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();
BENCHMARK(BM_RowByRowSelection)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4095)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity();
BENCHMARK(BM_FreshTable)->Arg(4095)->Unit(benchmark::kMicrosecond);
