// The optional KORVA_* settings, read from the environment.
#pragma once

#include <cstdint>
#include <string_view>

// The value of setting `name`, or nullptr when it is not set.
const char* SettingText(const char* name);

// One line on standard error naming the setting and what is wrong with it.
void ReportBadSetting(const char* name, std::string_view problem);

// KORVA_HEAP: the heap size in bytes (default 655360).
std::int32_t HeapSize();
