// Two temporary files moved over their targets together, whole or not at
// all (the bulletins: a report in both forms or in neither).
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/temp_file.h"

// A file the pair could neither remove nor put back.
struct PairLeftover {
  std::string path;      // its host path; "" when nothing was left
  bool earlier = true;   // it holds the first target's earlier file, else
                         // the new first file (with no earlier one)
  bool putBack = false;  // it was to be put back, else removed
  int error = 0;         // errno value of the failed rename or unlink
};

struct PairOutcome {
  int error = 0;        // errno value of the step that failed
  bool second = false;  // the failed step was the second file's
  PairLeftover left;
  std::string refused;  // why the earlier first file was not copied aside
                        // (EACCES): it is not the one looked at
};

// Moves two closed temporary files over their targets, whole or not at all:
// after a failure both targets lead to their earlier files (or to none),
// save what `outcome.left` names, and the second temporary file (the first
// too when nothing was moved) stays registered for the discard. What stays
// gets one line on standard error, calling the first target `firstName`
// (its DOS path), written before a signal held meanwhile can end the run.
// Returns 0 or the errno value.
int MoveTempFilePairIntoPlace(TempFile& first, TempFile& second,
                              std::string_view firstName, PairOutcome& outcome);
