/*
 * Splits the request file's bytes into words and sorts them into switches to pass on and words to
 * refuse, which RefusalLine then reports in one line.
 */
#include "bridge/door_request.h"

#include "common/ascii_case.h"
#include "common/door_switch.h"

namespace {

// Without the cast, bytes from 128 up would be negative where char is signed and would split
// words.
bool Separates(char ch) { return static_cast<unsigned char>(ch) <= 32; }

}  // namespace

bool RequestComplete(std::string_view bytes) {
  return bytes.size() >= kRequestMax ||
         bytes.find_first_of("\r\n") != std::string_view::npos;
}

DoorRequest ReadDoorRequest(std::string_view bytes) {
  DoorRequest request;
  if (bytes.size() > kRequestMax) {
    request.cut = true;
    // The byte just past the limit tells whether the last word is whole: if it separates, that
    // word ends exactly at 127 and is kept.
    bool midWord = !Separates(bytes[kRequestMax]);
    bytes = bytes.substr(0, kRequestMax);
    // The word the end cuts is not the word KORVA.BAT was given.
    if (midWord)
      while (!bytes.empty() && !Separates(bytes.back())) bytes.remove_suffix(1);
  }
  bool first = true;
  for (std::size_t at = 0; at < bytes.size();) {
    if (Separates(bytes[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && !Separates(bytes[end])) ++end;
    std::string word(bytes.substr(at, end - at));
    at = end;
    // Only the very first word is dropped this way; a second "door" goes through MatchSwitch like
    // any other word.
    if (first && SameIgnoringCase(word, "door")) {
      first = false;
      continue;
    }
    first = false;
    if (MatchSwitch(word) != SwitchKind::kNone)
      request.switches.push_back(word);
    else
      request.refused.push_back(word);
  }
  return request;
}

std::string RefusalLine(const DoorRequest& request, const std::string& path) {
  std::string line;
  if (request.cut) {
    line = "longer than a DOS command line (" + std::to_string(kRequestMax) +
           " bytes): the rest is not read";
  }
  if (!request.refused.empty()) {
    line += line.empty() ? "" : "; ";
    line += "refused";
    for (const std::string& word : request.refused) line += " " + word;
    line +=
        " (korva DOOR takes /LN:, /EX:, /NT and /NF), the door runs without "
        "them";
  }
  return line.empty() ? line : path + ": " + line;
}
