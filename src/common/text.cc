/*
 * Text helpers that turn 1-based positions into string_view offsets and build each result in a new
 * Text, which drops what exceeds 255 characters.
 */
#include "common/text.h"

int FindText(std::string_view needle, std::string_view text) {
  // Tested first, because find would place an empty needle at offset 0 even here and give 1.
  if (text.empty()) return 0;
  std::size_t at = text.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text CopyText(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  if (count < 1 || static_cast<std::size_t>(start) > text.size()) return {};
  return Text(text.substr(start - 1, count));
}

Text DeleteText(std::string_view text, int start, int count) {
  if (start < 1) {
    // Positions below 1 use up part of the count: start -1 with count 5 removes positions 1 to 3.
    count = start + count - 1;
    start = 1;
  }
  if (count < 1 || static_cast<std::size_t>(start) > text.size()) {
    return Text(text);
  }
  Text result(text.substr(0, start - 1));
  std::size_t end = static_cast<std::size_t>(start - 1) + count;
  if (end < text.size()) result.Append(text.substr(end));
  return result;
}

Text PadLeft(std::string_view text, int width) {
  Text result;
  for (int i = static_cast<int>(text.size()); i < width; ++i) {
    result.Append(' ');
  }
  result.Append(text);
  return result;
}

Text RepeatChar(char ch, int count) {
  Text result;
  for (int i = 0; i < count && result.size() < Text::kMax; ++i) {
    result.Append(ch);
  }
  return result;
}
