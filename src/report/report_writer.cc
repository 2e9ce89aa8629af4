#include "report/report_writer.h"

#include <algorithm>
#include <cstring>

#include "console/remote_abort.h"
#include "hostfiles/user_file.h"
#include "platform/dos/standard_output.h"
#include "run/fatal_error.h"
#include "run/run_end.h"

namespace {

constexpr char kEsc = 27;

// The plain form of `text` after `drop` characters still to be dropped,
// appended to `out`; returns how many remain to be dropped after it.
std::size_t AppendStripped(std::string_view text, std::size_t drop, char* out,
                           std::size_t& size) {
  std::size_t skipped = std::min(drop, text.size());
  text.remove_prefix(skipped);
  drop -= skipped;
  while (!text.empty()) {
    std::size_t esc = text.find(kEsc);
    std::size_t kept = std::min(esc, text.size());
    std::memcpy(out + size, text.data(), kept);
    size += kept;
    if (esc == std::string_view::npos) break;
    std::size_t dropped = std::min(text.size(), esc + 10);
    drop = esc + 10 - dropped;
    text.remove_prefix(dropped);
  }
  return drop;
}

std::string_view Ansi(const ReportLine& line) {
  return {line.ansi, line.ansiSize};
}

std::string_view Plain(const ReportLine& line) {
  return {line.plain, line.plainSize};
}

}  // namespace

// One pass from left to right: deleting the first ESC and its 9 followers
// and searching again from the start would come to the same text, at the
// cost of a copy of the line per sequence.
Text StripColorSequences(std::string_view text) {
  text = text.substr(0, kTextMax);
  Text result;
  std::size_t size = 0;
  AppendStripped(text, 0, result.chars, size);
  result.length = static_cast<std::uint8_t>(size);
  return result;
}

void WriteReportLine(ReportChannels& channels, const Text& line) {
  ReportLine forms;
  std::memcpy(forms.ansi, line.chars, line.size());
  forms.ansiSize = line.size();
  AppendStripped(line, 0, forms.plain, forms.plainSize);
  WriteReportLine(channels, forms);
}

void WriteReportLine(ReportChannels& channels, ReportLine& line) {
  bool door = channels.mode == RunMode::kDoor;
  if (door) CheckRemoteAbort(channels.comPort);
  std::memcpy(line.ansi + line.ansiSize, "\r\n", 2);
  line.ansiSize += 2;
  std::memcpy(line.plain + line.plainSize, "\r\n", 2);
  line.plainSize += 2;
  bool ansiOut = !door || channels.wantsAnsi;
  CheckIo(WriteStandardOutput(ansiOut ? Ansi(line) : Plain(line)),
          kSiteLineOutput);
  if (door) return;
  CheckIo(WriteBulletinFile(channels.ansiBulletin, Ansi(line)), kSiteLineAnsi);
  CheckIo(WriteBulletinFile(channels.plainBulletin, Plain(line)),
          kSiteLinePlain);
}

void OpenBulletinFiles(const PathText& hostDir, const HostConfig& config,
                       ReportChannels& channels) {
  BulletinFile& ansi = channels.ansiBulletin;
  BulletinFile& plain = channels.plainBulletin;
  CheckIo(LocateBulletinFile(config.ansiBulletinPath, ansi), kSiteAnsiCreate);
  CheckIo(LocateBulletinFile(config.plainBulletinPath, plain),
          kSitePlainCreate);
  // The 79-character cut or a NUL can leave both names, or a host file's
  // name, on one file; the report would then overwrite it.
  if (SameBulletinFile(ansi, plain)) {
    FatalError("both bulletins would be one file: " +
                   std::string(config.ansiBulletinPath.view()),
               ansi.dosPath + " is " + ansi.target + " and " + plain.dosPath +
                   " is " + plain.target + ", one file");
  }
  PathText hostFiles[] = {HostConfigPath(hostDir),
                          UserFilePath(hostDir, config)};
  for (const BulletinFile* bulletin : {&ansi, &plain}) {
    for (const PathText& hostFile : hostFiles) {
      if (BulletinIsFile(*bulletin, hostFile.view())) {
        FatalError("bulletin would replace a host file: " + bulletin->dosPath,
                   bulletin->dosPath + " is " + bulletin->target +
                       ", the same file as " + std::string(hostFile.view()));
      }
    }
  }
  CheckIo(CreateBulletinFile(channels.ansiBulletin), kSiteAnsiCreate);
  CheckIo(CreateBulletinFile(channels.plainBulletin), kSitePlainCreate);
  CheckIo(WriteBulletinFile(channels.ansiBulletin, "\x1b[2J"),
          kSiteAnsiOpening);
  CheckIo(WriteBulletinFile(channels.plainBulletin, "\f"), kSitePlainOpening);
}

void CloseBulletinFiles(ReportChannels& channels) {
  // A failing standard output must still leave the old bulletins in place.
  CheckIo(FlushStandardOutput(), kSiteLineOutput);
  CheckIo(FinishBulletinFile(channels.ansiBulletin), kSiteAnsiClose);
  CheckIo(FinishBulletinFile(channels.plainBulletin), kSitePlainClose);
  CheckIo(ReplaceBulletins(channels.ansiBulletin, channels.plainBulletin),
          kSiteReplace);
}
