// The first sketch; see first_sketch_scene.h.
#include "examples/first_sketch_scene.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "draw/offscreen_view.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Builds a small construction in a sketch of its own document, moves one free point and repaints
// the area the move touched. Parents are made before the objects that depend on them, because each
// object is computed as it is made. A move leaves its changes in the sketch's update rectangle,
// which the repaint consumes and empties. The scene holds the document and sketch until
// FirstSketchFree releases them, also after a build that stops half way.
constexpr int kOutOfMemory = 100;

// An object of the construction from its parents, computed. Null when memory runs out.
GObj* make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents) {
        // A null parent makes the result null too, so a failure carries down to whatever is built
        // from it.
        if (!p || !GObjListAppend(&list, p)) {
            ArenaFree(&list);
            return nullptr;
        }
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* freePoint(double x, double y) {
    GObj* p = make(kRowFree, {});
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

}  // namespace

int FirstSketchBuild(FirstSketchScene* fs) {
    *fs = FirstSketchScene{};
    if (DocCreate(&fs->doc, nullptr) != 0) return kOutOfMemory;
    fs->sketch = SketchCreate(fs->doc);
    if (!fs->sketch) {
        FirstSketchFree(fs);
        return kOutOfMemory;
    }
    // Objects are created below without naming a sketch, so this one must be current first.
    SketchSetCurrent(fs->sketch, nullptr);
    uint32_t* colours = fs->sketch->settings.colours;
    colours[kColourBackground] = kFirstSketchBackground;
    colours[kColourPoints] = kFirstSketchPointColour;
    colours[kColourStraights] = kFirstSketchStraightColour;
    colours[kColourCurves] = kFirstSketchCircleColour;

    fs->a = freePoint(30, 125);
    fs->b = freePoint(190, 95);
    fs->c = freePoint(100, 30);
    fs->segment = make(kRowSegment, {fs->a, fs->b});
    fs->line = make(kRowLine, {fs->a, fs->c});
    fs->circle = make(kRowCircle, {fs->c, fs->b});
    fs->perpendicular = make(kRowPerpendicular, {fs->c, fs->segment});
    fs->foot = make(kRowStraightMeet, {fs->perpendicular, fs->segment});
    if (!fs->foot) {
        FirstSketchFree(fs);
        return kOutOfMemory;
    }
    return 0;
}

void FirstSketchMove(FirstSketchScene* fs, GeomPoint to) {
    // Marks the old place of B while its bounds still describe it; after the move that area could
    // no longer be found from B.
    SketchInvalidateObject(fs->b);
    PointObjSetValue(fs->b, to.x, to.y, 1, nullptr, 0);
    GObjUpdateFrom(fs->b);
}

void FirstSketchRepaint(HeadlessView* view) {
    SketchRecord* sketch = view->Sketch();
    if (Rect16IsEmpty(&sketch->updateRect)) return;
    // A copy is grown and clipped. The sketch's own rectangle is emptied at the end even when
    // nothing falls inside the client area.
    Rect16 area = sketch->updateRect;
    ViewUpdateGrow(&area, ViewUpdateMargin(ToolTrack.hitTolerance));
    const Rect16 client = view->Client();
    if (Rect16Intersect(&client, &area)) view->Paint(area);
    Rect16SetEmpty(&sketch->updateRect);
}

void FirstSketchFree(FirstSketchScene* fs) {
    // Destroying the current sketch leaves no sketch current.
    if (fs->sketch) SketchDestroy(fs->sketch);
    // The sketch was created from this document, so it goes first.
    DocFree(fs->doc);
    *fs = FirstSketchScene{};
}
