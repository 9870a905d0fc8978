// The six kinds of motion: a point along its path, a free point wandering, a point jumping along
// its path, an axis unit point breathing its scale, a move to a destination, a parameter value.
// Each kind keeps its own fields in RunningMotion::data; see motion.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "tools/motion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = 0.017453292519943334;
constexpr double kDegPerRad = 57.295779513082195;
// Length of one tick as continuous parameter changes count it: an amount of 10 over 2 seconds
// becomes 10 / 2 * 0.033 = 0.165 per tick.
constexpr double kTickSeconds = 0.033;

// Views the motion's raw data as the struct of its kind. T must match motion->kind; nothing checks
// that at run time, only the size is checked when compiling.
template <class T>
T& dataOf(RunningMotion* m) {
    static_assert(sizeof(T) <= sizeof(RunningMotion::data), "kind data must fit the motion");
    return *reinterpret_cast<T*>(m->data);
}

double clampSpeed(double v) {
    const double unit = MotionSpeedUnit();
    // The test is negated because a comparison with NaN is false, so NaN ends up at the slowest
    // speed instead of passing through.
    if (!(v >= unit * kMotionSpeedMin)) return unit * kMotionSpeedMin;  // NaN too
    return v > unit * kMotionSpeedMax ? unit * kMotionSpeedMax : v;
}

double randomUnit() {
    return double(GeomNextRandom()) / 32767.0;
}

// The parameter range of the path shown in the sketch's window when the view could bring it up
// to date, else the whole shown range.
void pathRange(GObj* path, double range[2]) {
    // An empty range is the answer for a missing path or one without a range function; wrapRange
    // and reflectRange leave their value unchanged for such a range.
    range[0] = range[1] = 0;
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row || !row->paramRange) return;
    SketchRecord* s = CurrentSketch;
    const bool synced = s && s->view && ViewSyncSketchRect(s->view);
    row->paramRange(path, synced ? &s->window : nullptr, range);
}

// Only a point constrained to this very path has a stored parameter on it; a point driven along
// some other path gets coordinates alone.
bool onItsPath(const GObj* point, const GObj* path) {
    return point->constraint == kRowPointOnPath && GObjListAt(point->parents, 0) == path;
}

// Puts the point at parameter t of the path (the stored parameter too when it sits on that path);
// an undefined path or position makes the point undefined.
void placeOnPath(GObj* point, GObj* path, int onPath, double t) {
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    // Starts from the present position, so the point keeps its coordinates when there is no usable
    // path and only its defined flag is cleared.
    GeomPoint at = PointObjPosition(point);
    int defined = 0;
    if (row && path->defined) row->pointAt(path, t, &at, &defined);
    PointObjSetValue(point, at.x, at.y, defined ? 1 : 0, defined && onPath ? &t : nullptr, 0);
}

// Brings x into [lo, hi] by fmod over the range's length (hi > lo).
double wrapInto(double x, double lo, double hi) {
    const double r = hi - lo;
    // fmod keeps the sign of its first argument, so a value below lo needs one range added: -3 in
    // [0, 10] gives -3, then 7.
    double u = std::fmod(x - lo, r);
    if (u < 0) u += r;
    return lo + u;
}

// Wraps x by whole ranges in the direction of travel, at most 4 times, then by fmod.
double wrapRange(double x, double lo, double hi, bool forward) {
    const double r = hi - lo;
    if (!(r > 0)) return x;
    // Going forward in [0, 10], 47 comes down to 7 in four turns, while 57 is still at 17 and is
    // left to fmod. A value exactly on either end is not wrapped.
    for (int i = 0; i < 4 && (forward ? x > hi : x < lo); ++i) x += forward ? -r : r;
    return (x < lo || x > hi) ? wrapInto(x, lo, hi) : x;
}

// Reflects x at the crossed end until it lies in [lo, hi] (at most 4 times; fmod over twice the
// range on the third pass). Each reflection flips *sign.
double reflectRange(double x, double lo, double hi, double* sign) {
    const double r = hi - lo;
    if (!(r > 0)) return x;
    for (int i = 0; i < 4 && (x < lo || x > hi); ++i) {
        // Two reflections amount to a shift by twice the range, so fmod over that length skips
        // whole pairs without changing the sign. In [0, 10], 47 goes to -27, then 27, then 7, with
        // the sign flipped twice and so unchanged.
        if (i == 2) {
            double u = std::fmod(x - lo, 2 * r);
            if (u < 0) u += 2 * r;
            x = lo + u;
            if (x <= hi) break;
        }
        // One crossing of the upper end of [0, 10] takes 12 to 2 * 10 - 12 = 8 and turns the
        // direction round.
        x = x > hi ? 2 * hi - x : 2 * lo - x;
        *sign = -*sign;
    }
    return x;
}

int firstObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    // The result tells whether another object follows index i. These kinds move a single object,
    // so it is 0, and a null *obj marks an index past the end.
    return 0;
}
int firstValue(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 1;
    return 0;
}
int involvesObject(RunningMotion* m, GObj* obj) {
    return obj == m->object;
}

// --- Kind 0: a point along its path ---

struct AlongPath {
    // Distance along the path per tick; alongRecompute turns it into the parameter change dt.
    double speed;
    GObj* path;
    int32_t onPath;
    // The path's recomputeCount when dt was last worked out; a difference tells alongStep that the
    // path has changed.
    uint32_t pathStamp;
    // t is the present parameter and dt its signed change per tick. target is used by modes 2 and
    // 3 only.
    double t, dt, target, lo, hi;
    int32_t mode;  // 0 wrap, 1 back and forth, 2 once around, 3 from lo to hi
    // Kept beside the sign of dt because dt can be 0 and then carries no direction.
    int32_t backward;
};

