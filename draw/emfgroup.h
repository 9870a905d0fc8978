// Metafile group markers: the begin-group and end-group comment records that wrap the drawing of
// each object when the redraw pass draws the selected objects for a metafile. Each call puts the
// port in GDI mode for the record and back.
#pragma once

struct DrawPort;
struct Rect16;

// Writes the begin-group comment carrying the object's rectangle into the port's context.
void EmfGroupBegin(DrawPort* port, const Rect16* rect);
// Writes the end-group comment into the port's context.
void EmfGroupEnd(DrawPort* port);
