// Fuzz entry of the document file reader, shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input as a document file: the first byte picks a full read (even) or a tools-only read
// (odd), the rest is the file, read through DocOpenFromStream from a memory stream. Stops the
// process when the reader breaks a rule: a result outside 0, 1, 3, 4, 7, 10, 12, 14, 37, 38, 39,
// 41, 44 and 100 (2 too for a tools-only read of an older beginning); a document left at 20 and
// above or missing below; a leaked kernel block; a child before its parent on a page; a page id
// used twice or without its top bit; a front page that is not a page; a kernel allocation above 64
// KiB + 16 x the input; a stream left open; a document whose type-2 saves, read back and saved
// again, do not settle on the same bytes from the second save on; a scratch page of points and
// segments left unsound by applying a read tool to it (to a selection, with undo and redo, and
// step by step). Returns 0.
int FuzzDocFileInput(const uint8_t* data, size_t size);
