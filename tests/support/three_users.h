// The small host that end-to-end runs share, in korva-make-host's
// description format: the sysop's record 1, then JOHN DOE (12 calls, 300 KB
// uploaded) and SUE SMITH (40 calls, 5 KB downloaded). A test puts its own
// GT.CNF lines, caller line and folders before it.
#pragma once

constexpr const char* kThreeUsers =
    "user: SYSOP\n"
    "user: JOHN DOE | calls=12 up=300\n"
    "user: SUE SMITH | calls=40 down=5\n";
