// Fuzz entries of the picture records and of the metafile player, shared by the libFuzzer targets
// and the replay tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one input as a picture record: the first byte picks the record (byte % 7: 0 image record
// 1300, 1 class record 2316, 2 pickled state, 3 body 8000, 4 body 8002, 5 body 8003, 6 body 8004;
// byte / 7 % 4 picks the record side's file kind 1, 4, 5 or 5 with the older record kind), the
// rest is its body, read into a fresh picture of a new sketch after an image table of three
// entries. Stops the process on an image whose size differs from its pixel buffer's, an object
// whose image size differs from its StoredImage's, a leaked kernel block, pixel buffer or GDI+
// object, a kernel allocation above 64 KiB + 16 x the input, or a stream left open. Returns 0.
int FuzzPictureRecordInput(const uint8_t* data, size_t size);

// Plays one input as metafile bytes: walked (SetEnhMetaFileBits), then played into a small memory
// DC and into a 24 x 16 pixel buffer. Stops the process on a leaked GDI object, metafile handle or
// GDI+ object, or a DC whose pen or brush changed across the play. Returns 0.
int FuzzEmfPlayerInput(const uint8_t* data, size_t size);
