// The usage text of the error screen, and the answers to --help and
// --version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UsageLine {
  std::uint8_t column;
  std::uint8_t row;
  const char* text;
};

// Code 254 is the screen's bullet.
inline constexpr UsageLine kUsageLines[] = {
    {2, 4, "KORVA bulletin|DOOR [/LN:number] [/EX:access_levels] [/NT] [/NF]"},
    {4, 6, "\xFE bulletin is the bulletin number (without pathname or"},
    {6, 7, "extension)  which  KORVA  creates  the  report  into"},
    {4, 8, "\xFE number is the number of top users to  display in the"},
    {6, 9, "report; default=11"},
    {4, 10, "\xFE access_levels are the access levels to exclude while"},
    {6, 11, "creating  the report;  listed as /EX:0WX,  or  /EX:0"},
    {4, 12, "\xFE the /NT parameter will force it to NOT construct the"},
    {4, 13, "  totals box at the end of the report"},
    {4, 14, "\xFE the /NF parameter replaces periods with blank spaces"},
    {0, 16, "if you  are having any  trouble or  do not  understand the"},
    {0, 17,
     "parameter  syntax,  leave  a  netmail  message to  "
     "X.Q. Dorvane at 1:99/42"},
};

// True when argument 1 is exactly --help, -h or --version, which is never a
// bulletin.
bool IsInfoRequest(const std::vector<std::string>& words);

// Prints KORVA's help (for --help and -h: ASCII, LF line ends) or the
// version on standard output and ends the run with status 0.
[[noreturn]] void AnswerInfoRequest(const std::vector<std::string>& words);
