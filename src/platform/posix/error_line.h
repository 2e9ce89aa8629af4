// Lines on standard error, the sysop's: the program's name ("korva: ") and
// one line of text in which no byte can act as a terminal code.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Writes `prefix`, `message` with every byte below 32, 127 and above 127
// as \xHH, and LF to standard error, waiting while a non-blocking standard
// error is full; failures are ignored. Uses no heap. korva-bridge passes
// its own prefix.
void WriteErrorLine(std::string_view message,
                    std::string_view prefix = "korva: ");

// The same for the parts of a line, joined, from a signal handler or the
// end of the process (signals held): never waits, and a line that standard
// error cannot take at once is dropped. Async-signal-safe.
void WriteErrorLineNow(std::initializer_list<std::string_view> parts);

// `text` as a diagnostic names a path or setting value: inside double quotes
// when it is empty, begins or ends with a blank or holds a tab, so that the
// blank shows; as it is otherwise.
std::string ShownName(std::string_view text);

// True when ShownName puts `text` in quotes.
bool NeedsQuotes(std::string_view text);
