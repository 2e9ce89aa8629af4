// Reads the host's text files line by line: CR ends a line and takes an LF
// right after it along, Ctrl-Z or the end ends the file, 255 characters count.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/text.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

struct TextReader {
  DosFile* file = nullptr;  // the caller's, who closes it
  std::size_t position = 0;
  std::size_t filled = 0;
  bool physicalEnd = false;
  bool bareLineFeed = false;  // an LF came without a CR before it
  char buffer[4096];
};

// Opens the host text file at `path` for reading, or ends the run on the
// error screen with "error n encountered upon opening " + path, and `hint`
// on standard error when there is one.
void OpenHostTextFile(const PathText& path, DosFile& file,
                      std::string_view hint = {});

// Reads from the open `file`, which the caller keeps and closes.
void StartTextReader(DosFile& file, TextReader& reader);

// Reads the next line into `line`; returns the read's failure (code 0 when
// none).
DosFailure ReadTextLine(TextReader& reader, Text& line);

// Sets `atEnd` when no character remains or the next is Ctrl-Z; returns the
// read's failure (code 0 when none).
DosFailure AtTextEnd(TextReader& reader, bool& atEnd);
