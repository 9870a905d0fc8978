// The first sketch: a small construction built through the kernel's object API alone, painted
// headless into a view's back buffer, changed by moving a free point as a drag step does, and
// painted again from the update rectangle. The example program and the tests share this code.
//
//   FirstSketchScene fs;
//   FirstSketchBuild(&fs);              // with GDI+ started and the preference defaults set
//   HeadlessView view(fs.sketch, kFirstSketchWidth, kFirstSketchHeight);
//   view.PaintAll();
//   FirstSketchMove(&fs, kFirstSketchMoveTo);
//   FirstSketchRepaint(&view);
//   FirstSketchFree(&fs);               // after the view is gone
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "plat/gdi_host.h"

struct DocRecord;
struct GObj;
struct SketchRecord;
class HeadlessView;

inline constexpr int kFirstSketchWidth = 240;
inline constexpr int kFirstSketchHeight = 160;

// The sketch colours the first sketch is painted in (COLORREF, 0x00BBGGRR).
inline constexpr uint32_t kFirstSketchBackground = 0xFFFFFF;
inline constexpr uint32_t kFirstSketchPointColour = 0x2020E0;     // points: red
inline constexpr uint32_t kFirstSketchStraightColour = 0xA04010;  // segments and lines: blue
inline constexpr uint32_t kFirstSketchCircleColour = 0x208020;    // circles: green

// Where the drag step moves the free point B.
inline constexpr GeomPoint kFirstSketchMoveTo = {200, 120};

struct FirstSketchScene {
    DocRecord* doc;
    SketchRecord* sketch;
    GObj* a;              // free point
    GObj* b;              // free point, the one that is moved
    GObj* c;              // free point
    GObj* segment;        // segment AB (construction 2)
    GObj* line;           // line through A and C (construction 71)
    GObj* circle;         // circle about C through B (construction 3)
    GObj* perpendicular;  // perpendicular to AB through C (construction 5)
    GObj* foot;           // intersection of the perpendicular with AB (construction 9)
};

// Makes a document and a sketch, makes the sketch current with the colours above and builds the
// construction, each object computed as it is made. 0, or 100 when memory runs out (everything
// made so far is freed and *fs is zeroed).
int FirstSketchBuild(FirstSketchScene* fs);
// The drag step: invalidates B, sets its position and brings its dependents up to date.
void FirstSketchMove(FirstSketchScene* fs, GeomPoint to);
// Repaints the view from its sketch's update rectangle as the shell's update does (grown by the
// tracking record's hit tolerance plus 7 pixels, cut to the client area), then empties it.
void FirstSketchRepaint(HeadlessView* view);
// Frees the sketch and its document; the view painting it must be gone.
void FirstSketchFree(FirstSketchScene* fs);
