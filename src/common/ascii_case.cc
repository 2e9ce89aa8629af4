/*
 * Letters are recognised by range and moved between cases by a fixed distance of 32, so 'a' (97)
 * becomes 'A' (65), while comparison folds both sides to upper case and stops at the first
 * mismatch.
 */
#include "common/ascii_case.h"

namespace {

constexpr char kCaseDistance = 'a' - 'A';

}  // namespace

bool IsUpperAscii(char ch) { return ch >= 'A' && ch <= 'Z'; }

bool IsLowerAscii(char ch) { return ch >= 'a' && ch <= 'z'; }

char UpperAscii(char ch) {
  return IsLowerAscii(ch) ? static_cast<char>(ch - kCaseDistance) : ch;
}

char LowerAscii(char ch) {
  return IsUpperAscii(ch) ? static_cast<char>(ch + kCaseDistance) : ch;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}
