// In-process tests read their settings from their own environment, as a run
// does at start.
#pragma once

#include "platform/dos/dos_path.h"
#include "platform/pc/serial.h"
#include "platform/posix/settings.h"

// Reads the settings now and gives the drives and COM devices to the
// stand-ins; call again after changing a setting.
inline void UseEnvironmentSettings() {
  Settings settings;
  ReadSettings(settings);
  StartDrives(settings);
  StartSerialLines(settings);
}
