/*
 * Turns GT.CNF into a HostConfig line by line. ReadHostConfig opens the file, and ReadConfigLines
 * feeds its lines to ApplyConfigLine, which looks up the first two characters in one key list; the
 * position found picks both the case to run and the ConfigKey bit to note. A colour is built from
 * two lines, the foreground key first and the background key after it. MissingKeyHints turns the
 * notes on odd keys and the byte-order mark into text for a message.
 */
#include "hostfiles/host_config.h"

#include <string>

#include "common/ascii_case.h"
#include "common/numbers.h"
#include "ending/run_end.h"
#include "platform/dos/dos_file.h"
#include "platform/posix/error_line.h"

namespace {

// The order is shared with ConfigKey: the nth key here must be bit n - 1 there. The dots keep two
// neighbours from forming a false match such as "MW".
constexpr const char* kKeys = "CM.WF.DU.HF.OF.LR.DD.WB.DV.HB.OB";

// Where each key starts in kKeys, 1-based, as FindText tells it.
constexpr int kKeyStride = 3;
constexpr int kCmAt = 1;
constexpr int kWfAt = kCmAt + kKeyStride;
constexpr int kDuAt = kWfAt + kKeyStride;
constexpr int kHfAt = kDuAt + kKeyStride;
constexpr int kOfAt = kHfAt + kKeyStride;
constexpr int kLrAt = kOfAt + kKeyStride;
constexpr int kDdAt = kLrAt + kKeyStride;
constexpr int kWbAt = kDdAt + kKeyStride;
constexpr int kDvAt = kWbAt + kKeyStride;
constexpr int kHbAt = kDvAt + kKeyStride;
constexpr int kObAt = kHbAt + kKeyStride;
// 1 + 10 * 3 = 31 for eleven keys; the build fails when a position drops out of the chain.
static_assert(kObAt == 31);

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The ConfigKey bit of the key found at `position`, or 0 between keys.
std::uint16_t KeyBit(int position) {
  // Position 19 (DD) gives 18 / 3 = 6 and so bit 6, kKeyDd; position 2, as for "M.", is not the
  // start of a key and gives 0.
  if (position < 1 || (position - 1) % kKeyStride != 0) return 0;
  return static_cast<std::uint16_t>(1u << ((position - 1) / kKeyStride));
}

constexpr const char* kForeground[16] = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
constexpr const char* kBackground = "04261537";

// Colour numbers out of the tables use their low bits, as 16-bit values.
ColorText Foreground(const Text& value) {
  // 19 & 15 is 3, so a value of 19 yields ESC "[0;36;4", left open for the background digit.
  auto n = static_cast<std::uint16_t>(ParseInteger(value)) & 15;
  ColorText member("\x1b[");
  member.Append(kForeground[n]);
  member.Append(";4");
  return member;
}

void AddBackground(ColorText& member, const Text& value) {
  // A value of 4 picks '1', which with the 'm' completes ESC "[0;36;41m". A foreground line read
  // later assigns the member anew and drops this part.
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
  if (position == 0) {
    // Passed over, as the host does; kept to explain a missing key.
    if (key.size() == 2) {
      Text upper = key;
      upper.chars[0] = UpperAscii(upper.chars[0]);
      upper.chars[1] = UpperAscii(upper.chars[1]);
      // KeyBit gives 0 when the upper-case pair is unknown too, so only real keys leave a mark.
      config.keysInOtherCase |= KeyBit(FindText(upper, kKeys));
    }
    return;
  }
  config.keysRead |= KeyBit(position);
  // Drops the key and the one character after it, whatever it is: "DD C:\GT" leaves "C:\GT".
  Text value = DeleteText(line, 1, 3);
  ColorSet& colors = config.colors;
  switch (position) {
    case kCmAt:
      config.comPort = static_cast<std::uint8_t>(ParseInteger(value));
      config.comPortText.assign(value.view());
      break;
    case kWfAt:
      colors.heading = Foreground(value);
      break;
    case kDuAt:
      colors.data = Foreground(value);
      break;
    case kHfAt:
      colors.title = Foreground(value);
      break;
    case kOfAt:
      colors.frame = Foreground(value);
      break;
    case kLrAt:
      config.userFileDir = value;
      break;
    case kDdAt:
      if (mode == RunMode::kBulletin) {
        config.ansiBulletinPath = BulletinPath(value, bulletinName, ".CBS");
        // Built again from the parts, since the PathText above has already been cut.
        config.uncutAnsiBulletinPath.assign(value.view());
        config.uncutAnsiBulletinPath += '\\';
        config.uncutAnsiBulletinPath.append(bulletinName.view());
        config.uncutAnsiBulletinPath += ".CBS";
        config.plainBulletinPath = BulletinPath(value, bulletinName, "");
      }
      break;
    case kWbAt:
      AddBackground(colors.heading, value);
      break;
    case kDvAt:
      AddBackground(colors.data, value);
      break;
    case kHbAt:
      AddBackground(colors.title, value);
      break;
    case kObAt:
      AddBackground(colors.frame, value);
      break;
    default:
      break;
  }
}

DosFailure ReadConfigLines(TextReader& reader, RunMode mode,
                           const Text& bulletinName, HostConfig& config) {
  for (bool first = true;; first = false) {
    Text line;
    DosFailure failure = ReadTextLine(reader, line);
    if (failure.code != 0) return failure;
    // The mark's bytes stand where the key should, so this first line matches no key; the flag
    // lets MissingKeyHints say why.
    if (first && line.view().starts_with(kByteOrderMark)) {
      config.byteOrderMark = true;
    }
    ApplyConfigLine(line, mode, bulletinName, config);
    bool atEnd = false;
    // Asked after the line, not before, so an empty file still passes one empty line, handled as
    // CM.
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
  // GTPATH without its drive letter is the likely mistake.
  OpenHostTextFile(path, file, HostPathHint(path));
  TextReader reader;
  StartTextReader(file, reader);
  CheckIo(ReadConfigLines(reader, mode, bulletinName, config), kSiteConfigRead);
  CheckIo(CloseDosFile(file), kSiteConfigClose);
  // Read as the host reads it, but a file saved on Linux is the likely cause
  // of what follows.
  if (reader.bareLineFeed) {
    std::string note = ShownName(path.view());
    note +=
        " has line feeds without a carriage return, but its lines end at "
        "CR; unix2dos converts the file";
    WriteErrorLine(note);
  }
}

std::string MissingKeyHints(const HostConfig& config, std::uint16_t key) {
  std::string hints;
  if ((config.keysInOtherCase & key) != 0) {
    // `key` must be a single ConfigKey bit, as the loop stops only on an equal one: kKeyDd stops
    // at 19, and offset 18 holds "DD".
    int position = 1;
    while (KeyBit(position) != key) position += kKeyStride;
    std::string_view name = std::string_view(kKeys).substr(position - 1, 2);
    hints += "a line \"";
    for (char ch : name) hints += LowerAscii(ch);
    hints += " ...\" is not read: keys are upper case";
  }
  if (config.byteOrderMark) {
    if (!hints.empty()) hints += "; ";
    hints += "the file starts with a UTF-8 byte-order mark";
  }
  return hints;
}

std::string_view HostPathHint(const PathText& dosPath) {
  if (dosPath.empty() || dosPath.view()[0] != '\\') return {};
  return "a path without a drive letter is a host path";
}
