// Bounded texts of 8-bit code page 437 characters and the text helpers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A text with a declared maximum length. Storing a longer value keeps its
// first kMax characters, as a short string of the host's own tools does.
template <std::size_t Max>
struct BoundedText {
  static_assert(Max >= 1 && Max <= 255, "lengths fit one byte");
  static constexpr std::size_t kMax = Max;

  std::uint8_t length = 0;
  char chars[Max] = {};

  constexpr BoundedText() = default;
  BoundedText(std::string_view value) { Assign(value); }  // NOLINT: implicit
  BoundedText(const char* value) : BoundedText(std::string_view(value)) {}
  BoundedText(const std::string& value)  // NOLINT: implicit
      : BoundedText(std::string_view(value)) {}
  template <std::size_t Other>
  BoundedText(const BoundedText<Other>& other)  // NOLINT: implicit
      : BoundedText(other.view()) {}

  void Assign(std::string_view value) {
    length = static_cast<std::uint8_t>(std::min(value.size(), Max));
    std::memcpy(chars, value.data(), length);
  }
  // Appends as much of `value` as fits.
  void Append(std::string_view value) {
    std::size_t n = std::min(value.size(), Max - length);
    std::memcpy(chars + length, value.data(), n);
    length = static_cast<std::uint8_t>(length + n);
  }
  void Append(char ch) {
    if (length < Max) chars[length++] = ch;
  }

  std::string_view view() const { return {chars, length}; }
  operator std::string_view() const { return view(); }  // NOLINT: implicit
  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  // 1-based, as every position in the program.
  unsigned char At(int position) const {
    return static_cast<unsigned char>(chars[position - 1]);
  }
};

template <std::size_t A, std::size_t B>
bool operator==(const BoundedText<A>& a, const BoundedText<B>& b) {
  return a.view() == b.view();
}

constexpr std::size_t kTextMax = 255;
constexpr std::size_t kPathMax = 79;
constexpr std::size_t kLevelsMax = 50;
constexpr std::size_t kNameMax = 16;
constexpr std::size_t kColorMax = 10;

using Text = BoundedText<kTextMax>;
using PathText = BoundedText<kPathMax>;

// Position (1-based) of the first `needle` in `text`; 0 when `text` is empty
// or `needle` does not occur; 1 when only `needle` is empty.
int FindText(std::string_view needle, std::string_view text);

// Up to `count` characters from `start` on. A start below 1 counts as 1;
// empty when start lies beyond the end or count is below 1.
Text CopyText(std::string_view text, int start, int count);

// `text` with up to `count` characters from `start` removed. With a start
// below 1 only positions 1 to start + count - 1 go.
Text DeleteText(std::string_view text, int start, int count);

// `text` with `piece` inserted before position `at` (appended when `at` lies
// beyond the end), cut to the text's maximum.
template <std::size_t Max>
BoundedText<Max> InsertText(std::string_view piece,
                            const BoundedText<Max>& text, int at) {
  std::size_t index = at < 1 ? 0 : std::min<std::size_t>(at - 1, text.size());
  BoundedText<Max> result(text.view().substr(0, index));
  result.Append(piece);
  result.Append(text.view().substr(index));
  return result;
}

// `text` with blanks in front until it is at least `width` long.
Text PadLeft(std::string_view text, int width);

// `count` copies of `ch`; empty when count is below 1.
Text RepeatChar(char ch, int count);
