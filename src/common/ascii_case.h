// Letter case of the 26 ASCII letters. Every other byte, the code page 437
// letters from 128 on included, has no case: DOS names, switches and setting
// values are matched on the ASCII letters alone.
#pragma once

#include <string_view>

// True for 'A' to 'Z'.
bool IsUpperAscii(char ch);

// True for 'a' to 'z'.
bool IsLowerAscii(char ch);

// 'a' to 'z' as 'A' to 'Z'; any other byte as it is.
char UpperAscii(char ch);

// 'A' to 'Z' as 'a' to 'z'; any other byte as it is.
char LowerAscii(char ch);

// True when `a` and `b` have the same length and differ at most in the case
// of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);
