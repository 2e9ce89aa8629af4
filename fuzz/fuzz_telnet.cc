// korva-bridge's caller codec on any bytes a caller sends: the same data and
// answers however the reads split them (the first byte picks a cut), never
// more data than bytes, answers that are whole negotiations only, at most
// one for each three bytes of a request; raw passes the bytes as they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/caller_codec.h"
#include "require.h"

namespace {

struct Decoded {
  std::string data, reply;
};

// The bytes in reads of `step` bytes, the first read `first` long.
Decoded Decode(CallerCodecKind kind, std::string_view input, std::size_t first,
               std::size_t step) {
  CallerCodec codec;
  std::string offers;
  StartCallerCodec(codec, kind, offers);
  Decoded got;
  std::size_t cut = first < input.size() ? first : input.size();
  DecodeCaller(codec, input.substr(0, cut), got.data, got.reply);
  for (std::size_t at = cut; at < input.size(); at += step)
    DecodeCaller(codec, input.substr(at, step), got.data, got.reply);
  EndCallerCodec(codec);
  return got;
}

bool WholeNegotiations(const std::string& reply) {
  if (reply.size() % 3 != 0) return false;
  for (std::size_t at = 0; at < reply.size(); at += 3) {
    auto verb = static_cast<unsigned char>(reply[at + 1]);
    if (reply[at] != '\xff' || verb < 251) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  Decoded whole = Decode(CallerCodecKind::kTelnet, input, input.size(), 1);
  Decoded split = Decode(CallerCodecKind::kTelnet, input, bytes[0], 7);
  Decoded slow = Decode(CallerCodecKind::kTelnet, input, 0, 1);
  Require(split.data == whole.data && slow.data == whole.data,
          "the same data however the reads split");
  Require(split.reply == whole.reply && slow.reply == whole.reply,
          "the same answers however the reads split");
  Require(whole.data.size() <= input.size(), "never more data than bytes");
  Require(WholeNegotiations(whole.reply), "answers are whole negotiations");
  Require(whole.reply.size() <= input.size(),
          "at most an answer for each request");
  Decoded raw = Decode(CallerCodecKind::kRaw, input, bytes[0], 7);
  Require(raw.data == input && raw.reply.empty(),
          "raw passes bytes as they are");
  return 0;
}
