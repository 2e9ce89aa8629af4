/*
 * Reports an error that stops the run: FatalError puts the message on the screen with the usage
 * table under it, repeats the message on the error output if no console view is on, and leaves the
 * process with status 1.
 */
#include "run/fatal_error.h"

#include <string>

#include "common/text.h"
#include "console/screen_writer.h"
#include "platform/console_view.h"
#include "platform/process.h"
#include "platform/standard_output.h"
#include "run/run_end.h"

namespace {

constexpr int kFatalStatus = 1;

struct UsageLine {
  std::uint8_t column;
  std::uint8_t row;
  const char* text;
};

// The message takes row 2, so the table starts at row 4. Continuation lines sit at column 6 to
// line up behind the mark and the space at column 4.
constexpr UsageLine kUsage[] = {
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

}  // namespace

void FatalError(std::string_view message) {
  Text shown(message);
  ScreenWrite(0, 2, 14, shown);
  for (const UsageLine& line : kUsage) {
    ScreenWrite(line.column, line.row, 7, line.text);
  }
  if (!ConsoleViewIsOn()) {
    std::string note = "korva: ";
    note.append(shown.view());
    note += '\n';
    WriteErrorText(note);
  }
  CheckIo(WriteStandardOutput("\x1b[19H"), kSiteErrorCursor);
  CheckIo(FlushStandardOutput(), kSiteErrorCursor);
  LeaveProcess(kFatalStatus);
}
