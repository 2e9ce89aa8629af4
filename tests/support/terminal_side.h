// What reached a pseudo-terminal, read from its other side without guessing
// how long the kernel takes to hand it on.
#pragma once

#include <string>

// Everything written to the raw terminal of `master` so far: the test writes
// a mark of its own behind it (byte 1, on a descriptor of its own, so that
// the written side's settings stay as they are) and reads up to the mark,
// which a terminal hands on in order. Byte 1 is a control code that no
// writer under test may send.
std::string WrittenToTerminal(int master);
