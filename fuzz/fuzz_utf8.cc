// korva-bridge's UTF-8 caller on any bytes: what a UTF-8 terminal sends
// becomes at most as many code page 437 bytes, and what the BBS sends at
// most three times as many UTF-8 bytes with no byte 255 among them, the same
// however the reads split (the first byte picks a cut); code page 437
// without ESC comes back from its UTF-8 as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/utf8_caller.h"
#include "require.h"

namespace {

enum class Way { kFromCaller, kToCaller };

// The bytes in reads of `step` bytes, the first read `first` long.
std::string Convert(Way way, std::string_view input, std::size_t first,
                    std::size_t step) {
  Utf8Caller state;
  std::string out;
  auto take = [&](std::string_view bytes) {
    if (way == Way::kFromCaller)
      DecodeUtf8FromCaller(state, bytes, out);
    else
      EncodeUtf8ForCaller(state, bytes, out);
  };
  std::size_t cut = first < input.size() ? first : input.size();
  take(input.substr(0, cut));
  for (std::size_t at = cut; at < input.size(); at += step)
    take(input.substr(at, step));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  for (Way way : {Way::kFromCaller, Way::kToCaller}) {
    std::string whole = Convert(way, input, input.size(), 1);
    Require(Convert(way, input, bytes[0], 7) == whole &&
                Convert(way, input, 0, 1) == whole,
            "the same bytes however the reads split");
    if (way == Way::kFromCaller) {
      Require(whole.size() <= input.size(), "never more bytes than keys");
    } else {
      Require(whole.size() <= 3 * input.size(), "at most three bytes a byte");
      Require(whole.find('\xff') == std::string::npos, "no byte 255 in UTF-8");
      if (input.find('\x1b') == std::string_view::npos)
        Require(Convert(Way::kFromCaller, whole, whole.size(), 1) == input,
                "code page 437 comes back from its UTF-8");
    }
  }
  return 0;
}
