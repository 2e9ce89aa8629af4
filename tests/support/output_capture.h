// Standard output of an in-process test sent to a descriptor of the test's
// choosing, so that the program's own writing path is the one tested.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Runs `writes` with descriptor 1 on `fd` (StartStandardOutput having looked
// at it), then flushes standard output and puts descriptor 1 back. Aborts
// the test binary when descriptor 1 cannot be moved.
void WithStandardOutputOn(int fd, const std::function<void()>& writes);

// Runs `writes` with standard output on a fresh memory file and returns
// what reached it.
std::string StandardOutputOf(const std::function<void()>& writes);

// The lines of `text`, each ended by CR LF, without their ends; bytes after
// the last CR LF make a last line.
std::vector<std::string> LinesOf(std::string_view text);
