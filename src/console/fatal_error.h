// The one way the run stops on a condition it foresees.
#pragma once

#include <string_view>

// Shows `message` (its first 255 characters) and the usage text on the local
// screen, moves the console cursor below them and ends the run with status
// 1. Unless standard error is the terminal the console view draws on, the
// message also goes to standard error, followed by `detail` in parentheses
// when there is one (what a DOS path stood for and why it failed), and by
// `hint` in parentheses when there is one (what may have led to it).
[[noreturn]] void FatalError(std::string_view message,
                             std::string_view detail = {},
                             std::string_view hint = {});
