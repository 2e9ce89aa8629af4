// The property checks of the fuzz targets: a violated one names itself on
// standard error and traps, which libFuzzer reports as a finding.
#pragma once

#include <cstdio>

inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  __builtin_trap();
}
