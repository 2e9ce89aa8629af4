// DOSBox as the tests start it: headless, its own settings file kept in the
// test's folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/korva_process.h"

inline constexpr char kDosbox[] = "/usr/bin/dosbox";

// The environment of a DOSBox with no display and no sound, whose own
// settings file goes to `home`.
std::vector<std::pair<std::string, std::string>> DosboxEnvironment(
    const std::string& home);

// Runs DOSBox on `dir`/dosbox.conf until it exits, its settings in `dir`.
KorvaRun RunDosbox(const std::string& dir);
