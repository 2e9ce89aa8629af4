#include "hostfiles/host_config.h"

#include <string>

#include "common/numbers.h"
#include "platform/dos/dos_file.h"
#include "platform/posix/error_line.h"
#include "run/fatal_error.h"
#include "run/run_end.h"

namespace {

constexpr const char* kKeys = "CM.WF.DU.HF.OF.LR.DD.WB.DV.HB.OB";

constexpr const char* kForeground[16] = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
constexpr const char* kBackground = "04261537";

// Colour numbers out of the tables use their low bits, as 16-bit values.
ColorText Foreground(const Text& value) {
  auto n = static_cast<std::uint16_t>(ParseInteger(value)) & 15;
  ColorText member("\x1b[");
  member.Append(kForeground[n]);
  member.Append(";4");
  return member;
}

void AddBackground(ColorText& member, const Text& value) {
  auto n = static_cast<std::uint16_t>(ParseInteger(value)) & 7;
  member.Append(kBackground[n]);
  member.Append('m');
}

PathText BulletinPath(const Text& dir, const Text& bulletinName,
                      std::string_view extension) {
  Text path(dir);
  path.Append("\\");
  path.Append(bulletinName);
  path.Append(extension);
  return path;
}

}  // namespace

void ApplyConfigLine(const Text& line, RunMode mode, const Text& bulletinName,
                     HostConfig& config) {
  Text key = CopyText(line, 1, 2);
  // Meant: shorter lines match too; "" and "C" are CM, "W" is WF.
  int position = FindText(key, kKeys);
  if (position == 0) return;
  Text value = DeleteText(line, 1, 3);
  ColorSet& colors = config.colors;
  switch (position) {
    case 1:
      config.comPort = static_cast<std::uint8_t>(ParseInteger(value));
      break;
    case 4:
      colors.heading = Foreground(value);
      break;
    case 7:
      colors.data = Foreground(value);
      break;
    case 10:
      colors.title = Foreground(value);
      break;
    case 13:
      colors.frame = Foreground(value);
      break;
    case 16:
      config.userFileDir = value;
      break;
    case 19:
      if (mode == RunMode::kBulletin) {
        config.ansiBulletinPath = BulletinPath(value, bulletinName, ".CBS");
        config.uncutAnsiBulletinPath.assign(value.view());
        config.uncutAnsiBulletinPath += '\\';
        config.uncutAnsiBulletinPath.append(bulletinName.view());
        config.uncutAnsiBulletinPath += ".CBS";
        config.plainBulletinPath = BulletinPath(value, bulletinName, "");
      }
      break;
    case 22:
      AddBackground(colors.heading, value);
      break;
    case 25:
      AddBackground(colors.data, value);
      break;
    case 28:
      AddBackground(colors.title, value);
      break;
    case 31:
      AddBackground(colors.frame, value);
      break;
    default:
      break;
  }
}

DosFailure ReadConfigLines(TextReader& reader, RunMode mode,
                           const Text& bulletinName, HostConfig& config) {
  for (;;) {
    Text line;
    DosFailure failure = ReadTextLine(reader, line);
    if (failure.code != 0) return failure;
    ApplyConfigLine(line, mode, bulletinName, config);
    bool atEnd = false;
    failure = AtTextEnd(reader, atEnd);
    if (failure.code != 0 || atEnd) return failure;
  }
}

PathText HostConfigPath(const PathText& hostDir) {
  Text joined(hostDir);
  joined.Append("\\GT.CNF");
  return PathText(joined);
}

void ReadHostConfig(const PathText& hostDir, RunMode mode,
                    const Text& bulletinName, HostConfig& config) {
  PathText path = HostConfigPath(hostDir);
  DosFile file;
  OpenHostTextFile(path, file);
  TextReader reader;
  StartTextReader(file, reader);
  CheckIo(ReadConfigLines(reader, mode, bulletinName, config), kSiteConfigRead);
  CheckIo(CloseDosFile(file), kSiteConfigClose);
  // Read as the host reads it, but a file saved on Linux is the likely cause
  // of what follows.
  if (reader.bareLineFeed) {
    std::string note(path.view());
    note +=
        " has line feeds without a carriage return, but its lines end at "
        "CR; unix2dos converts the file";
    WriteErrorLine(note);
  }
  if (mode == RunMode::kBulletin && config.ansiBulletinPath.empty()) {
    std::string message = "no DD line in ";
    message.append(path.view());
    FatalError(message);
  }
}
