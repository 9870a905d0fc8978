// The EMF recorder behind a metafile DC, private to plat/. Drawing lands on a pending premultiplied
// ARGB32 surface covering the frame; before each comment and at the end the pending pixels become
// EMR_ALPHABLEND records (one per 64 x 64 block holding a pixel of non-zero alpha) and the surface
// is cleared, so each comment group holds exactly what was drawn between its comments.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "plat/emf.h"

namespace plat::emf {

// What a reference device reports (GetDeviceCaps).
struct DevCaps {
    INT horzRes = 0;   // pixels
    INT vertRes = 0;   //
    INT horzSize = 0;  // millimetres
    INT vertSize = 0;  //
    INT dpi = 96;      // LOGPIXELSX = LOGPIXELSY
};

struct Recorder;

enum class StartError { None, InvalidFrame, File, Memory };

struct RecorderDeleter {
    void operator()(Recorder* r) const;
};
using RecorderPtr = std::unique_ptr<Recorder, RecorderDeleter>;

// Starts a recording over `frame` (0.01 mm, not empty) on a device with `caps`. With a file name
// the file is created or truncated now. `plusDual` adds the EMF+ comments of a dual metafile.
// Null with `*error` set on failure; nothing is left behind.
RecorderPtr RecorderStart(const DevCaps& caps, const RECT& frame, const WCHAR* description,
                          const WCHAR* fileName, bool plusDual, StartError* error);

// The pending surface (owned by the recorder) and, when the device is larger than the surface, an
// unscaled context on it (else null) that drawing code scales by RecorderScale.
cairo_surface_t* RecorderSurface(Recorder* r);
cairo_t* RecorderContext(Recorder* r);
// Marks the pending surface as possibly drawn on; a flush without it has nothing to scan.
void RecorderTouched(Recorder* r);
double RecorderScale(Recorder* r);     // surface pixels per device pixel, 1 or less
SIZE RecorderDeviceSize(Recorder* r);  // the frame in device pixels
const DevCaps& RecorderCaps(Recorder* r);

// Writes out the pending pixels, then one comment record of `size` bytes (at most 2^20).
bool RecorderComment(Recorder* r, UINT size, const BYTE* data);
// The comment payloads written so far, in order, EMF+ comments left out.
std::vector<std::vector<BYTE>> RecorderComments(Recorder* r);
// Ends the recording: pending pixels, end record, header; writes the file when there is one.
// Returns the new metafile, or null when the file could not be written.
HENHMETAFILE RecorderFinish(Recorder* r);

}  // namespace plat::emf
