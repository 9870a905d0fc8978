// Paste: a clip stream from the clipboard read into a temporary sketch and merged into the current
// sketch as fresh, independent copies placed in view, selected, as one undo step. Built-in files:
// the files shipped in the program's help-documents folder, copied on demand into a chosen folder.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct SketchRecord;

// Pastes the clip stream in data (a kernel-heap block of length bytes, taken over and freed here
// whatever happens) into the current sketch. source is the rectangle the copied objects occupied;
// older marks data in the previous version's clipboard format. 0, the merge step's result, or the
// reading result (20 or more) with the sketch as before.
int SketchFilePaste(uint8_t* data, uint32_t length, const Rect16* source, int older);
// The merge step: copies the temporary sketch's objects into the current sketch, givens first as
// independent objects, all moved by the placement's translation; one undo record; the copies
// become the selection. 0; 100 out of memory; a copy's code (nothing is left of the paste).
int SketchPasteRead(SketchRecord* temp, const Rect16* source);
// Where a paste of source goes in the sketch: 20 beyond its last paste, else at the copy origin
// in its window, while that keeps the source in view; otherwise centred in the window.
Point16 SketchPastePlacement(const SketchRecord* sketch, const Rect16& source);

// The built-in files, pairs {source name, target name} of string group 28.
inline constexpr int kBuiltinAppletArchive = 0;  // "jrv5.jar", beside exported web pages
inline constexpr int kBuiltinSampleTools = 1;    // "Primjeri alata.dvn", into the tools folder
inline constexpr int kBuiltinMissing = 439;      // the source file is not there
inline constexpr int kBuiltinCopyFailed = 440;   // the target could not be written
// Copies built-in file n from the help-documents folder (UiHelpDocPath) into folder under its
// target name, overwriting. 0; 24 when the source path cannot be built (no names for n, or the
// program's folder cannot be read); 439 when the source file (or the target folder) is missing;
// 440 when the copy failed otherwise.
int BuiltinFileCreate(const char16_t* folder, int n);
