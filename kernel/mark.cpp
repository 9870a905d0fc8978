// Marked-object slots; see mark.h.
#include "kernel/mark.h"

#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"

// INTERIM: marked-object slots are not built; no object is ever marked, so there is nothing to do.
void MarkQueryForObject(GObj*, int) {}

// INTERIM: the marked sources other than slot 0 are not consulted, no free point is created
// when the sketch has none, and the result is neither shown nor marked.
GObj* MarkCentreOrDefault(int) {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    GObj* marked = s->marked[0].obj;
    if (marked && s->marked[0].state == 3 && marked->defined) return marked;
    const Rect16& w = s->window;
    const bool hasWindow = !Rect16IsEmpty(&w);
    const double cx = hasWindow ? (w.left + w.right) / 2.0 : 100.0;
    const double cy = hasWindow ? (w.top + w.bottom) / 2.0 : 100.0;
    for (int pass = 0; pass < 2; ++pass) {
        GObj* best = nullptr;
        double bestDistance = 0;
        for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
            if (obj->objClass != kClassPoint || !obj->defined) continue;
            if (pass == 0 && obj->hidden) continue;
            const GeomPoint p = PointObjPosition(obj);
            if (pass == 0 && hasWindow &&
                (p.x < w.left || p.x > w.right || p.y < w.top || p.y > w.bottom))
                continue;
            const double d = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
            if (!best || d < bestDistance) {
                best = obj;
                bestDistance = d;
            }
        }
        if (best) return best;
    }
    return nullptr;
}
