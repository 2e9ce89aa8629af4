// The environment korva DOOR runs in under korva-bridge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `own` (the bridge's environment) without any entry whose name, upper-
// cased, is GTPATH, nor KORVA_COM1 to KORVA_COM4, then GTPATH=`gtPath` and
// KORVA_COM1 to KORVA_COM4 set to "-", so that the caller's Ctrl-C and
// Ctrl-K reach korva on standard input whatever port GT.CNF names. The
// drive settings and the other KORVA_ settings stay as they are.
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& own,
                                         std::string_view gtPath);
