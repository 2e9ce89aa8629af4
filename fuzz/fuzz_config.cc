// GT.CNF of any bytes, read in both modes: the lines as a reference splitter
// finds them, colour members that are pieces of well-formed sequences of at
// most 10 characters, paths of at most 79, and port and folders as the last
// line of their key gives them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "hostfiles/host_config.h"
#include "hostfiles/text_reader.h"
#include "options/run_options.h"
#include "require.h"
#include "support/memory_file.h"

namespace {

// CR ends a line and takes an LF after it along; Ctrl-Z or the end ends the
// file; a line keeps its first 255 characters. There is always one line.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = bytes.find_first_of("\r\x1a", at);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(at, std::min(end - at, kTextMax)));
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') {
      ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    if (at >= bytes.size() || bytes[at] == '\x1a') return lines;
  }
}

bool IsBackgroundPair(std::string_view pair) {
  return pair.size() == 2 && pair[0] >= '0' && pair[0] <= '7' && pair[1] == 'm';
}

// An optional ESC "[" i ";3" c ";4", then background pairs digit "m".
bool WellFormedColor(std::string_view member) {
  if (member.size() > kColorMax) return false;
  if (!member.empty() && member[0] == '\x1b') {
    if (member.size() < 8 || member.substr(1, 1) != "[" ||
        (member[2] != '0' && member[2] != '1') || member.substr(3, 2) != ";3" ||
        member[5] < '0' || member[5] > '7' || member.substr(6, 2) != ";4") {
      return false;
    }
    member.remove_prefix(8);
  }
  for (; !member.empty(); member.remove_prefix(2)) {
    if (!IsBackgroundPair(member.substr(0, 2))) return false;
  }
  return true;
}

std::string_view ValueOf(std::string_view line) {
  return line.size() > 3 ? line.substr(3) : std::string_view();
}

struct ReferenceConfig {
  std::uint8_t comPort = 0;
  std::string userFileDir, ansiPath, plainPath;
};

ReferenceConfig ReferenceRead(const std::vector<std::string>& lines,
                              RunMode mode, std::string_view name) {
  ReferenceConfig want;
  for (std::string_view line : lines) {
    // An empty line and "C" alone find the first key, "L" alone finds LR.
    if (line.empty() || line == "C" || line.starts_with("CM")) {
      want.comPort = static_cast<std::uint8_t>(ParseInteger(ValueOf(line)));
    }
    if (line == "L" || line.starts_with("LR")) {
      want.userFileDir = ValueOf(line).substr(0, kPathMax);
    }
    if (line.starts_with("DD") && mode == RunMode::kBulletin) {
      std::string path = std::string(ValueOf(line)) + "\\" + std::string(name);
      want.plainPath = path.substr(0, kPathMax);
      want.ansiPath = (path + ".CBS").substr(0, kPathMax);
    }
  }
  return want;
}

HostConfig ReadBoth(std::string_view bytes, RunMode mode, const Text& name,
                    const std::vector<std::string>& lines) {
  static TextReader reader;
  DosFile file = MemoryDosFile(bytes);
  StartTextReader(file, reader);
  HostConfig config;
  Require(ReadConfigLines(reader, mode, name, config).code == 0,
          "memory lines read");
  Require(CloseDosFile(file).code == 0, "memory file closed");
  for (const ColorText* member : {&config.colors.heading, &config.colors.data,
                                  &config.colors.title, &config.colors.frame}) {
    Require(member->size() <= kColorMax, "colour members at most 10");
    Require(WellFormedColor(*member), "colour members well formed");
  }
  Require(config.userFileDir.size() <= kPathMax &&
              config.ansiBulletinPath.size() <= kPathMax &&
              config.plainBulletinPath.size() <= kPathMax,
          "paths at most 79");
  ReferenceConfig want = ReferenceRead(lines, mode, name);
  Require(config.comPort == want.comPort, "port of the last CM line");
  Require(config.userFileDir.view() == want.userFileDir,
          "folder of the last LR line");
  Require(config.ansiBulletinPath.view() == want.ansiPath &&
              config.plainBulletinPath.view() == want.plainPath,
          "bulletin names of the last DD line, bulletin mode only");
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Byte 1 tells how many of the next bytes form the bulletin name.
  std::size_t nameSize =
      input.empty() ? 0 : static_cast<std::uint8_t>(input[0]) % 12;
  input.remove_prefix(std::min<std::size_t>(1, input.size()));
  Text name(input.substr(0, nameSize));
  input.remove_prefix(std::min(nameSize, input.size()));

  std::vector<std::string> want = ReferenceLines(input);
  static TextReader reader;
  DosFile file = MemoryDosFile(input);
  StartTextReader(file, reader);
  for (std::size_t i = 0;; ++i) {
    Text line;
    Require(ReadTextLine(reader, line).code == 0, "memory lines read");
    Require(i < want.size() && line.view() == want[i],
            "lines as the reference splits them");
    bool atEnd = false;
    Require(AtTextEnd(reader, atEnd).code == 0, "memory end test");
    if (atEnd) {
      Require(i + 1 == want.size(), "as many lines as the reference");
      break;
    }
  }
  Require(CloseDosFile(file).code == 0, "memory file closed");

  HostConfig bulletin = ReadBoth(input, RunMode::kBulletin, name, want);
  HostConfig door = ReadBoth(input, RunMode::kDoor, name, want);
  Require(bulletin.colors.heading == door.colors.heading &&
              bulletin.colors.data == door.colors.data &&
              bulletin.colors.title == door.colors.title &&
              bulletin.colors.frame == door.colors.frame &&
              bulletin.comPort == door.comPort &&
              bulletin.userFileDir == door.userFileDir,
          "the mode changes only the bulletin names");
  return 0;
}
