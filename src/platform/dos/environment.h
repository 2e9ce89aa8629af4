// The environment and command line as DOS hands them to a program.
#pragma once

#include <string>
#include <vector>

// The value of the first environment entry whose name, upper-cased, is
// GTPATH. False when there is none.
bool LookUpGtPath(std::string& value);

// The words of the command line: every argument joined with blanks, then
// split at each character of code 1 to 32. Bytes 128 to 255 never split.
std::vector<std::string> CommandWords(int argc, char** argv);