// Converts the speed into a parameter step by the ratio of range to length: a range of 0 to 1 over
// a length of 200 at speed 5 gives 0.025 per tick. The distance covered is right on average where
// the parameter does not run evenly along the path. d.path must not be null.
void alongRecompute(RunningMotion* m) {
    auto& d = dataOf<AlongPath>(m);
    d.pathStamp = d.path->recomputeCount;
    // With dt at 0 the point stands still while the path is undefined or its length is zero or not
    // finite. The stamp is already taken, so the next try comes when the path is recomputed.
    d.dt = 0;
    const CurveClassRow* row = CurveRowOf(d.path);
    if (!row || !d.path->defined) return;
    const double range[2] = {d.lo, d.hi};
    double length = 0;
    row->intervalLength(d.path, range, &length);
    if (length != 0 && std::isfinite(length)) d.dt = (d.hi - d.lo) * d.speed / length;
    if (d.backward) d.dt = -d.dt;
}

int alongInit(RunningMotion* m, GObj* path, int, int mode, int forward, double speed) {
    auto& d = dataOf<AlongPath>(m);
    d.speed = speed;
    d.mode = mode;
    d.path = path;
    d.onPath = path && onItsPath(m->object, path);
    double range[2];
    // lo and hi are taken once here and stay for the whole motion; alongRecompute refreshes only
    // dt.
    pathRange(path, range);
    d.lo = range[0];
    d.hi = range[1];
    d.backward = !forward;
    return !forward;
}

int alongBegin(RunningMotion* m) {
    auto& d = dataOf<AlongPath>(m);
    const CurveClassRow* row = d.path ? CurveRowOf(d.path) : nullptr;
    // Later calls use d.path without a null test and rely on this check having passed.
    if (!row || !d.path->defined) return kMotionPathUndefined;
    if (d.mode == 3) {
        d.t = d.lo;
        d.target = d.hi;
    } else {
        // The middle of the range is the start for an undefined point, which has no position to
        // project onto the path.
        d.t = (d.lo + d.hi) / 2;
        if (m->object->defined) {
            GeomPoint out;
            row->nearestPoint(d.path, PointObjPosition(m->object), &out, &d.t, nullptr);
        }
        // Once around ends where it began, so the starting parameter is also the target.
        if (d.mode == 2) d.target = d.t;
    }
    alongRecompute(m);
    return 0;
}

void alongSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<AlongPath>(m);
    d.speed = clampSpeed(relative ? d.speed * value : value);
    alongRecompute(m);
}

void alongReverse(RunningMotion* m) {
    auto& d = dataOf<AlongPath>(m);
    // dt cannot simply be negated here, since it may be 0; the recompute applies the new
    // direction.
    d.backward = !d.backward;
    alongRecompute(m);
}

void alongHold(RunningMotion* m, int flag) {
    auto& d = dataOf<AlongPath>(m);
    const CurveClassRow* row = CurveRowOf(d.path);
    if (flag || !row || !d.path->defined || !m->object->defined) return;
    GeomPoint out;
    // With flag 0 the motion picks up the parameter nearest to where the point now lies, so the
    // next step goes on from there and does not jump back to the old t. Target and direction stay
    // as they were.
    row->nearestPoint(d.path, PointObjPosition(m->object), &out, &d.t, nullptr);
}

int alongStep(RunningMotion* m) {
    auto& d = dataOf<AlongPath>(m);
    if (d.path->recomputeCount != d.pathStamp) alongRecompute(m);
    // A dt of 0 has no sign, so the backward flag decides the direction in that case.
    const bool forward = d.dt >= 0 && !(d.dt == 0 && d.backward);
    double next = d.t + d.dt;
    bool finished = false;
    if (d.mode == 1) {
        double sign = 1;
        next = reflectRange(next, d.lo, d.hi, &sign);
        if (sign < 0) {
            // Both are flipped: dt for the coming steps, backward so that a later alongRecompute
            // gives dt the same sign.
            d.dt = -d.dt;
            d.backward = !d.backward;
        }
    } else if (d.mode == 0) {
        next = wrapRange(next, d.lo, d.hi, forward);
    } else {
        // The old t must lie strictly before the target. Otherwise mode 2, which starts with t
        // equal to its target, would finish on its first step.
        const bool reached =
            forward ? next >= d.target && d.t < d.target : next <= d.target && d.t > d.target;
        if (reached && d.dt != 0) {
            next = d.target;
            finished = true;
        } else if (d.mode == 3) {
            next = wrapRange(next, d.lo, d.hi, forward);
        } else if (forward ? next > d.hi : next < d.lo) {
            next += forward ? d.lo - d.hi : d.hi - d.lo;
            // The test above compares the unwrapped value, so a target just past the seam needs a
            // second look. With range 0 to 10, target 0.2, t 9.9 and dt 0.5, 10.4 wraps to 0.4,
            // which has passed 0.2, and the motion ends there.
            if (forward ? next >= d.target : next <= d.target) {
                next = d.target;
                finished = true;
            }
        }
    }
    d.t = next;
    placeOnPath(m->object, d.path, d.onPath, next);
    // A nonzero result keeps the motion running; the finishing step has still placed the point on
    // the target.
    return !finished;
}

