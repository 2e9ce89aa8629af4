// Command words from fuzz input, split as the command line splits them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `first` as word 1 (never read as a switch), then the words of `bytes`,
// split at every byte from 0 to 32.
inline std::vector<std::string> SplitWords(std::string_view first,
                                           std::string_view bytes) {
  std::vector<std::string> words = {std::string(first)};
  std::string word;
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) <= 32) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}
