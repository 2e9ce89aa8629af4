// The whole report from any USER.CTL, switches and colours, in both modes,
// collected in memory: the table, totals and caller's figures as a plain
// reference scan finds them, the rows as row-by-row passes pick them, and
// plain lines of 78 columns without ESC whenever the colours are complete.
//
// Input: byte 1 holds flags (1 door mode, 2 caller takes ANSI, 4 colours from
// GT.CNF colour numbers), byte 2 the length of a header that follows; the
// header's fields, split at LF, are the four colours (heading, data, title,
// frame; raw bytes, or foreground and background numbers), the switch words
// and the door caller's name. The bytes after the header are USER.CTL.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/host_config.h"
#include "hostfiles/user_file.h"
#include "ranking/user_table.h"
#include "report/report_layout.h"
#include "report/report_writer.h"
#include "require.h"
#include "run/run_options.h"
#include "support/memory_file.h"
#include "words.h"

namespace {

// The record layout as the host documents it.
constexpr std::size_t kRecord = 176;
constexpr std::size_t kMaxRecords = 4096;

std::uint16_t WordAt(std::string_view record, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(record[at]) |
                                    static_cast<unsigned char>(record[at + 1])
                                        << 8);
}

struct RefEntry {
  std::string name;
  std::uint16_t calls = 0, uploadKb = 0, downloadKb = 0;
};

struct Reference {
  std::vector<RefEntry> entries;  // [0] is the placeholder
  Totals totals;
  std::uint16_t callerCalls = 0, callerUploadKb = 0, callerDownloadKb = 0;
};

Reference ReferenceScan(std::string_view users, const RunOptions& options,
                        std::string_view callerName) {
  Reference ref;
  ref.entries.push_back({std::string(16, '\xC4'), 0, 0, 0});
  bool door = options.mode == RunMode::kDoor;
  std::size_t count = std::min(users.size() / kRecord, kMaxRecords);
  for (std::size_t k = 2; k <= count; ++k) {
    std::string_view record = users.substr((k - 1) * kRecord, kRecord);
    ref.totals.users += 1;
    ref.totals.calls += WordAt(record, 66);
    ref.totals.uploadKb += WordAt(record, 142);
    ref.totals.filesUploaded += WordAt(record, 144);
    ref.totals.downloadKb += WordAt(record, 146);
    ref.totals.filesDownloaded += WordAt(record, 148);
    std::string_view field = record.substr(1, 31);
    std::size_t nul = field.find('\0');
    std::string name(nul == std::string_view::npos
                         ? std::string_view()
                         : field.substr(0, std::min<std::size_t>(nul, 16)));
    if (door && name == callerName) {
      ref.callerCalls = WordAt(record, 66);
      ref.callerUploadKb = WordAt(record, 142);
      ref.callerDownloadKb = WordAt(record, 146);
    }
    bool passed = record[0] != 0 || record[68] != 0 || record[113] == 0 ||
                  options.excludedLevels.view().find(record[134]) !=
                      std::string_view::npos;
    if (passed) continue;
    name.resize(16, options.padWithPeriods ? '.' : ' ');
    ref.entries.push_back(
        {name, WordAt(record, 66), WordAt(record, 142), WordAt(record, 146)});
  }
  return ref;
}

struct RefPick {
  std::size_t entry = 0;
  std::uint16_t value = 0;
};

// One row: in each column the first entry with the largest figure left.
void PickColumn(std::vector<RefEntry>& entries, std::uint16_t RefEntry::*figure,
                RefPick& pick) {
  pick = RefPick();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].*figure > pick.value) {
      pick.value = entries[i].*figure;
      pick.entry = i;
    }
  }
  entries[pick.entry].*figure = 0;
}

std::vector<std::string> Fields(std::string_view header) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t lf; (lf = header.find('\n', at)) != std::string_view::npos;
       at = lf + 1) {
    fields.emplace_back(header.substr(at, lf - at));
  }
  fields.emplace_back(header.substr(at));
  fields.resize(std::max<std::size_t>(fields.size(), 6));
  return fields;
}

// The colours as GT.CNF's colour keys build them from two numbers.
void ColorsFromNumbers(const std::vector<std::string>& fields,
                       HostConfig& config) {
  static const char* const kKeys[4][2] = {
      {"WF ", "WB "}, {"DU ", "DV "}, {"HF ", "HB "}, {"OF ", "OB "}};
  for (int i = 0; i < 4; ++i) {
    const std::string& field = fields[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < 2 && k < field.size(); ++k) {
      Text line(kKeys[i][k]);
      line.Append(NumberText(static_cast<signed char>(field[k])));
      ApplyConfigLine(line, RunMode::kDoor, Text(), config);
    }
  }
}

bool CompleteOrEmpty(std::string_view member) {
  return member.empty() || (member.size() == kColorMax && member[0] == '\x1b' &&
                            member.find('\x1b', 1) == std::string_view::npos);
}

std::size_t Excess(std::size_t width, std::size_t field) {
  return width > field ? width - field : 0;
}

std::size_t MegabyteWidth(std::uint32_t kilobytes) {
  return std::max<std::size_t>(std::to_string(kilobytes / 100).size(), 2) + 1;
}

