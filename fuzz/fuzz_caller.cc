// The first line of GTUSER.BBS, however malformed: name and ANSI setting as a
// reference reading of the documented steps gives them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/text_reader.h"
#include "require.h"
#include "support/memory_file.h"

namespace {

// The raw first line: up to CR, Ctrl-Z or the end of the bytes.
std::string_view FirstLine(std::string_view bytes) {
  return bytes.substr(0, bytes.find_first_of("\r\x1a"));
}

// Two characters skipped, the first word with its blank, the second word
// without; a trailing ";" takes the character before it along.
std::string ReferenceName(std::string_view line) {
  std::string_view rest = line.substr(std::min<std::size_t>(2, line.size()));
  std::string work;
  std::size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) {
    work = rest.substr(0, blank + 1);
    rest.remove_prefix(blank + 1);
    std::size_t second = rest.find(' ');
    if (second != std::string_view::npos) work += rest.substr(0, second);
  }
  if (!work.empty() && work.back() == ';') {
    work.erase(work.size() >= 2 ? work.size() - 2 : 0);
  }
  return work.substr(0, kNameMax);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static TextReader reader;
  DosFile file = MemoryDosFile(input);
  StartTextReader(file, reader);
  Text line;
  Require(ReadTextLine(reader, line).code == 0, "a memory line reads");
  Require(CloseDosFile(file).code == 0, "memory file closed");
  std::string_view counted = FirstLine(input).substr(0, kTextMax);
  Require(line.view() == counted, "the line is the first 255 characters");

  CallerInfo caller;
  caller.calls = 7;
  ParseCallerLine(line, caller);
  Require(caller.name.size() <= kNameMax, "name at most 16");
  Require(caller.wantsAnsi == (counted.find("NOANSI") == std::string::npos),
          "NOANSI in the first 255 characters turns colour off");
  Require(caller.name.view() == ReferenceName(counted),
          "name as the reference reads it");
  Require(caller.calls == 7 && caller.uploadKb == 0 && caller.downloadKb == 0,
          "the figures are not the line's business");
  return 0;
}
