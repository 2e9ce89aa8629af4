#include "platform/posix/error_line.h"

#include <cstddef>

#include "platform/posix/descriptor.h"

void WriteErrorLine(std::string_view message) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Whole lines go out in one write whenever they fit.
  char line[1024];
  std::size_t used = 0;
  auto put = [&](char ch) {
    if (used == sizeof line) {
      WriteDescriptor(2, line, used);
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
    put('\\');
    put('x');
    put(kHex[code >> 4]);
    put(kHex[code & 15]);
  }
  put('\n');
  WriteDescriptor(2, line, used);
}
