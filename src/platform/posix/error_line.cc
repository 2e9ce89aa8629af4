#include "platform/posix/error_line.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/descriptor.h"

namespace {

// Whole lines go out in one write whenever they fit.
struct Line {
  char bytes[1024];
  std::size_t used = 0;
  WhenFull whenFull;
  bool dropped = false;  // standard error took less than it was given
};

void Hand(Line& line) {
  std::size_t written = 0;
  if (!line.dropped) {
    WriteDescriptor(2, line.bytes, line.used, line.whenFull, written);
    line.dropped = written < line.used;
  }
  line.used = 0;
}

void Put(Line& line, char ch) {
  if (line.used == sizeof line.bytes) Hand(line);
  line.bytes[line.used++] = ch;
}

void PutEscaped(Line& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto code = static_cast<unsigned char>(ch);
    if (code >= 32 && code < 127) {
      Put(line, ch);
      continue;
    }
    Put(line, '\\');
    Put(line, 'x');
    Put(line, kHex[code >> 4]);
    Put(line, kHex[code & 15]);
  }
}

void WriteLine(Line& line, std::string_view prefix,
               std::initializer_list<std::string_view> parts) {
  for (char ch : prefix) Put(line, ch);
  for (std::string_view part : parts) PutEscaped(line, part);
  Put(line, '\n');
  Hand(line);
}

}  // namespace

void WriteErrorLine(std::string_view message, std::string_view prefix) {
  Line line;
  line.whenFull = WhenFull::kWait;
  WriteLine(line, prefix, {message});
}

void WriteErrorLineNow(std::initializer_list<std::string_view> parts) {
  int saved = errno;
  Line line;
  line.whenFull = WhenFull::kStop;
  // A blocking standard error that is full would hold the write: it takes
  // nothing now, so the line is dropped before it starts.
  struct pollfd entry = {2, POLLOUT, 0};
  line.dropped = poll(&entry, 1, 0) != 1;
  WriteLine(line, "korva: ", parts);
  errno = saved;
}

bool NeedsQuotes(std::string_view text) {
  return text.empty() || text.front() == ' ' || text.back() == ' ' ||
         text.find('\t') != std::string_view::npos;
}

std::string ShownName(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}
