// In-process tests read their settings from their own environment, as a run
// does at start.
#pragma once

#include "platform/dos_path.h"
#include "platform/serial.h"
#include "platform/settings.h"

// Reads the settings now and gives the drives and COM devices to the
// stand-ins; call again after changing a setting.
inline void UseEnvironmentSettings() {
  Settings settings;
  ReadSettings(settings);
  StartDrives(settings);
  StartSerialLines(settings);
}
