#include "report/report_writer.h"

#include <algorithm>
#include <cstring>

#include "console/remote_abort.h"
#include "hostfiles/user_file.h"
#include "platform/standard_output.h"
#include "run/fatal_error.h"
#include "run/run_end.h"

namespace {

constexpr char kEsc = 27;

// The line and its CR LF, for one write per channel.
struct LineBytes {
  std::size_t size = 0;
  char bytes[kTextMax + 2];
};

void Fill(LineBytes& out, const Text& line) {
  std::memcpy(out.bytes, line.chars, line.size());
  out.bytes[line.size()] = '\r';
  out.bytes[line.size() + 1] = '\n';
  out.size = line.size() + 2;
}

std::string_view View(const LineBytes& out) { return {out.bytes, out.size}; }

}  // namespace

// One pass from left to right: deleting the first ESC and its 9 followers
// and searching again from the start would come to the same text, at the
// cost of a copy of the line per sequence.
Text StripColorSequences(std::string_view text) {
  text = text.substr(0, kTextMax);
  Text result;
  while (!text.empty()) {
    std::size_t esc = text.find(kEsc);
    result.Append(text.substr(0, esc));
    if (esc == std::string_view::npos) break;
    text.remove_prefix(std::min(text.size(), esc + 10));
  }
  return result;
}

void WriteReportLine(ReportChannels& channels, const Text& line) {
  bool door = channels.mode == RunMode::kDoor;
  if (door) CheckRemoteAbort(channels.comPort);
  if (channels.collected != nullptr) {
    channels.collected->push_back(line);
    return;
  }
  Text plain = StripColorSequences(line);
  LineBytes ansiBytes;
  LineBytes plainBytes;
  Fill(ansiBytes, line);
  Fill(plainBytes, plain);
  bool ansiOut = !door || channels.wantsAnsi;
  CheckIo(WriteStandardOutput(View(ansiOut ? ansiBytes : plainBytes)),
          kSiteLineOutput);
  if (door) return;
  CheckIo(WriteBulletinFile(channels.ansiBulletin, View(ansiBytes)),
          kSiteLineAnsi);
  CheckIo(WriteBulletinFile(channels.plainBulletin, View(plainBytes)),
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
               std::string(config.ansiBulletinPath.view()));
  }
  PathText hostFiles[] = {HostConfigPath(hostDir),
                          UserFilePath(hostDir, config)};
  for (const BulletinFile* bulletin : {&ansi, &plain}) {
    for (const PathText& hostFile : hostFiles) {
      if (BulletinIsFile(*bulletin, hostFile.view())) {
        FatalError("bulletin would replace a host file: " + bulletin->dosPath);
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
