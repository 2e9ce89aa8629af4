/*
 * Takes the caller's name and ANSI wish from the first line of GTUSER.BBS, the only line read. The
 * file is closed before that line is parsed, so a failed close ends the run first.
 */
#include "hostfiles/caller_file.h"

#include <string>

#include "common/numbers.h"
#include "console/fatal_error.h"
#include "ending/run_end.h"
#include "hostfiles/text_reader.h"
#include "platform/dos/dos_file.h"

void ParseCallerLine(const Text& line, CallerInfo& caller) {
  caller.wantsAnsi = FindText("NOANSI", line) == 0;
  Text rest = DeleteText(line, 1, 2);
  int p = FindText(" ", rest);
  Text work = CopyText(rest, 1, p);
  rest = DeleteText(rest, 1, p);
  int q = FindText(" ", rest);
  work.Append(CopyText(rest, 1, q - 1));
  // A trailing ';' goes together with the character before it: "JOHN DOE7;" becomes "JOHN DOE".
  if (!work.empty() && work.At(static_cast<int>(work.size())) == ';') {
    work = DeleteText(work, static_cast<int>(work.size()) - 1, 2);
  }
  caller.name = work;
}

void ReadCallerFile(const PathText& hostDir, CallerInfo& caller) {
  Text joined(hostDir);
  joined.Append("\\GTUSER.BBS");
  PathText path(joined);
  DosFile file;
  OpenHostTextFile(path, file);
  TextReader reader;
  StartTextReader(file, reader);
  Text line;
  CheckIo(ReadTextLine(reader, line), kSiteCallerRead);
  CheckIo(CloseDosFile(file), kSiteCallerClose);
  ParseCallerLine(line, caller);
}
