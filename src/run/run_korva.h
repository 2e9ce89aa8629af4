// The program entry: the run sequence from start to end.
#pragma once

// Runs KORVA on the command line `argv`; never returns.
[[noreturn]] void RunKorva(int argc, char** argv);
