// Metafile group markers and page clipping: the begin-group and end-group comment records that
// wrap the drawing of each object when the redraw pass draws the selected objects for a metafile,
// and the clip of a printer port to the page being printed. Each call puts the port in GDI mode
// for its work and back.
#pragma once

struct DrawPort;
struct PrintLayout;
struct Rect16;

// Writes the 28-byte begin-group comment ("GDIC", type 2, the rectangle's sides widened to 32
// bits with their sign, no description) into a context taken from the port, then restores the
// mode. Nothing is written when the port has no graphics to take a context from.
void EmfGroupBegin(DrawPort* port, const Rect16* rect);
// The same with the 8-byte end-group comment ("GDIC", type 3).
void EmfGroupEnd(DrawPort* port);
// Does nothing; stands where a drawing table needs an entry.
void DrawPortNoOp();
// The page's device rectangle, from (0, 0) to the layout's page size at the print factor (each
// corner rounded and clamped to +-30000), becomes the port's clipRect and visibleRect; the
// context's clip region is intersected with it and it is filled with a background that is not
// white. The port's mode is the same afterwards.
void RenderClippedToBounds(DrawPort* port, const PrintLayout* layout);
