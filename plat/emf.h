// Enhanced metafiles of the platform stand-in layer: immutable, reference-counted byte blocks
// behind HENHMETAFILE handles, the calls that move them around, and one validating walk over
// EMF bytes that every reader goes through. A handle only ever names bytes that passed the walk.
// Recording lives with the device contexts (CreateEnhMetaFileW, CloseEnhMetaFile in gdi.h).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plat/win_types.h"

// The fixed part of the header record, as it lies in the bytes (little-endian, no padding).
struct ENHMETAHEADER {
    DWORD iType;           // 1
    DWORD nSize;           // header record size, description included
    RECTL rclBounds;       // inclusive device units; {0, 0, -1, -1} for an empty picture
    RECTL rclFrame;        // 0.01 mm
    DWORD dSignature;      // ENHMETA_SIGNATURE
    DWORD nVersion;        //
    DWORD nBytes;          // whole metafile
    DWORD nRecords;        //
    WORD nHandles;         //
    WORD sReserved;        //
    DWORD nDescription;    // UTF-16 units, terminating zeros included
    DWORD offDescription;  // from the record start
    DWORD nPalEntries;     //
    SIZEL szlDevice;       // reference device, pixels
    SIZEL szlMillimeters;  // reference device, millimetres
    DWORD cbPixelFormat;   //
    DWORD offPixelFormat;  //
    DWORD bOpenGL;         //
    SIZEL szlMicrometers;  // reference device, micrometres
};
static_assert(sizeof(ENHMETAHEADER) == 108);

inline constexpr DWORD EMR_HEADER = 1;
inline constexpr DWORD EMR_EOF = 14;
inline constexpr DWORD EMR_GDICOMMENT = 70;
inline constexpr DWORD EMR_ALPHABLEND = 114;
inline constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"

// Finishes a recording metafile DC: writes what is pending and the end record, deletes the DC and
// returns the metafile, which is also written whole to the DC's file when it has one. Null for
// anything but a recording metafile DC, and when the file cannot be written (the DC is deleted
// all the same).
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// Without a buffer: the metafile's size. With one: copies the bytes when `size` holds them all and
// returns their count, else 0.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer);
// Without a buffer: the header record's size. With one: copies min(size, header record size,
// sizeof(ENHMETAHEADER)) bytes of the decoded header and returns their count. 0 for a bad handle.
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
// A new metafile holding a copy of the first nBytes of `bits`; null unless the bytes are a
// structurally valid EMF (plat::EmfWalk).
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits);
// Drops the caller's reference; FALSE for a null, stale or already deleted handle.
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);

// Plays the metafile into `rect` (the DC's logical units): the picture frame maps onto the
// rectangle. Each record is replayed through the layer's GDI calls; records the layer has no
// counterpart for are skipped (plat::EmfLastPlaySkipped). FALSE for a bad DC, handle or rectangle,
// and when a record's fields disagree with its size, which ends the play there. The DC's state is
// as before the call.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);

namespace plat {

// Records the last PlayEnhMetaFile skipped.
long EmfLastPlaySkipped();

// One record of a walked metafile: its type and all its bytes, type and size words included.
struct EmfRecord {
    DWORD type = 0;
    std::span<const BYTE> bytes;
};

// Checks that `bytes` start with a structurally valid EMF: a header record (type 1, 88 bytes or
// more, the signature) whose nBytes is at least the header and within the span (later bytes are
// ignored), description and pixel-format areas inside the header record, records of 8 bytes or
// more in multiples of 4 that tile nBytes exactly, the last one EMR_EOF, at most 2^24 records.
// Pure: reads nothing outside the span. On success returns true and, when `records` is given,
// fills it with views into `bytes`; on failure returns false and leaves `records` empty.
bool EmfWalk(std::span<const BYTE> bytes, std::vector<EmfRecord>* records);

// Metafile handles alive (made and not yet deleted).
long EnhMetaFileLiveCount();

// The GdiComment payloads of a metafile, in order (EMF+ comments left out); empty for a bad handle.
std::vector<std::vector<BYTE>> MetafileComments(HENHMETAFILE metafile);

}  // namespace plat
