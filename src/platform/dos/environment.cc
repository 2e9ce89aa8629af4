/*
 * Finds GTPATH in the environment and splits the command line into words.
 */
#include "platform/dos/environment.h"

#include <unistd.h>

#include <string_view>

#include "common/ascii_case.h"

extern char** environ;

// The first match wins; without one `value` stays untouched, while "GTPATH=" gives true and an
// empty value.
bool LookUpGtPath(std::string& value) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals != 6) continue;
    if (!SameIgnoringCase(text.substr(0, equals), "GTPATH")) continue;
    value.assign(text.substr(equals + 1));
    return true;
  }
  return false;
}

// Joins the arguments with blanks, then cuts at bytes 1 to 32, so a quoted "A B" gives two words.
std::vector<std::string> CommandWords(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::vector<std::string> words;
  std::string word;
  for (char ch : line) {
    auto code = static_cast<unsigned char>(ch);
    if (code >= 1 && code <= 32) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified content.
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}