int alongInvolves(RunningMotion* m, GObj* obj) {
    // The path counts as involved too, since every step reads it through the stored pointer.
    return obj == m->object || obj == dataOf<AlongPath>(m).path;
}

// --- Kind 1: a free point wandering in the plane ---

struct Wander {
    double speed;
    // Direction in radians; it grows or shrinks without being brought back to one turn, which cos
    // and sin do not mind.
    double heading;
    int32_t keepGoing;
};

int wanderInit(RunningMotion* m, GObj*, int, int mode, int, double speed) {
    auto& d = dataOf<Wander>(m);
    d.speed = speed;
    // Becomes the result of each step, so mode 2 wanders for a single step and any other mode runs
    // on.
    d.keepGoing = mode != 2;
    return 0;
}

int wanderBegin(RunningMotion* m) {
    dataOf<Wander>(m).heading = randomUnit() * 2 * kPi;
    return 0;
}

void wanderSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<Wander>(m);
    d.speed = clampSpeed(relative ? d.speed * value : value);
}

// The push of one axis back towards the window: inside the outer fifths it grows to a full speed.
double steer(double at, int low, int high, double speed) {
    if (high <= low) return 0;
    // Position as a share of the window, 0 at low and 1 at high. At 0.05 the push is 0.15 / 0.3,
    // half the speed; at the edge it is two thirds, and it is full from a tenth of the window
    // beyond the edge.
    const double g = (at - low) / double(high - low);
    if (g < 0.2) return speed * std::fmin(1.0, (0.2 - g) / 0.3);
    if (g > 0.8) return -speed * std::fmin(1.0, (g - 0.8) / 0.3);
    return 0;
}

int wanderStep(RunningMotion* m) {
    auto& d = dataOf<Wander>(m);
    // Turns by a random angle between an eighth of a turn either way; a draw of 0.5 keeps the
    // heading.
    d.heading += randomUnit() * (kPi / 2) - kPi / 4;
    double dx = std::cos(d.heading) * d.speed;
    double dy = std::sin(d.heading) * d.speed;
    GObj* p = m->object;
    if (p->defined) {
        const GeomPoint at = PointObjPosition(p);
        if (const SketchRecord* s = CurrentSketch) {
            // The push is added to this step's movement and not to the heading, so near an edge
            // the step can be longer or shorter than the speed.
            dx += steer(at.x, s->window.left, s->window.right, d.speed);
            dy += steer(at.y, s->window.top, s->window.bottom, d.speed);
        }
        PointObjSetValue(p, at.x + dx, at.y + dy, 1, nullptr, 0);
    }
    return d.keepGoing;
}

// --- Kind 2: a point jumping at random along its path ---

struct Jump {
    GObj* path;
    int32_t onPath;
    // start and length describe the parameter range taken at init; a jump lands at start plus a
    // random share of length.
    double length, start, speed;
    // 0 means there is no deadline to wait for, so the next step jumps.
    int32_t armed;
    ClockStamp due;
    int32_t keepGoing;
};

void jumpArm(RunningMotion* m) {
    auto& d = dataOf<Jump>(m);
    // Jumps per second: three speed units make one jump a second, a wait of 1000 ms, and six make
    // two, a wait of 500 ms. From 200 a second on no deadline is set and every step jumps.
    const double rate = d.speed / (3 * MotionSpeedUnit());
    d.armed = rate < 200;
    if (d.armed) ClockDeadline(&d.due, int64_t(1000 / rate));
}

int jumpInit(RunningMotion* m, GObj* path, int, int mode, int, double speed) {
    auto& d = dataOf<Jump>(m);
    d.path = path;
    d.onPath = path && onItsPath(m->object, path);
    double range[2];
    pathRange(path, range);
    d.start = range[0];
    d.length = range[1] - range[0];
    d.keepGoing = mode != 2;
    // Clamped already here because jumpArm divides by a rate derived from this speed.
    d.speed = clampSpeed(speed);
    return 0;
}

int jumpBegin(RunningMotion* m) {
    auto& d = dataOf<Jump>(m);
    // Left unarmed so that the first step jumps at once. Mode 2 depends on this, as it ends after
    // that one step.
    d.armed = 0;
    return d.path && CurveRowOf(d.path) && d.path->defined ? 0 : kMotionPathUndefined;
}

void jumpSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<Jump>(m);
    d.speed = clampSpeed(relative ? d.speed * value : value);
    // Replaces the pending deadline, so a new speed takes effect without waiting out the old
    // interval.
    jumpArm(m);
}

int jumpStep(RunningMotion* m) {
    auto& d = dataOf<Jump>(m);
    // Drawn before the timer is looked at, so every step uses up one random number, also while
    // waiting.
    const double t = d.start + randomUnit() * d.length;
    if (!d.armed || ClockReached(d.due)) {
        jumpArm(m);
        placeOnPath(m->object, d.path, d.onPath, t);
    }
    return d.keepGoing;
}

int jumpInvolves(RunningMotion* m, GObj* obj) {
    return obj == m->object || obj == dataOf<Jump>(m).path;
}

// --- Kind 3: an axis unit point breathing its scale ---

struct Breathe {
    // step is signed: its size is the speed, its sign tells whether the scale grows or shrinks.
    double step, minimum, maximum;
};

