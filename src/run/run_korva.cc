#include "run/run_korva.h"

#include <new>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "common/version.h"
#include "console/fatal_error.h"
#include "console/screen_writer.h"
#include "console/usage.h"
#include "ending/run_end.h"
#include "hostfiles/caller_file.h"
#include "hostfiles/host_config.h"
#include "hostfiles/user_file.h"
#include "options/run_options.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/environment.h"
#include "platform/dos/standard_output.h"
#include "platform/pc/ports.h"
#include "platform/pc/screen.h"
#include "platform/pc/serial.h"
#include "platform/posix/error_line.h"
#include "platform/posix/settings.h"
#include "platform/process.h"
#include "ranking/user_table.h"
#include "report/report_layout.h"
#include "report/report_writer.h"

namespace {

// Everything the phases share, alive for the whole run.
struct Run {
  Settings settings;
  PathText hostDir;
  RunOptions options;
  HostConfig config;
  CallerInfo caller;
  UserFile userFile;
  UserTable table;
  Totals totals;
  ReportChannels channels;
};

// Bulletin mode on a UTF-8 terminal echoes in UTF-8 unless KORVA_CHARSET
// says otherwise.
bool EchoIsUtf8(Charset charset, RunMode mode) {
  if (charset != Charset::kDefault) return charset == Charset::kUtf8;
  return mode == RunMode::kBulletin && StandardOutputIsTerminal() &&
         LocaleIsUtf8();
}

// The console view follows KORVA_CHARSET, else the locale, in both modes.
bool ViewIsUtf8(Charset charset) {
  if (charset != Charset::kDefault) return charset == Charset::kUtf8;
  return LocaleIsUtf8();
}

// What the run needs of GT.CNF: bulletin mode cannot go on without a DD
// line; a door whose CM names no port from 1 to 4 runs, but its caller
// cannot stop the report.
void CheckHostConfig(const PathText& hostDir, RunMode mode,
                     const HostConfig& config) {
  std::string path(HostConfigPath(hostDir).view());
  if (mode == RunMode::kBulletin && (config.keysRead & kKeyDd) == 0) {
    FatalError("no DD line in " + path, {}, MissingKeyHints(config, kKeyDd));
  }
  path = ShownName(path);
  if (mode != RunMode::kDoor ||
      (config.comPort >= 1 && config.comPort <= kComPorts)) {
    return;
  }
  std::string line;
  if ((config.keysRead & kKeyCm) == 0) {
    line = path + " has no CM line, so no port from 1 to 4";
  } else {
    // As written, so that a blank or "COM1" shows.
    line = "CM in " + path + " is " + ShownName(config.comPortText) +
           ", not a port from 1 to 4";
  }
  line += ": the caller cannot stop the report";
  if (std::string hints = MissingKeyHints(config, kKeyCm); !hints.empty()) {
    line += " (" + hints + ")";
  }
  WriteErrorLine(line);
}

// Switches the run passes over, or reads as the rules make of them.
void WarnAboutSwitches(const RunOptions& options) {
  const std::vector<std::string>& unknown = options.unknownSwitches;
  if (!unknown.empty()) {
    std::string line;
    for (const std::string& word : unknown) {
      if (!line.empty()) line += ", ";
      line += word;
    }
    line += unknown.size() == 1 ? " is not a switch" : " are not switches";
    line += " (/LN:number, /EX:levels, /NT, /NF); passed over";
    WriteErrorLine(line);
  }
  if (!options.oddRowCount.empty()) {
    WriteErrorLine("the value of " + options.oddRowCount +
                   " is not a whole decimal or $ hex number; it counts as " +
                   std::to_string(options.topCount) + " rows");
  }
}

bool StartsDoorWord(const std::vector<std::string>& words) {
  return !words.empty() && UpperAscii(words[0][0]) == 'D';
}

}  // namespace

void RunKorva(int argc, char** argv) {
  std::set_new_handler(HeapOverflow);
  Run run;
  StartProcess();
  std::vector<std::string> words = CommandWords(argc, argv);
  StartStandardOutput();
  // Asking for help or the version touches nothing else.
  // The help is ASCII: no charset to read for it.
  if (IsInfoRequest(words)) AnswerInfoRequest(words);
  // Settings are read once, up front, so that a bad one is reported on every
  // run; the stand-ins take theirs from the record.
  Settings& settings = run.settings;
  ReadSettings(settings);
  StartDrives(settings);
  StartSerialLines(settings);
  StartScreen(settings, StartsDoorWord(words), ViewIsUtf8(settings.charset));

  std::string gtPath;
  if (!LookUpGtPath(gtPath) || gtPath.empty()) {
    FatalError("GTPATH variable not found in environment");
  }
  run.hostDir = gtPath;
  run.caller.calls = run.caller.uploadKb = run.caller.downloadKb = 0;

  CheckIo(WriteStandardOutput("\x1b[2J"), kSiteClearScreen);
  CheckIo(FlushStandardOutput(), kSiteClearScreen);
  ScreenWrite(0, 0, kGreyAttribute,
              "KORVA " KORVA_VERSION
              " - Top User Report of the host's uploaders, callers and "
              "downloaders");

  if (words.empty()) FatalError("no output bulletin filename specified");
  // On POSIX a leading dash marks an option, and no bulletin starts with one:
  // "--hlep" must not become a bulletin in the live folder.
  if (words[0][0] == '-') FatalError("unknown option: " + words[0]);
  RunOptions& options = run.options;
  options.mode = RunMode::kBulletin;
  options.bulletinName = words[0];
  if (StartsDoorWord(words)) {
    options.mode = RunMode::kDoor;
    options.topCount = kDoorRows;
  }
  if (words[0].find_first_of(".\\/") != std::string::npos) {
    FatalError(
        "pathnames and extensions are not allowed as the bulletin number");
  }
  SetStandardOutputUtf8(EchoIsUtf8(settings.charset, options.mode));

  ReadHostConfig(run.hostDir, options.mode, options.bulletinName, run.config);
  CheckHostConfig(run.hostDir, options.mode, run.config);
  if (options.mode == RunMode::kDoor) ReadCallerFile(run.hostDir, run.caller);
  ReadSwitches(words, options);
  WarnAboutSwitches(options);

  OpenUserFile(run.hostDir, run.config, run.userFile);
  CreateUserTable(settings.heapSize, run.table);
  ScanUsers(run.userFile, options, run.config, run.caller, run.table,
            run.totals);
  CloseUserFile(run.userFile);

  ReportChannels& channels = run.channels;
  channels.mode = options.mode;
  channels.wantsAnsi = run.caller.wantsAnsi;
  channels.comPort = run.config.comPort;
  if (options.mode == RunMode::kBulletin) {
    OpenBulletinFiles(run.hostDir, run.config, channels);
  }
  WriteReport(channels, options, run.config.colors, run.caller, run.totals,
              run.table);
  if (options.mode == RunMode::kBulletin) CloseBulletinFiles(channels);
  EndRun(0);
}
