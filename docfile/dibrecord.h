// Bitmap records: chunk 8002, whose body is a big-endian envelope {tag 0x20444942 (" DIB"),
// version, byte count n} around a packed device-independent bitmap of n bytes (a 40-byte
// BITMAPINFOHEADER, the colour table, the pixel rows). The record is written and read through the
// typed streams over a stream handle; this is where their exceptions become kernel result codes.
// A record is read only as far as the stream's data reaches, and a bitmap is delivered only when
// its header, colour table and rows lie inside the bytes read.
#pragma once

#include <cstdint>

#include "docfile/stream.h"
#include "plat/global_mem.h"
#include "plat/win_types.h"

inline constexpr uint32_t kDibRecordTag = 8002;          // chunk tag
inline constexpr uint32_t kDibRecordMagic = 0x20444942;  // " DIB", stored big-endian
inline constexpr uint32_t kDibRecordVersion = 2;

// Writes one bitmap record chunk at the handle's position from a packed DIB in a global block
// (not taken). Returns 0; the stream's own code when the position or the chunk header cannot be
// had; 101 for a null block, a block under 40 bytes or shorter than its header claims, a packed
// size above 0xFFFFFFF0, or a write that failed, with the handle back at the record's start (a
// failed write's result stays sticky).
int DibRecordWrite(StreamHandle handle, HGLOBAL block);

// Reads one record body at the handle's position (the caller has read the chunk header). Returns
// 0 with *block a new fixed global block the caller frees, or null when the record holds no
// picture (a count of 0, or a tag or version above 2 not known: its bytes are skipped). Returns 4,
// leaving *block as it was, for a record that runs past the data, a bitmap that does not parse or
// does not fit its count, and any stream failure; nothing larger than the data is allocated.
int DibRecordRead(StreamHandle handle, HGLOBAL* block);

// A packed DIB of a bitmap as a new fixed global block: bits per pixel 24 or 32, or 0 for the
// bitmap's own depth; *headerSize (when given) receives the offset of the pixels. Throws on
// failure (tvk_XPlatformError, std::bad_alloc).
HGLOBAL DibFromBitmap(HBITMAP bitmap, int bitsPerPixel, int32_t* headerSize);
// The same at the bitmap's own depth.
HGLOBAL DibFromBitmap(HBITMAP bitmap);

// Header quantities, one at a time.
int32_t DibWidth(const BITMAPINFOHEADER& header);
int32_t DibAbsHeight(const BITMAPINFOHEADER& header);
int32_t DibBitsPerPixel(const BITMAPINFOHEADER& header);  // planes x bit count
// Bytes per row padded to 32-bit words.
uint64_t DibStride(int32_t bitsPerPixel, int32_t width);
// Colour-table entries of a depth without biClrUsed: 2^bits up to 8 bits, else 0.
uint32_t DibColorCount(int32_t bitsPerPixel);
// Colour-table entries of a header: biClrUsed when nonzero, else DibColorCount.
uint32_t DibColorEntries(const BITMAPINFOHEADER& header);
// Bytes of the packed DIB the header describes, including the 12 mask bytes of BI_BITFIELDS.
uint64_t DibPackedSizeOf(const BITMAPINFOHEADER& header);