double unitDistance(GObj* p) {
    double v = 0;
    // The distance is the first double in the point's values. A list with fewer than two entries
    // reads as 0, and setUnitDistance leaves it alone.
    if (ArenaCountOf(p->values) >= 2) std::memcpy(&v, ArenaItems(p->values), sizeof v);
    return v;
}

void setUnitDistance(GObj* p, double v) {
    if (ArenaCountOf(p->values) >= 2) std::memcpy(ArenaItems(p->values), &v, sizeof v);
}

int breatheInit(RunningMotion* m, GObj*, int, int, int, double speed) {
    auto& d = dataOf<Breathe>(m);
    d.step = speed;
    // The scale swings 75 to either side of its starting value: 100 gives 25 to 175. A start of 50
    // would give -25, so the range becomes 1 to 151 instead.
    d.minimum = unitDistance(m->object) - 75;
    d.maximum = d.minimum + 150;
    if (d.minimum < 1) {
        d.minimum = 1;
        d.maximum = 151;
    }
    return 0;
}

void breatheSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<Breathe>(m);
    // The sign is split off and put back so that a new speed does not turn the breathing round.
    d.step = std::copysign(clampSpeed(relative ? std::fabs(d.step) * value : value), d.step);
}

void breatheHold(RunningMotion* m, int flag) {
    if (flag) return;
    auto& d = dataOf<Breathe>(m);
    double v = unitDistance(m->object);
    // Handles a value now outside the range with the step leading further out. With a maximum of
    // 175, a value of 400 and a step of 5, breatheStep would otherwise reflect 405 to -55 and drop
    // the scale to 1; turned round, it walks back in small steps.
    if ((v < d.minimum && d.step < 0) || (v > d.maximum && d.step > 0)) d.step = -d.step;
    if (v < 1) setUnitDistance(m->object, v = 1);
}

int breatheStep(RunningMotion* m) {
    auto& d = dataOf<Breathe>(m);
    double v = unitDistance(m->object) + d.step;
    // Reflects only while moving outwards, so a value outside the range but on its way back is
    // left to go on. With a minimum of 25, 27 and a step of -4 give 23, which becomes 27 with a
    // step of +4.
    if (v < d.minimum && d.step < 0) {
        v = 2 * d.minimum - v;
        d.step = -d.step;
    } else if (v > d.maximum && d.step > 0) {
        v = 2 * d.maximum - v;
        d.step = -d.step;
    }
    // The scale never goes below 1, even when a reflection overshoots the other end.
    if (v < 1) v = 1;
    setUnitDistance(m->object, v);
    // This motion does not end by itself.
    return 1;
}

// --- Kind 5: a parameter's value ---

struct ParamRun {
    double speedScale;  // 3 x unit for user speed 1
    double perTick;     // change per tick of a continuous motion
    double perChange;   // change per timed step; the continuous change at user speed 1
    double seconds;     // the time word: the period, or the time the amount takes
    // Wait between timed changes in milliseconds; 0 changes the value on every step.
    int32_t periodMs;
    int32_t armed;
    ClockStamp due;
    double low, high, target;
    int32_t continuous;
    int32_t mode;  // 0 wrap, 1 back and forth, 2 once, 3 once from low to high
    int32_t decreasing;
    int32_t random;
    int32_t genus;  // 0 when the object was no parameter
    int32_t unit;   // the sketch's angle or distance unit in force; -1 for numbers
    // Set at begin and cleared by the first step that changes the value; only mode 3 looks at it.
    int32_t firstStep;
};

int sketchUnitFor(int genus) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings) return -1;
    if (genus == kGenusAngleParam) return settings->angleUnit;
    if (genus == kGenusDistanceParam) return settings->distanceUnit;
    return -1;
}

// The factor that turns a quantity in unit `from` into unit `to`.
double unitChangeFactor(int genus, int from, int to) {
    if (genus == kGenusAngleParam) {
        // Unit 0 is radians and any other angle unit counts as degrees, so changes among the
        // others have factor 1.
        const bool fromRad = from == 0, toRad = to == 0;
        if (fromRad == toRad) return 1;
        return fromRad ? kDegPerRad : kRadPerDeg;
    }
    auto pixels = [](int unit) { return unit == 1 || unit == 2 ? DistanceUnitFactors[unit] : 1.0; };
    // Goes through a common measure: a unit with factor 40 changed to one with factor 100
    // multiplies the number by 0.4.
    return pixels(from) / pixels(to);
}

void paramRetime(RunningMotion* m) {
    auto& d = dataOf<ParamRun>(m);
    // The user speed, 1 at three units. Doubling it doubles the continuous change or halves the
    // period, so 4 seconds become 2000 ms. perChange stays the base, so repeated speed changes do
    // not pile up.
    const double s = d.speedScale / (3 * MotionSpeedUnit());
    if (d.continuous) {
        d.perTick = s * d.perChange;
    } else {
        const double ms = d.seconds / s * 1000;
        // Very slow speeds can exceed the 32-bit period, which then stays at its largest value.
        d.periodMs = ms < 2147483647.0 ? int32_t(ms) : 2147483647;
    }
}

