/*
 * Starts DOSBox without display or sound through RunKorvaProcess, so it shares that function's
 * time limit, output capture and result type.
 */
#include "support/dosbox.h"

std::vector<std::pair<std::string, std::string>> DosboxEnvironment(
    const std::string& home) {
  return {{"HOME", home},
          {"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"}};
}

KorvaRun RunDosbox(const std::string& dir) {
  KorvaCall start;
  start.program = kDosbox;
  start.args = {"-conf", dir + "/dosbox.conf"};
  start.env = DosboxEnvironment(dir);
  return RunKorvaProcess(start);
}
