// The whole report from any USER.CTL, switches and colours, in both modes,
// read back from standard output: the table, totals and caller's figures as the
// shared model's scan finds them, the rows as row-by-row passes pick them, and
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
#include "options/run_options.h"
#include "platform/posix/settings.h"
#include "ranking/user_table.h"
#include "report/report_layout.h"
#include "report/report_writer.h"
#include "require.h"
#include "support/expected_report.h"
#include "support/memory_file.h"
#include "support/output_capture.h"
#include "support/report_model.h"
#include "words.h"

namespace {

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
  const ReportColors reportColors{
      std::string(colors.heading.view()), std::string(colors.data.view()),
      std::string(colors.title.view()), std::string(colors.frame.view())};

  RunOptions options;
  options.mode = door ? RunMode::kDoor : RunMode::kBulletin;
  options.topCount = door ? kDoorRows : kBulletinRows;
  ReadSwitches(SplitWords(door ? "DOOR" : "7", fields[4]), options);
  CallerInfo caller;
  caller.name = fields[5];
  caller.wantsAnsi = (flags & 2) != 0;
  const std::string callerName(caller.name.view());

  ModelOptions model;
  model.topCount = options.topCount;
  model.excluded = options.excludedLevels.view();
  model.periods = options.padWithPeriods;
  model.totals = options.showTotals;
  model.door = door;
  model.callerName = callerName;
  ModelScan scan = ModelScanUsers(users, model);
  CreateUserTable(kDefaultHeap, table);
  StartUserFile(MemoryDosFile(users),
                static_cast<std::uint32_t>(std::min<std::size_t>(
                    users.size() / kUserRecordSize, kMaxUserRecords)),
                userFile);
  Totals totals;
  ScanUsers(userFile, options, config, caller, table, totals);
  CloseUserFile(userFile);

  Require(table.entryCount == scan.entries.size(), "entries as the model");
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    const UserEntry& entry = table.entries[i];
    const ModelEntry& want = scan.entries[i];
    Require(entry.name.view() == want.name && entry.calls == want.calls &&
                entry.uploadKb == want.uploadKb &&
                entry.downloadKb == want.downloadKb,
            "each entry as the model scan makes it");
  }
  const ReportTotals& t = scan.totals;
  Require(totals.users == t.users && totals.calls == t.calls &&
              totals.uploadKb == t.uploadKb &&
              totals.filesUploaded == t.filesUploaded &&
              totals.downloadKb == t.downloadKb &&
              totals.filesDownloaded == t.filesDownloaded,
          "totals as the model");
  Require(caller.calls == scan.callerCalls &&
              caller.uploadKb == scan.callerUploadKb &&
              caller.downloadKb == scan.callerDownloadKb &&
              caller.name.view() == callerName,
          "the caller's figures from the last record of that name");

  std::vector<ReportRow> rows = ModelRows(scan, model.topCount);
  // Standard output alone, in the ANSI form: the channels of a door run on
  // no serial port, whatever the layout's mode.
  ReportChannels channels;
  channels.mode = RunMode::kDoor;
  channels.wantsAnsi = true;
  std::vector<std::string> lines = LinesOf(StandardOutputOf(
      [&] { WriteReport(channels, options, colors, caller, totals, table); }));

  std::size_t want =
      6 + rows.size() + (door ? 2 : 0) + 1 + (options.showTotals ? 4 : 0);
  Require(lines.size() == want, "as many lines as the report has");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReportRow& r = rows[i];
    Require(lines[6 + i] == ExpectedRowLine(reportColors, r),
            "rows as row-by-row passes pick them");
  }
  if (door) {
    std::string name = FilledName(callerName, options.padWithPeriods);
    Require(lines[6 + rows.size()] == lines[5],
            "the caller's row follows a separator");
    Require(lines[7 + rows.size()] ==
                ExpectedRowLine(reportColors,
                                CallerRow(scan.callerUploadKb, scan.callerCalls,
                                          scan.callerDownloadKb, name)),
            "the caller's row");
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