// Sets up the motion from its own settings; speed and time are the amount and its time in
// seconds (a time of 0 counts as 1 second for a continuous change).
void paramSetup(RunningMotion* m, double low, double high, double amount, double seconds,
                int continuous, int direction, int once) {
    auto& d = dataOf<ParamRun>(m);
    GObj* obj = m->object;
    // The genus is remembered so that paramBegin can refuse an object that was no parameter or has
    // become another kind of one.
    d.genus = CalcIsParameter(obj) ? obj->genus : 0;
    d.unit = sketchUnitFor(d.genus);
    d.speedScale = 3 * MotionSpeedUnit();
    d.random = direction == 3;
    // Random values are always set in timed steps, even when a continuous change was asked for.
    d.continuous = continuous && !d.random;
    d.seconds = seconds;
    if (d.continuous) {
        d.perChange = d.perTick = amount / (seconds != 0 ? seconds : 1) * kTickSeconds;
        d.periodMs = 0;
    } else {
        d.perChange = d.perTick = amount;
        const double ms = seconds * 1000;
        // A negative, oversized or NaN time gives period 0, a change on every step.
        d.periodMs = ms >= 0 && ms < 2147483647.0 ? int32_t(ms) : 0;
    }
    d.low = low;
    d.high = high;
    d.decreasing = direction == 1;
    // Direction 2 goes back and forth and takes no notice of once; otherwise once chooses between
    // a single run and endless wrapping.
    d.mode = direction == 2 ? 1 : once ? 2 : 0;
}

int paramInit(RunningMotion* m, GObj*, int, int, int, double) {
    GObj* obj = m->object;
    if (!CalcIsParameter(obj)) {
        // Nothing else is filled in; genus 0 makes paramBegin refuse the motion.
        dataOf<ParamRun>(m).genus = 0;
        return 0;
    }
    double time = 0, low = 0, high = 0, speed = 0;
    int continuous = 1, direction = 0;
    CalcGetRange(obj, &time, &low, &high, &speed, nullptr, &continuous, &direction, 0);
    paramSetup(m, low, high, speed, time, continuous, direction, 0);
    return 0;
}

int paramBegin(RunningMotion* m) {
    auto& d = dataOf<ParamRun>(m);
    GObj* obj = m->object;
    double value = 0;
    if (!d.genus || obj->genus != d.genus || !obj->defined || !CalcObjValue(obj, &value) ||
        !std::isfinite(value))
        return kMotionParamInvalid;
    if (d.mode == 3) d.target = d.high;
    // A single run ends when it comes back to the value it started from.
    if (d.mode == 2) d.target = value;
    // Unarmed, so the first timed change happens at once and the wait follows it.
    d.armed = 0;
    d.firstStep = 1;
    // paramSetup stores the amounts as given and the direction is applied only here. Each begin
    // therefore needs a fresh setup, or the amounts would be negated a second time.
    if (d.decreasing) {
        d.perTick = -d.perTick;
        d.perChange = -d.perChange;
    }
    return 0;
}

void paramSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<ParamRun>(m);
    d.speedScale = clampSpeed(relative ? d.speedScale * value : value);
    paramRetime(m);
}

void paramReverse(RunningMotion* m) {
    auto& d = dataOf<ParamRun>(m);
    // perTick and perChange must keep the same sign, because paramRetime derives the one from the
    // other.
    d.perTick = -d.perTick;
    d.perChange = -d.perChange;
    d.decreasing = !d.decreasing;
}

int paramStep(RunningMotion* m) {
    auto& d = dataOf<ParamRun>(m);
    GObj* obj = m->object;
    const int unit = sketchUnitFor(d.genus);
    if (unit != d.unit) {
        // The sketch changed its unit: every stored quantity follows.
        const double f = d.unit >= 0 && unit >= 0 ? unitChangeFactor(d.genus, d.unit, unit) : 1;
        d.perTick *= f;
        d.perChange *= f;
        d.low *= f;
        d.high *= f;
        d.target *= f;
        // Recorded even when no factor could be worked out, so the rescaling happens once per
        // change of unit.
        d.unit = unit;
    }
    double value = 0;
    if (!CalcObjValue(obj, &value)) return 0;
    if (!d.continuous) {
        // Still waiting: the value is left alone and the motion stays alive.
        if (d.armed && !ClockReached(d.due)) return 1;
        d.armed = d.periodMs > 0;
        if (d.armed) ClockDeadline(&d.due, d.periodMs);
    }
    const double change = d.continuous ? d.perTick : d.perChange;
    double next = value + change;
    bool finished = false;
    if (d.random) {
        // A random value is picked from the whole range and does not depend on the present one; in
        // mode 2 the first pick is the last.
        next = d.low + randomUnit() * (d.high - d.low);
        finished = d.mode == 2;
    } else if (d.mode == 1) {
        double sign = 1;
        next = reflectRange(next, d.low, d.high, &sign);
        // Makes the turn last for the following steps; without it the value would bounce at the
        // end of the range on every step.
        if (sign < 0) paramReverse(m);
    } else if (d.mode == 0) {
        next = wrapRange(next, d.low, d.high, change >= 0);
    } else {
        if (d.mode == 3 && d.firstStep) value = d.low, next = d.low;
        const bool forward = change >= 0;
        // As in alongStep, the value must start strictly before the target, so a single run does
        // not end where it begins.
        const bool reached =
            forward ? next >= d.target && value < d.target : next <= d.target && value > d.target;
        if (reached && change != 0) {
            next = d.target;
            finished = true;
        } else if (d.mode == 2 && (forward ? next > d.high : next < d.low)) {
            next += forward ? d.low - d.high : d.high - d.low;
            // After wrapping, the step may have jumped over the target. With range 0 to 10, target
            // 1, value 9 and change 3, 12 wraps to 2 and is set back to 1.
            if (forward ? next >= d.target : next <= d.target) {
                next = d.target;
                finished = true;
            }
        }
    }
    d.firstStep = 0;
    // The motion also ends when the new value cannot be set.
    return CalcSetParamValue(obj, 0, next) && !finished;
}