// A totals line is 78 columns unless one of its three figures is wider.
std::size_t TotalsWidth(std::uint32_t count, std::uint32_t files,
                        std::uint32_t kilobytes) {
  return 78 + Excess(std::to_string(count).size(), 6) +
         Excess(std::to_string(files).size(), 7) +
         Excess(MegabyteWidth(kilobytes), 7);
}

UserFile userFile;
UserTable table;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 2) return 0;
  const auto flags = static_cast<std::uint8_t>(input[0]);
  const bool door = (flags & 1) != 0;
  std::size_t headerSize = std::min<std::size_t>(
      static_cast<std::uint8_t>(input[1]), input.size() - 2);
  std::vector<std::string> fields = Fields(input.substr(2, headerSize));
  std::string_view users = input.substr(2 + headerSize);

  HostConfig config;  // port 0: no serial line is read in door mode
  if (flags & 4) {
    ColorsFromNumbers(fields, config);
  } else {
    config.colors.heading = fields[0];
    config.colors.data = fields[1];
    config.colors.title = fields[2];
    config.colors.frame = fields[3];
  }
  const ColorSet& colors = config.colors;

  RunOptions options;
  options.mode = door ? RunMode::kDoor : RunMode::kBulletin;
  options.topCount = door ? kDoorRows : kBulletinRows;
  ReadSwitches(SplitWords(door ? "DOOR" : "7", fields[4]), options);
  CallerInfo caller;
  caller.name = fields[5];
  caller.wantsAnsi = (flags & 2) != 0;
  const std::string callerName(caller.name.view());

  Reference ref = ReferenceScan(users, options, callerName);
  CreateUserTable(table);
  StartUserFile(MemoryDosFile(users),
                static_cast<std::uint32_t>(std::min<std::size_t>(
                    users.size() / kUserRecordSize, kMaxUserRecords)),
                userFile);
  Totals totals;
  ScanUsers(userFile, options, config, caller, table, totals);
  CloseUserFile(userFile);

  Require(table.entryCount == ref.entries.size(), "entries as the reference");
  for (std::size_t i = 0; i < ref.entries.size(); ++i) {
    const UserEntry& entry = table.entries[i];
    const RefEntry& want = ref.entries[i];
    Require(entry.name.view() == want.name && entry.calls == want.calls &&
                entry.uploadKb == want.uploadKb &&
                entry.downloadKb == want.downloadKb,
            "each entry as the reference scan makes it");
  }
  const Totals& t = ref.totals;
  Require(totals.users == t.users && totals.calls == t.calls &&
              totals.uploadKb == t.uploadKb &&
              totals.filesUploaded == t.filesUploaded &&
              totals.downloadKb == t.downloadKb &&
              totals.filesDownloaded == t.filesDownloaded,
          "totals as the reference");
  Require(caller.calls == ref.callerCalls &&
              caller.uploadKb == ref.callerUploadKb &&
              caller.downloadKb == ref.callerDownloadKb &&
              caller.name.view() == callerName,
          "the caller's figures from the last record of that name");

  std::size_t rowCount = options.topCount >= ref.entries.size()
                             ? ref.entries.size() - 1
                             : options.topCount;
  std::vector<Text> lines;
  ReportChannels channels;
  channels.mode = options.mode;
  channels.wantsAnsi = caller.wantsAnsi;
  channels.collected = &lines;
  WriteReport(channels, options, colors, caller, totals, table);

  std::size_t want =
      6 + rowCount + (door ? 2 : 0) + 1 + (options.showTotals ? 4 : 0);
  Require(lines.size() == want, "as many lines as the report has");
  std::vector<RefEntry> left = ref.entries;
  for (std::size_t i = 0; i < rowCount; ++i) {
    RefPick up, calls, down;
    PickColumn(left, &RefEntry::uploadKb, up);
    PickColumn(left, &RefEntry::calls, calls);
    PickColumn(left, &RefEntry::downloadKb, down);
    Text row = RowText(colors, up.value, ref.entries[up.entry].name,
                       calls.value, ref.entries[calls.entry].name, down.value,
                       ref.entries[down.entry].name);
    Require(lines[6 + i].view() == row.view(),
            "rows as row-by-row passes pick them");
  }
  if (door) {
    std::string name = callerName;
    name.resize(16, options.padWithPeriods ? '.' : ' ');
    Require(lines[6 + rowCount].view() == lines[5].view(),
            "the caller's row follows a separator");
    Text row = RowText(colors, ref.callerUploadKb, name, ref.callerCalls, name,
                       ref.callerDownloadKb, name);
    Require(lines[7 + rowCount].view() == row.view(), "the caller's row");
  }

  bool complete =
      CompleteOrEmpty(colors.heading) && CompleteOrEmpty(colors.data) &&
      CompleteOrEmpty(colors.title) && CompleteOrEmpty(colors.frame);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Require(lines[i].size() <= 148, "no line comes near the 255 limit");
    if (!complete) continue;
    Text plain = StripColorSequences(lines[i]);
    Require(plain.view().find('\x1b') == std::string_view::npos,
            "no ESC in a plain line");
    std::size_t width = 78;
    if (options.showTotals && i == lines.size() - 3) {
      width = TotalsWidth(t.users, t.filesUploaded, t.uploadKb);
    }
    if (options.showTotals && i == lines.size() - 2) {
      width = TotalsWidth(t.calls, t.filesDownloaded, t.downloadKb);
    }
    Require(plain.size() == width, "plain lines of 78 columns");
  }
  return 0;
}
