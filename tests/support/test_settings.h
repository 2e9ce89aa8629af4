// The test process's settings and fresh processes for the stand-ins.
//
// A run hands its settings to the stand-ins once at start and never starts
// them again; so does the test process. Its one Settings record, read from
// the environment at first use, is what the drive lookups read at every
// path: a test that needs another drive changes the record. A test that
// needs other COM devices, another screen or console view, starts a process
// of its own (InFreshProcess), where the stand-ins start once more.
#pragma once

#include <functional>
#include <string>

#include "platform/posix/settings.h"

// The record the drive lookups of this process read, given to them at its
// first use.
Settings& TestSettings();

// Maps drive `letter` (upper case) to `folder`; an empty folder unmaps it,
// as a missing KORVA_DRIVE_X does.
void MapDrive(char letter, const std::string& folder);

// Runs `body` in a process of its own: the test binary started again for
// the calling test alone, which runs the test up to this call's `body` and
// no other. Failures there fail the calling test, with the child's output.
void InFreshProcess(const std::function<void()>& body);