// --- Kind 4: a move to a destination ---

struct MoveTo {
    GObj* dest;
    double speed;
    int32_t phase;  // 0 take the destination at begin, 1 fixed, 2 follow a moving destination
    int32_t isValue;
    int32_t recompute;  // begin again from the present position on the next step
    int32_t ready;      // a move was worked out; 0 while waiting for a destination
    int32_t extraTick;  // progress reached 1: one more tick before the motion ends
    // recomputeCount of the destination and the path at the last plan; moveStep plans again when
    // one of them differs.
    uint32_t destStamp, pathStamp;
    double destX, destY;
    // fraction is the share of the way covered per tick, progress the share covered so far.
    double fraction, progress;
    double startX, startY, vecX, vecY;
    GObj* path;  // a point on a path moves along it
    // t0 is the starting parameter and dt the signed change over the whole move, not per tick.
    double t0, dt, lo, hi;
    int32_t closed;
    // Owned by the motion and freed in moveRelease. An entry with a null obj ends the list.
    SubgraphStep* steps;  // the free points carried along, for a point built from others
};

int moveInit(RunningMotion* m, GObj* dest, int, int phase, int, double speed) {
    auto& d = dataOf<MoveTo>(m);
    d.dest = dest;
    d.phase = phase;
    d.speed = speed;
    d.isValue = GenusIsA(m->object->genus, 18);
    return 0;
}

// The object's present position: a value's is (value, 0).
bool moveCurrent(RunningMotion* m, double* x, double* y) {
    GObj* obj = m->object;
    if (!obj->defined) return false;
    if (dataOf<MoveTo>(m).isValue) {
        *y = 0;
        return CalcObjValue(obj, x) && std::isfinite(*x);
    }
    const GeomPoint at = PointObjPosition(obj);
    *x = at.x;
    *y = at.y;
    return true;
}

bool moveDestination(RunningMotion* m, double* x, double* y) {
    GObj* dest = dataOf<MoveTo>(m).dest;
    if (!dest || !dest->defined) return false;
    // The destination is tested on its own, so a value can serve as one as well as a point.
    if (GenusIsA(dest->genus, 18)) {
        *y = 0;
        return CalcObjValue(dest, x) && std::isfinite(*x);
    }
    const GeomPoint at = PointObjPosition(dest);
    *x = at.x;
    *y = at.y;
    return true;
}

// Works the move out from the present position: 0, 107 (undefined) or 110 (nothing to move).
int movePlan(RunningMotion* m) {
    auto& d = dataOf<MoveTo>(m);
    GObj* obj = m->object;
    // Cleared first, so each early return leaves the motion unplanned and moveStep tries again on
    // its next call.
    d.ready = 0;
    d.recompute = 0;
    d.extraTick = 0;
    double x = 0, y = 0;
    if (!moveCurrent(m, &x, &y)) return kMotionMoveUndefined;
    if (d.phase != 1) {
        if (!moveDestination(m, &d.destX, &d.destY)) return kMotionMoveUndefined;
        if (d.dest) d.destStamp = d.dest->recomputeCount;
        // Phase 0 reads the destination once and then becomes fixed, so later plans keep the same
        // coordinates even if the destination moves.
        if (d.phase == 0) d.phase = 1;
    }
    d.progress = 0;
    d.path = nullptr;
    if (!d.isValue && obj->constraint == kRowPointOnPath) {
        GObj* path = GObjListAt(obj->parents, 0);
        const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
        if (!row || !path->defined) return kMotionMoveUndefined;
        // Closer than 0.05 on both axes counts as already there.
        if (std::fabs(x - d.destX) < 0.05 && std::fabs(y - d.destY) < 0.05)
            return kMotionNothingToMove;
        GeomPoint out;
        double p = 0, q = 0;
        row->nearestPoint(path, {x, y}, &out, &p, nullptr);
        // Start and destination are both projected onto the path, so a destination off the path
        // leads to the path point nearest to it.
        row->nearestPoint(path, {d.destX, d.destY}, &out, &q, nullptr);
        double range[2] = {0, 0}, length = 0;
        int forward = 1;
        row->paramInterval(path, p, q, range, &length, &forward);
        d.closed = row->domain(path) == kCurveDomainClosed;
        d.dt = q - p;
        // On a closed path the chosen way may cross the seam, where q - p has the wrong sign. With
        // range 0 to 1, going forward from 0.9 to 0.1 gives -0.8 + 1 = 0.2.
        if (d.closed && forward && d.dt < 0) d.dt += range[1] - range[0];
        if (d.closed && !forward && d.dt > 0) d.dt -= range[1] - range[0];
        d.lo = range[0];
        d.hi = range[1];
        d.t0 = p;
        d.path = path;
        d.pathStamp = path->recomputeCount;
        // A whole number of ticks, at least one: length 100 at speed 30 gives 3 steps of a third
        // each.
        const double steps = d.speed > 0 ? std::fmax(1.0, std::trunc(length / d.speed)) : 1;
        d.fraction = 1 / steps;
    } else {
        d.startX = x;
        d.startY = y;
        d.vecX = d.destX - x;
        d.vecY = d.destY - y;
        const double distance = std::hypot(d.vecX, d.vecY);
        // Also keeps the division below from meeting a zero distance.
        if (distance == 0) return kMotionNothingToMove;
        // Distance 50 at speed 4 gives 0.08 per tick, so the move arrives on the 13th tick, where
        // moveStep caps the share at 1.
        d.fraction = d.speed > 0 ? d.speed / distance : 1;
    }
    if (!(d.speed > 0)) d.fraction = 1;  // speed 0 jumps
    d.ready = 1;
    return 0;
}

