#include "console/usage.h"

#include <string_view>

#include "common/version.h"
#include "ending/run_end.h"
#include "platform/dos/standard_output.h"

bool IsInfoRequest(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  const std::string& word = words[0];
  return word == "--help" || word == "-h" || word == "--version";
}

namespace {

// KORVA's own help: ASCII, at most 79 columns and 40 lines.
constexpr std::string_view kHelp =
    "Usage: korva bulletin [/LN:number] [/EX:access_levels] [/NT] [/NF]\n"
    "       korva DOOR [/LN:number] [/EX:access_levels] [/NT] [/NF]\n"
    "       korva --help | -h | --version\n"
    "\n"
    "Writes the Top User Report of a BBS host's user file: the top "
    "uploaders,\n"
    "callers and downloaders, and the host's totals.\n"
    "  bulletin mode  argument 1 is the bulletin number: the report goes to "
    "the\n"
    "                 bulletins NUMBER and NUMBER.CBS in GT.CNF's DD folder, "
    "and\n"
    "                 to standard output\n"
    "  door mode      argument 1 starts with D or d: the report goes to the\n"
    "                 caller online on standard output; Ctrl-C or Ctrl-K on "
    "the\n"
    "                 COM port of GT.CNF's CM line stops it; no screen view\n"
    "  --help, -h     this help; --version prints the version\n"
    "\n"
    "Switches:\n"
    "  /LN:number        ranked rows, decimal or $hex (default 11, door mode "
    "9)\n"
    "  /EX:levels        access levels to pass over, as in /EX:0WX\n"
    "  /NT               no totals box\n"
    "  /NF               blanks instead of periods after the names\n"
    "\n"
    "Settings (environment):\n"
    "  GTPATH            the host folder, a DOS path such as C:\\BBS "
    "(required)\n"
    "  KORVA_DRIVE_X     host folder of DOS drive X: (default: none, "
    "unmapped)\n"
    "  KORVA_COM1..4     device of COM1..4, - for stdin (default "
    "/dev/ttyS0..3)\n"
    "  KORVA_CONSOLE     screen view: tty or none (default: /dev/tty if not "
    "stdout)\n"
    "  KORVA_SCREEN      file that gets the last screen, .BIN (default: "
    "none)\n"
    "  KORVA_CHARSET     cp437 or utf8, stdout and view (default: by the "
    "locale)\n"
    "  KORVA_VIDEO_MODE  BIOS video mode 0 to 255, 7 monochrome (default 3)\n"
    "  KORVA_HEAP        heap bytes for the user table (default 655360)\n"
    "\n"
    "Exit status: 0 done or stopped by the caller, 1 fatal error, 255 "
    "keyboard\n"
    "break, any other: a runtime error with that DOS error number (2, 3, "
    "5...).\n"
    "\n"
    "See korva(1).\n";

}  // namespace

void AnswerInfoRequest(const std::vector<std::string>& words) {
  std::string_view text = kHelp;
  if (words[0] == "--version") text = "korva " KORVA_VERSION "\n";
  CheckIo(WriteStandardOutput(text), kSiteInfoAnswer);
  EndRun(0);
}
