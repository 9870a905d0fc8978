// Dragging a picture's corner handles: resizing about the opposite corner (or the centre of a
// picture set by values), rotating with the rotate arrow, dilating with the dilate arrow, the
// aspect lock blended in and out over three 40 ms steps while Shift is held or released, and the
// undo entry that swaps the geometry from before the press with the current one.
#include <cmath>
#include <cstring>

#include "draw/picture.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/clock.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/numconv.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// The kind decides what a drag writes: kind 96 the display size, kind 97 the matrix and the first
// three doubles of its values, the remaining kind the matrix alone. saveState and
// PicUndoSwapGeometry branch the same way and have to agree on the layout.
constexpr int kKindAtPoint = 96;
constexpr int kKindByValues = 97;
constexpr int kNoHandle = 4;
constexpr int kLockSteps = 3;
constexpr int kLockStepMs = 40;
// Long enough to keep the task quiet by itself; dragMove pulls the deadline in to kLockStepMs
// while the lock is blending.
constexpr int kTaskIntervalMs = 60000;
constexpr int kStillOverReach = 5;
constexpr double kMinEdge = 12;
constexpr int kModLock = 0x20;  // Shift
constexpr int kModSnap = 0x01;  // set with Shift
constexpr int kCursorHandle = 15;
constexpr int kCursorDragging = 16;
constexpr int kPromptResize = 55;
constexpr double kSnapStep = M_PI / 12;

struct DragState {
    IdleTask task;  // PicDragTick, linked from press to release
    int32_t taskLinked;
    int32_t handle;        // the dragged corner
    int32_t arrowMode;     // 0 move, 1 rotate, 2 dilate
    int32_t undoRecorded;  // the drag's one undo entry is recorded
    uint8_t undoPayload[kPicGeometryUndoBytes];
    int16_t grabOffset[2];  // kind 96: pointer - anchor - display size at the press
    GObj** updateOrder;     // the picture and its dependents, owned
    uint32_t orderStamp;    // structureCounter when updateOrder was made
    int32_t lockSteps;      // 0 ... 3
    int32_t active;         // between press and release
    ObjRef armed;           // the picture whose handle the pointer rests on
};

// One drag exists at a time, so all handlers share this state. A hover sets the handle and the
// armed picture, the press sets up the rest, and endDrag lets go of the array and the task.
DragState Drag;

PicObject* picOf(GObj* obj) {
    return reinterpret_cast<PicObject*>(obj);
}

Point16 screenPoint(GeomPoint p) {
    return {NumScreenRound(p.x), NumScreenRound(p.y)};
}

GeomPoint pointOf(const int16_t* p) {
    return {double(p[0]), double(p[1])};
}

// The picture's geometry of its kind, as the undo payload holds it after the object word and a
// zero word.
void saveState(GObj* obj, uint8_t* state) {
    std::memset(state, 0, kPicGeometryUndoBytes - 8);
    PicObject* pic = picOf(obj);
    if (obj->constraint == kKindAtPoint) {
        const int16_t size[2] = {pic->displayWidth, pic->displayHeight};
        std::memcpy(state, size, sizeof size);
    } else if (obj->constraint == kKindByValues) {
        if (ArenaCountOf(obj->values) >= 6) std::memcpy(state, ArenaItems(obj->values), 24);
    } else {
        std::memcpy(state, &pic->matrix, sizeof(Mat23));
    }
}

void freeOrder() {
    KernelFree(Drag.updateOrder);
    Drag.updateOrder = nullptr;
}

// dragTick clears taskLinked when the list drops the task by itself, so the flag keeps the task
// from being removed a second time.
void unlinkTask() {
    if (Drag.taskLinked) IdleTaskRemove(&Drag.task);
    Drag.taskLinked = 0;
}

// Ends a drag or an armed handle: the handle drawn at its usual size again.
int endDrag(GObj* obj) {
    Drag.active = 0;
    Drag.armed = 0;
    freeOrder();
    unlinkTask();
    if (obj && obj->objClass == kPicClass) {
        picOf(obj)->activeHandle = kNoHandle;
        SketchInvalidateObject(obj);
    }
    return 0;
}

