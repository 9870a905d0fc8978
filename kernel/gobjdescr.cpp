// Object description placeholders and the placement of new text boxes and buttons; see
// gobjdescr.h.
#include "kernel/gobjdescr.h"

#include <algorithm>

#include "app/shellsvc.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

// INTERIM: GObjDescribeArg: the placeholder texts of description sentences are not built; every
// placeholder is empty.
int GObjDescribeArg(int, int, void*, int, char16_t*) {
    return 0;
}

// INTERIM: GObjDescrIndex: the computed choices for chooser codes are not built; a construction
// gives its direct item, a chooser code 0.
int GObjDescrIndex(GObj* obj, int) {
    if (!obj || !GObjValidRow(obj->constraint)) return 0;
    const int item = ConstraintTable[obj->constraint].descrItem;
    return item <= kDescrItemLastDirect ? item : 0;
}

const GObjPlaceRow GObjPlaceRows[2] = {
    {.x = 10, .y = 5, .gap = 1, .width = 60, .height = 15},  // 0 text boxes
    {.x = 10, .y = 5, .gap = 3, .width = 50, .height = 15},  // 1 buttons and pictures
};

// The placement kind of an object class; classes outside the table and geometric ones count as
// text boxes.
static int placeKind(int objClass) {
    if (objClass < 0 || objClass >= kObjClassCount) return kPlaceTextBox;
    const int kind = GObjClassRows[objClass].placement;
    return kind == kPlaceButton ? kPlaceButton : kPlaceTextBox;
}

static bool isPlaced(const GObj* obj) {
    return obj->objClass >= 0 && obj->objClass < kObjClassCount &&
           GObjClassRows[obj->objClass].placement != kPlaceGeometric;
}

int GObjPlaceAvoidOverlap(Point16* pos, const GObjPlaceRow* row, const Rect16* window) {
    // Each step moves the box strictly down (under an object it meets, whose bottom is at least
    // the box's top) or, from the window's bottom, strictly right, so the walk ends even for a
    // row without a gap or a window narrower than five pixels. Positions are kept in int: an
    // object at the bottom of the 16-bit plane puts the next place past it.
    int x = pos->x, y = pos->y;
    const int column = std::max((window->right - window->left) / 5, 1);
    const int gap = std::max(int(row->gap), 1);
    const int topY = window->top + row->y;
    int result = 0;
    for (;;) {
        if (y + row->height > window->bottom) {
            x += column;
            y = topY;
            if (x + row->width > window->right) break;
            continue;  // a window lower than the box has no place in any column
        }
        const Rect16 box = {NumClamp16(x), NumClamp16(y), NumClamp16(x + row->width - 1),
                            NumClamp16(y + row->height - 1)};
        const GObj* hit = nullptr;
        for (const GObj* o = CurrentSketch ? CurrentSketch->lastObject : nullptr; o && !hit;
             o = o->listPrev) {
            if (o->hidden == 0 && isPlaced(o) && Rect16Overlap(&o->bounds, &box)) hit = o;
        }
        if (!hit) {
            result = 1;
            break;
        }
        x = std::max(x, int(hit->bounds.left));
        y = hit->bounds.bottom + gap;
    }
    pos->x = NumClamp16(x);
    pos->y = NumClamp16(y);
    return result;
}

void GObjPlaceNewPos(int objClass, Point16* pos) {
    const int kind = placeKind(objClass);
    const GObjPlaceRow& row = GObjPlaceRows[kind];
    *pos = {row.x, row.y};
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    CDVNView* view = AppDocFindSketchView(s->doc ? s->doc->owner : nullptr);
    if (!view || !ViewSyncSketchRect(view)) return;
    const Rect16 window = s->window;
    for (const GObj* o = s->lastObject; o; o = o->listPrev) {
        if (placeKind(o->objClass) != kind || !isPlaced(o) || !GObjIsShownAndDefined(o) ||
            !Rect16Overlap(&o->bounds, &window)) {
            continue;
        }
        if (GObjValidRow(o->constraint) &&
            (ConstraintTable[o->constraint].flags & kConstraintNotPlacedUnder)) {
            continue;
        }
        Point16 under = {o->bounds.left, NumClamp16(o->bounds.bottom + row.gap)};
        if (GObjPlaceAvoidOverlap(&under, &row, &window)) {
            *pos = under;
            return;
        }
        break;
    }
    const Point16 start = {NumClamp16(window.left + row.x), NumClamp16(window.top + row.y)};
    Point16 free = start;
    *pos = GObjPlaceAvoidOverlap(&free, &row, &window) ? free : start;
}
