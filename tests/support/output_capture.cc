/*
 * Points descriptor 1 at another target while the code under test writes, then puts it back, so
 * the real output path is used. StandardOutputOf does this with a memory file and reads that back.
 */
#include "support/output_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_file.h"
#include "platform/dos/standard_output.h"
#include "support/memory_file.h"

void WithStandardOutputOn(int fd, const std::function<void()>& writes) {
  // Text still held by stdio belongs to the old target and could otherwise land in the capture.
  std::fflush(stdout);
  int saved = dup(1);
  if (saved < 0 || dup2(fd, 1) < 0) std::abort();
  StartStandardOutput();
  writes();
  FlushStandardOutput();
  if (dup2(saved, 1) < 0) std::abort();
  close(saved);
  StartStandardOutput();
}

std::string StandardOutputOf(const std::function<void()>& writes) {
  DosFile file = MemoryDosFile("");
  WithStandardOutputOn(file.fd, writes);
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  // The writes moved the offset shared with descriptor 1, so pread counts its own from 0.
  while ((n = pread(file.fd, buffer, sizeof buffer, at)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  CloseDosFile(file);
  return bytes;
}

std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    // Without a further CR LF the rest is the last line, and emptying the view ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}
