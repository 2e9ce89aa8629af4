#include "console/fatal_error.h"

#include <string>

#include "common/text.h"
#include "console/screen_writer.h"
#include "console/usage.h"
#include "ending/run_end.h"
#include "platform/dos/standard_output.h"
#include "platform/pc/console_view.h"
#include "platform/posix/error_line.h"
#include "platform/process.h"

namespace {

constexpr int kFatalStatus = 1;

}  // namespace

void FatalError(std::string_view message, std::string_view detail,
                std::string_view hint) {
  Text shown(message);
  ScreenWrite(0, 2, kYellowAttribute, shown);
  for (const UsageLine& line : kUsageLines) {
    ScreenWrite(line.column, line.row, kGreyAttribute, line.text);
  }
  // The cursor goes below the error screen first, so that on a terminal
  // without the view the line stands just above the prompt.
  DosFailure cursor = WriteStandardOutput("\x1b[19H");
  if (cursor.code == 0) cursor = FlushStandardOutput();
  // Where the view does not draw the error screen, standard error has it.
  if (!ConsoleViewDrawsOn(2)) {
    std::string note(shown.view());
    for (std::string_view more : {detail, hint}) {
      if (more.empty()) continue;
      note += " (";
      note.append(more);
      note += ')';
    }
    WriteErrorLine(note);
  }
  CheckIo(cursor, kSiteErrorCursor);
  LeaveProcess(kFatalStatus);
}
