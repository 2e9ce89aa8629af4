// StripColorSequences on any bytes, against a one-pass reference: every ESC
// goes with the 9 characters after it, and nothing else changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "report/row_builder.h"
#include "require.h"

namespace {

std::string ReferenceStrip(std::string_view text) {
  text = text.substr(0, kTextMax);  // a line holds at most 255 characters
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      i += 9;
      continue;
    }
    plain.push_back(text[i]);
  }
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Text plain = StripColorSequences(input);
  Require(plain.view() == ReferenceStrip(input), "agrees with the reference");
  Require(plain.view().find('\x1b') == std::string_view::npos, "no ESC left");
  Require(plain.size() <= input.size(), "never longer than its input");
  return 0;
}
