#include "report/report_writer.h"

#include <cstring>
#include <string>

#include "common/numbers.h"
#include "console/fatal_error.h"
#include "console/remote_abort.h"
#include "ending/run_end.h"
#include "hostfiles/user_file.h"
#include "platform/dos/standard_output.h"
#include "platform/posix/error_line.h"

namespace {

// A figure too wide for its column pushes the frame out; the line is still
// written, as the host would, but the sysop hears of it once.
void TellTooWide(ReportChannels& channels, std::size_t width) {
  channels.toldTooWide = true;
  std::string line = "report line ";
  line.append(
      NumberText(static_cast<std::int32_t>(channels.linesWritten)).view());
  line += " is ";
  line.append(NumberText(static_cast<std::int32_t>(width)).view());
  line += " characters wide, wider than its box of ";
  line.append(NumberText(static_cast<std::int32_t>(kBoxWidth)).view());
  line += " (a figure too wide for its column); it is written as it is";
  WriteErrorLine(line);
}

// A failure on a bulletin path, with the hint for a GT.CNF path that is a
// host path, ends the run on the runtime error report.
void CheckBulletin(DosFailure failure, const PathText& dosPath,
                   std::uint32_t site) {
  if (failure.code == 0) return;
  if (std::string_view hint = HostPathHint(dosPath);
      !hint.empty() && failure.names) {
    failure.names->reason += " (";
    failure.names->reason.append(hint);
    failure.names->reason += ')';
  }
  RuntimeError(failure, site);
}

std::string_view Ansi(const ReportLine& line) {
  return {line.ansi, line.ansiSize};
}

std::string_view Plain(const ReportLine& line) {
  return {line.plain, line.plainSize};
}

}  // namespace

void WriteReportLine(ReportChannels& channels, const Text& line) {
  ReportLine forms;
  BuildLine(line.view(), forms);
  WriteReportLine(channels, forms);
}

void WriteReportLine(ReportChannels& channels, ReportLine& line) {
  bool door = channels.mode == RunMode::kDoor;
  if (door) CheckRemoteAbort(channels.comPort);
  ++channels.linesWritten;
  if (line.plainSize > kBoxWidth && !channels.toldTooWide) {
    TellTooWide(channels, line.plainSize);
  }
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
  // A cut name may stand for another file, whatever mounts lie between
  // (the same folder under two names has two devices), so none is used.
  if (config.uncutAnsiBulletinPath.size() > kPathMax) {
    FatalError("bulletin path too long: " + config.uncutAnsiBulletinPath);
  }
  BulletinFile& ansi = channels.ansiBulletin;
  BulletinFile& plain = channels.plainBulletin;
  CheckBulletin(LocateBulletinFile(config.ansiBulletinPath, ansi),
                config.ansiBulletinPath, kSiteAnsiCreate);
  CheckBulletin(LocateBulletinFile(config.plainBulletinPath, plain),
                config.plainBulletinPath, kSitePlainCreate);
  // The 79-character cut or a NUL can leave both names, or a host file's
  // name, on one file; the report would then overwrite it.
  if (SameBulletinFile(ansi, plain)) {
    FatalError("both bulletins would be one file: " +
                   std::string(config.ansiBulletinPath.view()),
               ShownName(ansi.dosPath) + " is " + ShownName(ansi.target) +
                   " and " + ShownName(plain.dosPath) + " is " +
                   ShownName(plain.target) + ", one file");
  }
  PathText hostFiles[] = {HostConfigPath(hostDir),
                          UserFilePath(hostDir, config)};
  for (const BulletinFile* bulletin : {&ansi, &plain}) {
    for (const PathText& hostFile : hostFiles) {
      if (BulletinIsFile(*bulletin, hostFile.view())) {
        FatalError("bulletin would replace a host file: " + bulletin->dosPath,
                   ShownName(bulletin->dosPath) + " is " +
                       ShownName(bulletin->target) + ", the same file as " +
                       ShownName(hostFile.view()));
      }
    }
  }
  CheckBulletin(CreateBulletinFile(channels.ansiBulletin),
                config.ansiBulletinPath, kSiteAnsiCreate);
  CheckBulletin(CreateBulletinFile(channels.plainBulletin),
                config.plainBulletinPath, kSitePlainCreate);
  CheckIo(WriteBulletinFile(channels.ansiBulletin, "\x1b[2J"),
          kSiteAnsiOpening);
  CheckIo(WriteBulletinFile(channels.plainBulletin, "\f"), kSitePlainOpening);
}

void CloseBulletinFiles(ReportChannels& channels) {
  // A failing standard output must still leave the old bulletins in place.
  CheckIo(FlushStandardOutput(), kSiteLineOutput);
  // Both bulletins go to the disk before either is waited for: one wait,
  // and on ext4 one journal commit, for the two. Failures are reported as
  // when each was finished in turn, the first bulletin's before the
  // second's.
  CheckIo(FlushBulletinFile(channels.ansiBulletin), kSiteAnsiClose);
  DosFailure plainWritten = FlushBulletinFile(channels.plainBulletin);
  CheckIo(FinishBulletinFile(channels.ansiBulletin), kSiteAnsiClose);
  CheckIo(plainWritten, kSitePlainClose);
  CheckIo(FinishBulletinFile(channels.plainBulletin), kSitePlainClose);
  CheckIo(ReplaceBulletins(channels.ansiBulletin, channels.plainBulletin),
          kSiteReplace);
}