// The next tracking pass delivers the resting point again, so the lock keeps blending.
int dragTick(IdleTask*, int phase) {
    TrackResetPoint();
    // Run to completion (phase 1), the task is removed from the list after this call.
    if (phase == 1) Drag.taskLinked = 0;
    return 1;
}

// M * T(c) * S(sx, sy) * T(-c), c in picture pixels.
Mat23 scaleAbout(double sx, double sy, GeomPoint c, const Mat23& m) {
    const Mat23 k = {sx, 0, c.x - sx * c.x, 0, sy, c.y - sy * c.y};
    Mat23 out;
    Mat23Multiply(&m, &k, &out);
    return out;
}

// T(c) * R(angle) * T(-c) * M, c in sketch coordinates.
Mat23 rotateAbout(double angle, GeomPoint c, const Mat23& m) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    const Mat23 r = {cs, -sn, c.x - cs * c.x + sn * c.y, sn, cs, c.y - sn * c.x - cs * c.y};
    Mat23 out;
    Mat23Multiply(&r, &m, &out);
    return out;
}

void cornersUnder(const Mat23& m, const PicObject* pic, GeomPoint out[4]) {
    const double w = pic->imageWidth, h = pic->imageHeight;
    // The corners run round the image in order, so (h + 2) % 4 is opposite h, and (h + 1) % 4 and
    // (h + 3) % 4 are its neighbours. moveCorner relies on this.
    const GeomPoint rect[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    Mat23TransformPoints(&m, rect, out, 4);
}

double squaredLength(GeomPoint a, GeomPoint b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// The step after a change: the update order brought up to date, the chain recomputed, the drag's
// undo entry recorded once.
void afterChange(GObj* obj) {
    // A different structureCounter means the array was made for an earlier structure of the
    // sketch, so a new one is fetched before the chain runs.
    if (CurrentSketch && Drag.orderStamp != CurrentSketch->structureCounter) {
        if (GObj** order = GObjUpdateOrderArray(obj)) {
            freeOrder();
            Drag.updateOrder = order;
            Drag.orderStamp = CurrentSketch->structureCounter;
        }
    }
    if (Drag.updateOrder) GObjUpdateChain(nullptr, 0, Drag.updateOrder);
    // A failed record leaves undoRecorded at 0, so the next change tries again. The payload was
    // filled at the press and holds the starting geometry whichever change records it.
    if (!Drag.undoRecorded && PicRecordGeometryUndo(Drag.undoPayload)) Drag.undoRecorded = 1;
}

// Kinds 0 and 97: resize, rotate or dilate about the fixed point; 1 when the picture changed.
bool moveCorner(GObj* obj, GeomPoint p, int modifiers, bool lock, double t, double ratio) {
    PicObject* pic = picOf(obj);
    const Mat23* inverse = PicInverse(obj);
    if (!inverse) return false;
    const Mat23 inv = *inverse;
    const int h = Drag.handle;
    const GeomPoint g = pic->corners[h];
    GeomPoint f = pic->corners[(h + 2) % 4];
    // Kind 97 keeps its centre, halfway between the dragged corner and the opposite one.
    if (obj->constraint == kKindByValues) f = {(g.x + f.x) / 2, (g.y + f.y) / 2};
    const Mat23 m = pic->matrix;
    Mat23 next = m;
    double angle = 0, sx = 1, sy = 1;
    if (Drag.arrowMode == 1) {
        angle = std::atan2(p.y - f.y, p.x - f.x) - std::atan2(g.y - f.y, g.x - f.x);
        // Wraps the difference to at most half a turn: from 170 to -170 degrees the raw difference
        // is -340, which becomes 20. Otherwise the angle added to the values of kind 97 would be
        // off by a whole turn.
        angle = std::remainder(angle, 2 * M_PI);
        if (modifiers & kModSnap) {
            const double c = std::atan2(pic->corners[1].y - pic->corners[0].y,
                                        pic->corners[1].x - pic->corners[0].x);
            // Snapping acts on the direction the top edge ends up in, not on the turn. An edge at
            // 10 degrees turned by 12 would reach 22; the nearest multiple of 15 is 15, so the
            // turn becomes 5.
            angle = std::floor((c + angle) / kSnapStep + 0.5) * kSnapStep - c;
        }
        if (angle != 0) next = rotateAbout(angle, f, m);
    } else {
        GeomPoint mapped[3];
        const GeomPoint src[3] = {f, g, p};
        Mat23TransformPoints(&inv, src, mapped, 3);
        const GeomPoint fp = mapped[0], gp = mapped[1], pp = mapped[2];
        // Each scale is a ratio of distances from the fixed point, taken in picture pixels so that
        // it follows the picture's own axes when it is rotated. Fixed point 0, grabbed corner 100
        // and pointer 150 give 1.5; a pointer past the fixed point gives a negative scale, which
        // mirrors.
        sx = (pp.x - fp.x) / (gp.x - fp.x);
        sy = (pp.y - fp.y) / (gp.y - fp.y);
        if (Drag.arrowMode == 2) sx = sy = (sx + sy) / 2;
        // If the corner and the fixed point coincide on an axis, the division gives infinity or
        // NaN, which must not reach the matrix.
        if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
        next = scaleAbout(sx, sy, fp, m);
        if (lock && t > 0) {
            GeomPoint c[4];
            cornersUnder(next, pic, c);
            const double top = std::sqrt(squaredLength(c[0], c[1]));
            const double left = std::sqrt(squaredLength(c[0], c[3]));
            if (top != 0 && left != 0) {
                // The lock enlarges the side that is too short. A 200 x 100 image has ratio 2:
                // edges of 150 and 100 give q 1.33, and sx grows until the top is 200; edges of
                // 300 and 100 give q 0.67, and dividing sy by it makes the left 150. Only lengths
                // enter q, so mirrored scales keep their sign.
                const double q = left * ratio / top;
                const double lx = q > 1 ? sx * q : sx, ly = q > 1 ? sy : sy / q;
                sx = (1 - t) * sx + t * lx;
                sy = (1 - t) * sy + t * ly;
                // Built again from m, because the blended scales replace the unlocked ones and do
                // not add to them.
                next = scaleAbout(sx, sy, fp, m);
            }
        }
    }
    if (Mat23Equal(&next, &m)) return false;
    GeomPoint c[4];
    cornersUnder(next, pic, c);
    if (squaredLength(c[h], c[(h + 3) % 4]) < kMinEdge * kMinEdge ||
        squaredLength(c[h], c[(h + 1) % 4]) < kMinEdge * kMinEdge)
        return false;
    // A step that leaves the defined range is ignored, the values of kind 97 untouched.
    SketchInvalidateObject(obj);
    pic->matrix = next;
    // The corners are derived from the matrix already stored in the picture, so a refusal has to
    // put the old matrix back and derive them again.
    if (!PicCornersFromMatrix(obj)) {
        pic->matrix = m;
        PicCornersFromMatrix(obj);
        return false;
    }
    if (obj->constraint == kKindByValues && ArenaCountOf(obj->values) >= 6) {
        double v[3];
        std::memcpy(v, ArenaItems(obj->values), sizeof v);
        // The values hold two scales and an angle. Scaling is multiplied in on the picture side of
        // the matrix and rotation on the sketch side, so the scales multiply and the angle adds.
        if (Drag.arrowMode == 1) {
            v[2] += angle;
        } else {
            v[0] *= sx;
            v[1] *= sy;
        }
        std::memcpy(ArenaItems(obj->values), v, sizeof v);
    }
    SketchInvalidateObject(obj);
    return true;
}

// Kind 96: the display size follows the pointer, never below 12 x 12.
bool moveSize(GObj* obj, GeomPoint p, bool lock, double t, double ratio) {
    if (!obj->defined || ArenaCountOf(obj->parents) < 1) return false;
    GObj* anchor = GObjListAt(obj->parents, 0);
    if (!anchor) return false;
    PicObject* pic = picOf(obj);
    const Point16 a = screenPoint(PointObjPosition(anchor));
    // Taking off the press offset gives the old size at the press point, so nothing jumps. Anchor
    // 100, width 80 and a press at 183 give offset 3; a pointer at 203 then gives width 100.
    double w = p.x - Drag.grabOffset[0] - a.x, h = p.y - Drag.grabOffset[1] - a.y;
    if (lock) {
        double lw = w, lh = w / ratio;
        // The locked size keeps the image's shape and covers both w and h: with ratio 2, 100 x 80
        // becomes 160 x 80. A zero width skips the division.
        if (w != 0 && h * ratio / w > 1) lw = h * ratio, lh = h;
        w = w * (1 - t) + lw * t;
        h = h * (1 - t) + lh * t;
    }
    const int16_t nw = NumScreenClamp(std::max(kMinEdge, std::trunc(w + 0.5)));
    const int16_t nh = NumScreenClamp(std::max(kMinEdge, std::trunc(h + 0.5)));
    if (nw == pic->displayWidth && nh == pic->displayHeight) return false;
    SketchInvalidateObject(obj);
    pic->displayWidth = nw;
    pic->displayHeight = nh;
    return true;
}

void dragMove(GObj* obj, GeomPoint p, int modifiers) {
    PicObject* pic = picOf(obj);
    bool lock = false, pending = false;
    const double ratio = pic->imageHeight ? double(pic->imageWidth) / pic->imageHeight : 1.0;
    // After Shift is released the lock stays on until lockSteps is back at 0, so a nonzero count
    // alone also enters here. Holding Shift gives t 1/3, 2/3 and 1 over three calls; releasing it
    // gives 2/3, 1/3 and 0.
    if (Drag.arrowMode == 0 && ((modifiers & kModLock) || Drag.lockSteps > 0)) {
        lock = true;
        if (modifiers & kModLock) {
            if (Drag.lockSteps < kLockSteps) {
                Drag.lockSteps++;
                pending = true;
            }
        } else {
            Drag.lockSteps--;
            pending = Drag.lockSteps != 0;
        }
    }
    const double t = double(Drag.lockSteps) / kLockSteps;
    const bool changed = obj->constraint == kKindAtPoint
                             ? moveSize(obj, p, lock, t, ratio)
                             : moveCorner(obj, p, modifiers, lock, t, ratio);
    if (changed) afterChange(obj);
    // The near deadline keeps the blend going while the pointer rests. At the last step nothing is
    // pending, and the deadline is left alone.
    if (pending && Drag.taskLinked) ClockDeadline(&Drag.task.deadline, kLockStepMs);
}

int press(GObj* obj, const int16_t* point, int* cursor) {
    GObj** order = GObjUpdateOrderArray(obj);
    if (!order) return endDrag(obj);
    PicObject* pic = picOf(obj);
    freeOrder();
    Drag.updateOrder = order;
    Drag.active = 1;
    Drag.orderStamp = CurrentSketch ? CurrentSketch->structureCounter : 0;
    Drag.lockSteps = 0;
    Drag.undoRecorded = 0;
    IdleTaskInstallTimed(&Drag.task, dragTick, kTaskIntervalMs, kTaskIntervalMs);
    Drag.taskLinked = 1;
    Drag.arrowMode = ToolUseArrowMode();
    // The payload names the picture by reference, so the undo entry can later test whether it is
    // still live.
    const ObjRef ref = ObjRefOf(obj);
    const uint32_t zero = 0;
    std::memcpy(Drag.undoPayload, &ref, 4);
    std::memcpy(Drag.undoPayload + 4, &zero, 4);
    saveState(obj, Drag.undoPayload + 8);
    if (obj->constraint == kKindAtPoint && ArenaCountOf(obj->parents) >= 1) {
        const Point16 a = screenPoint(PointObjPosition(GObjListAt(obj->parents, 0)));
        Drag.grabOffset[0] = NumClamp16(int64_t(point[0]) - a.x - pic->displayWidth);
        Drag.grabOffset[1] = NumClamp16(int64_t(point[1]) - a.y - pic->displayHeight);
    }
    if (cursor) *cursor = kCursorDragging;
    return 1;
}

}  // namespace

int PicTrackHandle(GObj* obj, const int16_t* point, int modifiers, int code, void*, int* cursor) {
    if (!obj || obj->objClass != kPicClass) return 0;
    PicObject* pic = picOf(obj);
    const bool mine = Drag.armed && Drag.armed == ObjRefOf(obj);
    switch (code) {
        case kTrackCodeHover: {
            // Without a cursor the hover is only a question: an armed picture answers for a box of
            // 5 pixels each way round its corner, and is disarmed when the point lies outside.
            if (mine && !cursor) {
                // Still over the dragged corner?
                const Point16 c = screenPoint(pic->corners[Drag.handle]);
                if (std::abs(c.x - point[0]) <= kStillOverReach &&
                    std::abs(c.y - point[1]) <= kStillOverReach)
                    return 1;
                return endDrag(obj);
            }
            int index = 0;
            if (!PicHitHandle({point[0], point[1]}, obj, &index)) return 0;
            if (!cursor) return 1;
            // Another picture may still be armed and show its active handle, so it is let go
            // first. It may be gone by now, hence the liveness test.
            if (Drag.armed && !mine)
                endDrag(ObjRefIsLive(Drag.armed) ? ObjRefDeref(Drag.armed) : nullptr);
            Drag.handle = index;
            Drag.armed = ObjRefOf(obj);
            freeOrder();
            pic->activeHandle = index;
            SketchInvalidateObject(obj);
            StatusSetToolPrompt(kPromptResize);
            *cursor = kCursorHandle;
            return 1;
        }
        case kTrackCodePress:
            if (!mine) return 0;
            return press(obj, point, cursor);
        case kTrackCodeMove:
            if (!mine || !Drag.active) return 1;
            dragMove(obj, pointOf(point), modifiers);
            return 1;
        default:
            // Codes above the release are accepted without effect; the release and the lower codes
            // not handled above end the drag.
            if (code > kTrackCodeRelease) return 1;
            return endDrag(obj);
    }
}

int PicRecordGeometryUndo(const uint8_t* payload) {
    const UndoDescriptor descriptor = {kUndoActionResizePicture, -2, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&descriptor, 1, kPicGeometryUndoBytes, &cursor);
    if (!record) return 0;
    UndoWriteEntryHeader(&cursor, kUndoPictureGeometry, kPicGeometryUndoBytes);
    std::memcpy(cursor, payload, kPicGeometryUndoBytes);
    UndoCommit(record, 0);
    return 1;
}

// One routine serves undo and redo: the stored geometry goes into the picture and the picture's
// own goes into the payload, so a second call reverses the first.
void PicUndoSwapGeometry(void* payload) {
    auto* bytes = static_cast<uint8_t*>(payload);
    ObjRef ref;
    std::memcpy(&ref, bytes, 4);
    GObj* obj = ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    if (!obj || obj->objClass != kPicClass) return;
    PicObject* pic = picOf(obj);
    uint8_t* state = bytes + 8;
    SketchInvalidateObject(obj);
    if (obj->constraint == kKindAtPoint) {
        int16_t size[2];
        std::memcpy(size, state, sizeof size);
        const int16_t now[2] = {pic->displayWidth, pic->displayHeight};
        std::memcpy(state, now, sizeof now);
        pic->displayWidth = size[0];
        pic->displayHeight = size[1];
        obj->defined = size[0] != 0 && size[1] != 0;
    } else if (obj->constraint == kKindByValues) {
        // For kind 97 only the values are exchanged here; the matrix and corners are left to the
        // update that follows the swap.
        if (ArenaCountOf(obj->values) >= 6) {
            uint8_t v[24];
            std::memcpy(v, ArenaItems(obj->values), sizeof v);
            std::memcpy(ArenaItems(obj->values), state, sizeof v);
            std::memcpy(state, v, sizeof v);
        }
    } else {
        Mat23 m;
        std::memcpy(&m, state, sizeof m);
        std::memcpy(state, &pic->matrix, sizeof m);
        pic->matrix = m;
        PicCornersFromMatrix(obj);
    }
    GObjUpdateFrom(obj);
    if (!GObjIsSelected(obj)) SelAddObject(obj);
}

int PicDragActive() {
    return Drag.active;
}

// Null between drags, and also once the list has dropped the task.
const IdleTask* PicDragTask() {
    return Drag.taskLinked ? &Drag.task : nullptr;
}
