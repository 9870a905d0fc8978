// Metafile group markers and page clipping: the begin-group and end-group comment records that
// wrap the drawing of each object when the redraw pass draws the selected objects for a metafile,
// and the clip of a printer port to the page being printed. Each call puts the port in GDI mode
// for its work and back.
#pragma once

struct DrawPort;
struct PrintLayout;
struct Rect16;

// Writes the begin-group comment carrying the object's rectangle into the port's context.
void EmfGroupBegin(DrawPort* port, const Rect16* rect);
// Writes the end-group comment into the port's context.
void EmfGroupEnd(DrawPort* port);
// The page's device rectangle, from (0, 0) to the layout's page size at the print factor (each
// corner rounded and clamped to +-30000), becomes the port's clipRect and visibleRect; the
// context's clip region is intersected with it and it is filled with a background that is not
// white. The port's mode is the same afterwards.
void RenderClippedToBounds(DrawPort* port, const PrintLayout* layout);
