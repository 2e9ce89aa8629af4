/*
 * Answers --help, -h and --version on standard output and ends the run with status 0.
 * AnswerInfoRequest reads words[0] unchecked, so IsInfoRequest has to say yes first.
 */
#include "run/usage.h"

#include <string_view>

#include "common/version.h"
#include "platform/dos/standard_output.h"
#include "run/run_end.h"

[[gnu::cold]] bool IsInfoRequest(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  const std::string& word = words[0];
  return word == "--help" || word == "-h" || word == "--version";
}

[[gnu::cold]] void AnswerInfoRequest(const std::vector<std::string>& words) {
  std::string text;
  if (words[0] == "--version") {
    text = "korva " KORVA_VERSION "\n";
  } else {
    for (const UsageLine& line : kUsageLines) {
      std::string_view shown(line.text);
      // For a text of blanks only, find_last_not_of gives npos; adding 1 wraps to 0 and leaves
      // nothing.
      shown = shown.substr(0, shown.find_last_not_of(' ') + 1);
      text.append(line.column, ' ');
      text.append(shown);
      text += '\n';
    }
    text += "\nSee korva(1) for the settings.\n";
  }
  CheckIo(WriteStandardOutput(text), kSiteInfoAnswer);
  EndRun(0);
}
