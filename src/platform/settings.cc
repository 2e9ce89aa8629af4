/*
 * Looks settings up in the environment and turns the heap size into a checked number.
 */
#include "platform/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr std::int32_t kDefaultHeap = 655360;

// A positive decimal number that fits 31 bits, or -1.
std::int64_t PositiveDecimal(std::string_view text) {
  // Ten digits suffice for 2147483647, and no ten-digit number overflows the 64-bit value.
  if (text.empty() || text.size() > 10) return -1;
  std::int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    value = value * 10 + (ch - '0');
  }
  if (value < 1 || value > 0x7FFFFFFF) return -1;
  return value;
}

}  // namespace

const char* SettingText(const char* name) { return std::getenv(name); }

// The line always ends with "using the default", so the caller must then do so.
void ReportBadSetting(const char* name, std::string_view problem) {
  std::string line = "korva: ";
  line += name;
  line += ": ";
  line += problem;
  line += "; using the default\n";
  [[maybe_unused]] ssize_t ignored = write(2, line.data(), line.size());
}

std::int32_t HeapSize() {
  // Worked out on the first call only, so a bad value is reported once and later changes are not
  // seen.
  static std::int32_t size = [] {
    const char* text = SettingText("KORVA_HEAP");
    if (text == nullptr) return kDefaultHeap;
    std::int64_t value = PositiveDecimal(text);
    if (value < 0) {
      ReportBadSetting("KORVA_HEAP",
                       "not a positive decimal number of bytes below 2^31");
      return kDefaultHeap;
    }
    return static_cast<std::int32_t>(value);
  }();
  return size;
}
