// The emulated machine: one description of "the hardware" shared by the Win32 and
// DirectDraw layers. By default it is empty (the layers then use the real desktop and
// their built-in card); TABLEFOG_MACHINE names a JSON profile that describes another.
//
// Sections of the profile are read by the module that owns them (system.h for the
// desktop, OS version, registry and message-box answers; hardware.h for drivers,
// devices, formats and memory; fault.h for armed faults); the JSON stays inside this
// folder (internal.h).
//
// The profile is loaded from TABLEFOG_MACHINE when a section is first read. An unreadable
// or malformed profile is reported on stderr once and the default (empty) one is used.
#pragma once

#include <string>

namespace machine {

// Replaces the profile (tests). Returns false with a one-line reason on bad JSON.
bool load_profile_text(const std::string& text, std::string* error);
bool load_profile_file(const std::string& path, std::string* error);

// Back to the default profile and to TABLEFOG_MACHINE being read again on next use.
void reset();

// Incremented whenever the profile changes, so modules can cache what they read.
unsigned generation();

}  // namespace machine
