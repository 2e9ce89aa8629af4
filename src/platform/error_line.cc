/*
 * Escapes a message into one ASCII line in a stack buffer and writes it to descriptor 2, resuming
 * after short writes and giving up silently on errors.
 */
#include "platform/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

void WriteAllToError(const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(2, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void WriteErrorLine(std::string_view message) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Whole lines go out in one write whenever they fit.
  char line[1024];
  std::size_t used = 0;
  auto put = [&](char ch) {
    // Emptying the full buffer here splits a long message over several writes instead of cutting
    // it.
    if (used == sizeof line) {
      WriteAllToError(line, used);
      used = 0;
    }
    line[used++] = ch;
  };
  for (char ch : std::string_view("korva: ")) put(ch);
  for (char ch : message) {
    auto code = static_cast<unsigned char>(ch);
    if (code >= 32 && code < 127) {
      put(ch);
      continue;
    }
    // Byte 10 goes out as \x0A, so a newline in the message cannot split the line.
    put('\\');
    put('x');
    put(kHex[code >> 4]);
    put(kHex[code & 15]);
  }
  put('\n');
  WriteAllToError(line, used);
}
