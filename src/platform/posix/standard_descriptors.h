// Standard input, output and error held open from the start.
#pragma once

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file or pipe opened later takes its number: writes to a closed standard
// descriptor then fail as on a closed handle, and a child's pipes never
// land where its standard descriptors belong.
void HoldStandardDescriptors();
