// The motion records of animate buttons; see btnmotion.h.
#include "tools/btnmotion.h"

#include <cmath>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tools/motion.h"

const double kMotionSpeedPresets[3] = {1.0, 3.0, 5.0};

namespace {

constexpr double kDegPerRad = 57.295779513082195;

uint32_t* recordAt(ArenaList records, int i) {
    if (ArenaCountOf(records) < (i + 1) * kMotionRecordWords) return nullptr;
    return ArenaItems(records) + i * kMotionRecordWords;
}

double unpack(uint32_t word) {
    return GeomPackedToDouble(word);
}

bool onOpenPath(GObj* obj) {
    if (obj->constraint != kRowPointOnPath) return false;
    GObj* path = GObjListAt(obj->parents, 0);
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    return row && row->domain && row->domain(path) != kCurveDomainClosed;
}

// A value in internal units in the sketch's unit of the parameter's kind.
double toSketchUnits(double v, uint32_t flags) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings) return v;
    if ((flags & kMotionRecAngle) && settings->angleUnit != 0) return v * kDegPerRad;
    if ((flags & kMotionRecDistance) &&
        (settings->distanceUnit == 1 || settings->distanceUnit == 2))
        return v / DistanceUnitFactors[settings->distanceUnit];
    return v;
}

uint32_t unitBits(int genus) {
    if (genus == kGenusAngleParam) return kMotionRecAngle;
    if (genus == kGenusDistanceParam) return kMotionRecDistance;
    return 0;
}

}  // namespace

void BtnMotionDefaults(uint32_t* record) {
    for (int i = 0; i < kMotionRecordWords; ++i) record[i] = 0;
    record[1] = GeomDoubleToPacked(3.0);
    record[2] = GeomDoubleToPacked(0.0);
    record[3] = GeomDoubleToPacked(0.0);
    record[4] = GeomDoubleToPacked(100.0);
}

void BtnMotionFromParam(GObj* parameter, uint32_t* record) {
    BtnMotionDefaults(record);
    double time = 0, low = 0, high = 0, amount = 0;
    int continuous = 1, direction = 0;
    CalcGetRange(parameter, &time, &low, &high, &amount, nullptr, &continuous, &direction, 1);
    uint32_t flags = uint32_t(direction & 3) << kMotionRecDirectionShift;
    if (!continuous) flags |= kMotionRecDiscrete;
    flags |= unitBits(parameter->genus);
    record[0] = flags;
    record[1] = GeomDoubleToPacked(amount);
    record[2] = GeomDoubleToPacked(time);
    record[3] = GeomDoubleToPacked(low);
    record[4] = GeomDoubleToPacked(high);
}

int BtnMotionPresetIndex(uint32_t packedSpeed) {
    for (int i = 0; i < 3; ++i)
        if (GeomDoubleToPacked(kMotionSpeedPresets[i]) == packedSpeed) return i;
    return 3;
}

ArenaList MotionRecordsFromTargets(GObj* targets) {
    ArenaList out = 0;
    for (GObj* t = targets; t; t = t->chainNext) {
        uint32_t record[kMotionRecordWords];
        if (CalcIsParameter(t)) {
            BtnMotionFromParam(t, record);
        } else {
            BtnMotionDefaults(record);
            if (onOpenPath(t)) record[0] = 2u << kMotionRecDirectionShift;
        }
        for (uint32_t w : record) {
            if (ArenaAppend(&out, w) != 1) {
                ArenaFree(&out);
                return 0;
            }
        }
    }
    return out;
}

void BtnMotionRefreshFlags(GObj* button) {
    const int n = ArenaCountOf(button->parents);
    for (int i = 0; i < n; ++i) {
        uint32_t* record = recordAt(button->values, i);
        if (!record) return;
        GObj* t = GObjListAt(button->parents, i);
        if (t && CalcIsParameter(t) &&
            (record[0] & (kMotionRecAngle | kMotionRecDistance)) != unitBits(t->genus))
            BtnMotionFromParam(t, record);
        if (((record[0] & kMotionRecDirection) >> kMotionRecDirectionShift) == 2)
            record[0] &= ~kMotionRecOnce;
    }
}

void MotionApplyRecord(RunningMotion* m, const uint32_t* record) {
    if (!m || !record) return;
    const uint32_t flags = record[0];
    const int direction = int((flags & kMotionRecDirection) >> kMotionRecDirectionShift);
    const bool once = flags & kMotionRecOnce;
    const double speed = unpack(record[1]) * MotionSpeedUnit();
    GObj* obj = m->object;
    switch (m->kind) {
        case 0: {
            if (flags & kMotionRecRandom) return;
            GObj* path = GObjListAt(obj->parents, 0);
            if (direction == 3) {
                m->kind = 2;
                MotionKinds[2].init(m, path, 2, once ? 2 : 0, 1, speed);
                return;
            }
            const int mode = once ? 2 : direction == 2 ? 1 : 0;
            MotionKinds[0].init(m, path, 0, mode, direction != 1, speed);
            return;
        }
        case 1:
        case 3:
            if (MotionKinds[m->kind].setSpeed) MotionKinds[m->kind].setSpeed(m, speed, 0);
            return;
        case 5:
            MotionParamConfigure(m, toSketchUnits(unpack(record[3]), flags),
                                 toSketchUnits(unpack(record[4]), flags),
                                 toSketchUnits(unpack(record[1]), flags), unpack(record[2]),
                                 !(flags & kMotionRecDiscrete), direction, once);
            return;
        default:
            return;
    }
}

void MotionApplyRecords(RunningMotion* list, GObj* button) {
    const int n = ArenaCountOf(button->parents);
    int index = 0;
    for (RunningMotion* m = list; m && m != kMotionNoLink; m = m->next, ++index) {
        int at = -1;
        if (index < n && GObjListAt(button->parents, index) == m->object) at = index;
        for (int i = 0; at < 0 && i < n; ++i)
            if (GObjListAt(button->parents, i) == m->object) at = i;
        if (at >= 0) MotionApplyRecord(m, recordAt(button->values, at));
    }
}

ArenaList BtnMotionRecordsNarrow(ArenaList records) {
    const int n = ArenaCountOf(records) / kMotionRecordWords;
    ArenaList out = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t* r = recordAt(records, i);
        const double speed = unpack(r[1]);
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(speed - kMotionSpeedPresets[k]) <
                std::fabs(speed - kMotionSpeedPresets[best]))
                best = k;
        if (ArenaAppend(&out, (r[0] & 0xF0000000u) | uint32_t(best)) != 1) {
            ArenaFree(&out);
            return 0;
        }
    }
    return out;
}

ArenaList BtnMotionRecordsWiden(ArenaList records, int count) {
    ArenaList out = 0;
    for (int i = 0; i < count && i < ArenaCountOf(records); ++i) {
        const uint32_t small = ArenaItemAt(records, i);
        const uint32_t index = small & 0x0FFFFFFFu;
        uint32_t record[kMotionRecordWords];
        BtnMotionDefaults(record);
        record[0] = small & 0xF0000000u;
        record[1] = GeomDoubleToPacked(kMotionSpeedPresets[index < 3 ? index : 2]);
        record[2] = GeomDoubleToPacked(0.01);
        for (uint32_t w : record) {
            if (ArenaAppend(&out, w) != 1) {
                ArenaFree(&out);
                return 0;
            }
        }
    }
    return out;
}
