// Standard output: written through per write on a character device,
// buffered otherwise, optionally transcoded from code page 437 to UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_error.h"

// Looks at what standard output is. Call once at start.
void StartStandardOutput();

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

// True when the locale's codeset is UTF-8.
bool LocaleIsUtf8();

// From now on bytes 128 to 255 (and no control code) go out as UTF-8 glyphs.
void SetStandardOutputUtf8(bool utf8);

// Writes `bytes`; returns the failed write's failure (code 0 when none).
DosFailure WriteStandardOutput(std::string_view bytes);

// Hands buffered bytes to the system; returns the failure (code 0 when none).
DosFailure FlushStandardOutput();

// Hands buffered bytes, then `ascii`, to the system, taking nothing from
// the heap: the last words of a run whose memory may be exhausted and whose
// standard output may be failing. `ascii` goes out unbuffered and
// untranscoded, and failures are ignored.
void WriteLastStandardOutput(std::string_view ascii);
