// The desktop clipboard through the toolkit: the shell's clipboard services move bytes between
// the clipboard's core (app/clipcore.h) and the toolkit's CLIPBOARD selection, and tell the kernel
// what the clipboard holds whenever its owner changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShellServices;

// Puts the clipboard services into the shell's record.
void ClipboardServicesInto(ShellServices* services);
// Reads the clipboard's target list (one request) and reports it to the kernel. Never call it
// inside a kernel call: reading the list runs a nested loop.
void ClipProbeFormats();
// While the watch runs, every change of the clipboard's owner schedules a probe; starting it
// schedules one.
void ClipboardWatchStart();
void ClipboardWatchStop();
// Hands the clipboard's data to a clipboard manager, when the desktop runs one, before exit.
void ClipboardFlush();
// The clipboard's target names, as the last probe read them (for tests).
std::vector<std::string> ClipboardLastTargets();
// The bytes of one clipboard target, read now; empty when it is not there.
std::vector<uint8_t> ClipboardReadTarget(const char* name);
