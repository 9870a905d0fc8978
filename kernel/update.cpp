// Update rectangles and the activity tick; see update.h.
#include "kernel/update.h"

#include "app/shellsvc.h"
#include "geometry/rect16ops.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

// INTERIM: the redraw pass is not built; this only grows the rectangle.
void SketchInvalidateObject(GObj* obj) {
    if (CurrentSketch && obj) GObjUnionBounds(obj, &CurrentSketch->updateRect);
}

// INTERIM: the redraw pass is not built; this only grows the rectangle.
void SketchUnionUpdateRect(const Rect16* rect) {
    if (!CurrentSketch) return;
    if (!rect) {
        CurrentSketch->updateRect = {-20000, -20000, 20000, 20000};
        return;
    }
    Rect16Union(&CurrentSketch->updateRect, rect);
}

// INTERIM: the activity tick is not built; this stops what a sketch may have running and unlinks
// its tick so that no freed task stays listed.
void SketchStopActivity(SketchRecord* sketch) {
    if (!sketch) return;
    if (sketch == CurrentSketch) {
        BtnStopSounds();
        TrackAbort();
    }
    SketchRecord* previous;
    SketchSetCurrent(sketch, &previous);
    if (sketch->activity.task.installed) {
        MotionStopAll(0);
        if (SketchIsFront) ScheduleCommandUpdate(0);
        IdleTaskRemove(&sketch->activity.task);
    }
    // BalloonFree unlinks the balloon from the sketch; stop should the head not move.
    while (InfoBalloon* balloon = sketch->balloons) {
        BalloonFree(balloon);
        if (sketch->balloons == balloon) break;
    }
    ActivityWord &= ~uint32_t(0x10);
    SketchSetCurrent(previous, nullptr);
}
