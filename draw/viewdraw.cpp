// Drawing the copies of an object by view class.
#include "draw/viewdraw.h"

#include "calc/sampled.h"
#include "draw/drawport.h"
#include "draw/render.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"

namespace {

// Clears the thinning counters on every exit of a thinned pass.
struct ThinningScope {
    DrawPort* port;
    ThinningScope(DrawPort* p, GObj* owner) : port(p) { ViewClassThinningBegin(port, owner); }
    ~ThinningScope() { ViewClassThinningEnd(port); }
    ThinningScope(const ThinningScope&) = delete;
    ThinningScope& operator=(const ThinningScope&) = delete;
};

}  // namespace

void ViewClassThinningBegin(DrawPort* port, GObj* owner) {
    int step = 0;
    if (owner && owner->objClass == kClassSampled)
        step = int(reinterpret_cast<const SampledCurve*>(owner)->sampleCount / 16);
    port->everyNth.step = step;
    port->everyNth.countdown = 0;
    port->everyNth.count = 1;
}

void ViewClassThinningEnd(DrawPort* port) {
    port->everyNth.step = 0;
    port->everyNth.countdown = 0;
    port->everyNth.count = 0;
}

void ViewClassDrawCirclesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user) {
    ThinningScope thin(port, owner);
    ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
}

void ViewClassDrawArcsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user) {
    const GObj* traced = ViewClassTraced(owner);
    if (traced && GenusIsA(traced->genus, 25)) {
        ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
        return;
    }
    ThinningScope thin(port, owner);
    ViewClassDrawCopies(port, owner, view, 1, enumerate, user);
}