int moveBegin(RunningMotion* m) {
    auto& d = dataOf<MoveTo>(m);
    GObj* obj = m->object;
    // A point built from others moves by carrying the free points it hangs on.
    if (!d.isValue && obj->objClass == kClassPoint && obj->constraint != kRowFree &&
        obj->constraint != kRowPointOnPath &&
        !(GObjValidRow(obj->constraint) &&
          (ConstraintTable[obj->constraint].flags & kConstraintParamPosition))) {
        // The object is taken out of its chain during the extraction so that its neighbours are
        // not followed, and the link is restored before the result is looked at.
        GObj* saved = obj->chainNext;
        obj->chainNext = nullptr;
        GObjUpdatePair* pairs = nullptr;
        const int ok = SubgraphExtract(0, obj, &d.steps, &pairs);
        obj->chainNext = saved;
        KernelFree(pairs);
        if (!ok) return 100;
    }
    const int code = movePlan(m);
    // A motion that follows its destination may begin while that is undefined; ready stays 0 and
    // each step plans again until it works.
    if (code == kMotionMoveUndefined && d.phase == 2 && m->object->defined) return 0;  // waits
    return code;
}

void moveRelease(RunningMotion* m) {
    auto& d = dataOf<MoveTo>(m);
    KernelFree(d.steps);
    // Without the list, moveApply and moveObject treat the object as moving by itself.
    d.steps = nullptr;
}

void moveSetSpeed(RunningMotion* m, double value, int relative) {
    auto& d = dataOf<MoveTo>(m);
    d.speed = clampSpeed(relative ? d.speed * value : value);
    // The fraction belongs to the old speed and start, so the next step plans afresh from wherever
    // the object is then.
    d.recompute = 1;
}

void moveHold(RunningMotion* m, int) {
    dataOf<MoveTo>(m).recompute = 1;
}

// Puts the object at (x, y): a value takes x; a point built from others carries its free points.
void moveApply(RunningMotion* m, double x, double y) {
    auto& d = dataOf<MoveTo>(m);
    GObj* obj = m->object;
    if (d.isValue) {
        CalcSetParamValue(obj, 0, x);
        return;
    }
    if (!d.steps) {
        PointObjSetValue(obj, x, y, 1, nullptr, 0);
        return;
    }
    // Read before any free point is moved, so all of them get the same shift. Because it is the
    // actual position, any deviation left by the previous tick is made up in this one.
    const GeomPoint at = PointObjPosition(obj);
    for (int i = 0; d.steps[i].obj; ++i) {
        GObj* p = d.steps[i].obj;
        // Only free points marked as staying are shifted. moveObject filters the same way, and the
        // two must agree for it to report the points that really move.
        if (!(d.steps[i].flags & kSubStays) || p->objClass != kClassPoint ||
            p->constraint != kRowFree)
            continue;
        const GeomPoint q = PointObjPosition(p);
        PointObjSetValue(p, q.x + x - at.x, q.y + y - at.y, 1, nullptr, 0);
    }
}

int moveStep(RunningMotion* m) {
    auto& d = dataOf<MoveTo>(m);
    // In phase 1 the destination is fixed, so its stamp no longer matters.
    const bool destMoved = d.phase != 1 && d.dest && d.dest->recomputeCount != d.destStamp;
    const bool pathMoved = d.path && d.path->recomputeCount != d.pathStamp;
    if (d.recompute || pathMoved || destMoved || !d.ready) {
        const int code = movePlan(m);
        // A straight move that is already there ends. A point on a path keeps running and plans
        // again on the next tick.
        if (code == kMotionNothingToMove && !d.path && m->object->constraint != kRowPointOnPath)
            return 0;
        if (code) return 1;  // waits for this tick
    }
    if (d.extraTick) {
        double x = 0, y = 0;
        // Checks where the object really is after the last placement. If it is not within 0.05 of
        // the destination on both axes, the next step plans a new move.
        if (moveCurrent(m, &x, &y) && std::fabs(x - d.destX) < 0.05 &&
            std::fabs(y - d.destY) < 0.05)
            return 0;
        d.recompute = 1;  // the destination moved on
        return 1;
    }
    d.progress += d.fraction;
    // progress itself may pass 1; the position uses the capped share, so the move does not
    // overshoot.
    const double f = d.progress >= 1 ? 1 : d.progress;
    if (d.path) {
        double t = d.t0 + d.dt * f;
        if (d.closed && d.hi > d.lo) {
            // Brings a move across the seam back into the range: t0 0.9 and dt 0.2 end at 1.1,
            // which becomes 0.1 in a range of 0 to 1.
            if (t > d.hi) t -= d.hi - d.lo;
            if (t < d.lo) t += d.hi - d.lo;
        } else {
            // std::clamp needs its lower bound first, and lo and hi may come in either order.
            t = std::clamp(t, std::fmin(d.lo, d.hi), std::fmax(d.lo, d.hi));
        }
        // d.path is set only for a point constrained to it, so the stored parameter is written
        // too.
        placeOnPath(m->object, d.path, 1, t);
    } else if (f >= 1) {
        // The last position is the destination itself and not start plus vector, which could be
        // off by rounding.
        moveApply(m, d.destX, d.destY);
    } else {
        moveApply(m, d.startX + d.vecX * f, d.startY + d.vecY * f);
    }
    if (d.progress >= 1) d.extraTick = 1;
    return 1;
}

int moveObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    auto& d = dataOf<MoveTo>(m);
    *isValue = d.isValue;
    *obj = nullptr;
    if (!d.steps) {
        *obj = i == 0 ? m->object : nullptr;
        return 0;
    }
    // The free points carried along.
    int k = 0;
    for (int j = 0; d.steps[j].obj; ++j) {
        GObj* p = d.steps[j].obj;
        if (!(d.steps[j].flags & kSubStays) || p->objClass != kClassPoint ||
            p->constraint != kRowFree)
            continue;
        // i counts only the points that pass the filter, not the entries of the list.
        if (k++ == i) {
            *obj = p;
            // Looks ahead for another carried point, since the result tells the caller whether to
            // ask for i + 1.
            for (int n = j + 1; d.steps[n].obj; ++n)
                if ((d.steps[n].flags & kSubStays) && d.steps[n].obj->objClass == kClassPoint &&
                    d.steps[n].obj->constraint == kRowFree)
                    return 1;
            return 0;
        }
    }
    return 0;
}

int moveInvolves(RunningMotion* m, GObj* obj) {
    auto& d = dataOf<MoveTo>(m);
    if (obj == m->object || obj == d.dest) return 1;
    // The path is found through the parents because d.path is null until a plan gets that far.
    if (m->object->constraint == kRowPointOnPath && GObjListAt(m->object->parents, 0) == obj)
        return 1;
    // Every extracted object counts as involved, not just the free points that are shifted.
    for (int j = 0; d.steps && d.steps[j].obj; ++j)
        if (d.steps[j].obj == obj) return 1;
    return 0;
}

// The position in this table is the kind number, so entries must stay in this order: the move is 4
// and the parameter value 5. A null entry means the kind has no such action.
constexpr MotionKind kKinds[kMotionKindCount] = {
    {.init = alongInit,
     .begin = alongBegin,
     .setSpeed = alongSetSpeed,
     .reverse = alongReverse,
     .release = nullptr,
     .hold = alongHold,
     .step = alongStep,
     .object = firstObject,
     .involves = alongInvolves},
    {.init = wanderInit,
     .begin = wanderBegin,
     .setSpeed = wanderSetSpeed,
     .reverse = nullptr,
     .release = nullptr,
     .hold = nullptr,
     .step = wanderStep,
     .object = firstObject,
     .involves = involvesObject},
    {.init = jumpInit,
     .begin = jumpBegin,
     .setSpeed = jumpSetSpeed,
     .reverse = nullptr,
     .release = nullptr,
     .hold = nullptr,
     .step = jumpStep,
     .object = firstObject,
     .involves = jumpInvolves},
    {.init = breatheInit,
     .begin = nullptr,
     .setSpeed = breatheSetSpeed,
     .reverse = nullptr,
     .release = nullptr,
     .hold = breatheHold,
     .step = breatheStep,
     .object = firstObject,
     .involves = involvesObject},
    {.init = moveInit,
     .begin = moveBegin,
     .setSpeed = moveSetSpeed,
     .reverse = nullptr,
     .release = moveRelease,
     .hold = moveHold,
     .step = moveStep,
     .object = moveObject,
     .involves = moveInvolves},
    {.init = paramInit,
     .begin = paramBegin,
     .setSpeed = paramSetSpeed,
     .reverse = paramReverse,
     .release = nullptr,
     .hold = nullptr,
     .step = paramStep,
     .object = firstValue,
     .involves = involvesObject},
};

}  // namespace

const MotionKind* MotionKinds = kKinds;

double MotionSpeed(RunningMotion* motion) {
    switch (motion->kind) {
        case 0:
            return dataOf<AlongPath>(motion).speed;
        case 1:
            return dataOf<Wander>(motion).speed;
        case 2:
            return dataOf<Jump>(motion).speed;
        case 3:
            // The sign of step is only its direction, so it is dropped here.
            return std::fabs(dataOf<Breathe>(motion).step);
        case 5:
            return dataOf<ParamRun>(motion).speedScale;
        // Kind 4 comes here as well, so a move to a destination reports 0 and not its own speed.
        default:
            return 0;
    }
}

int MotionReversible(RunningMotion* motion) {
    // These are the kinds with a reverse entry in the table; random parameter values have no
    // direction to turn round.
    return motion->kind == 0 || (motion->kind == 5 && !dataOf<ParamRun>(motion).random);
}

double MotionSpeedUnit() {
    const double unit = KernelPrefs.speedFactor;
    // The unit is a divisor in jumpArm and paramRetime, so a zero, negative or non-finite
    // preference is replaced by 1.188.
    return std::isfinite(unit) && unit > 0 ? unit : 1.188;
}

void MotionParamConfigure(RunningMotion* motion, double low, double high, double amount,
                          double seconds, int continuous, int direction, int once) {
    // Other kinds are ignored, because their data has a different layout. Call it before the
    // motion begins: paramBegin applies the direction to these amounts and sets the target.
    if (motion && motion->kind == 5)
        paramSetup(motion, low, high, amount, seconds, continuous, direction, once);
}
