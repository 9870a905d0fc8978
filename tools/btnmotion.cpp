// The motion records of animate buttons; see btnmotion.h.
#include "tools/btnmotion.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "dialogs/dlgfield.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/motion.h"

// Keeps how each target of an animate button moves, as one fixed-length record of packed words per
// target, in the order of the button's parents. Word 0 holds flags, word 1 the speed or a
// parameter's amount of change, word 2 the time, and words 3 and 4 the low and high ends of the
// range. Records are made from the targets, applied to running motions, and converted to and from
// a one-word form. The animation page edits a copy: BtnMotionUpdateEntry moves values between the
// selected record and the fields, and BtnMotionEntryText describes a record as a line of text.
const double kMotionSpeedPresets[3] = {1.0, 3.0, 5.0};

namespace {

constexpr double kDegPerRad = 57.295779513082195;
constexpr double kRadPerDeg = 0.017453292519943334;

// Null unless the list holds the whole of record i, so a short list never gives a pointer to a
// partial record. Callers use the null as their end or failure test.
uint32_t* recordAt(ArenaList records, int i) {
    if (ArenaCountOf(records) < (i + 1) * kMotionRecordWords) return nullptr;
    return ArenaItems(records) + i * kMotionRecordWords;
}

double unpack(uint32_t word) {
    return GeomPackedToDouble(word);
}

// A path without a curve row or a domain function counts as not open, so its point keeps the
// default direction.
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
    // With a non-zero angle unit, radians become degrees: 1.5708 gives about 90. Values flagged
    // neither as angle nor as distance pass through unchanged.
    if ((flags & kMotionRecAngle) && settings->angleUnit != 0) return v * kDegPerRad;
    if ((flags & kMotionRecDistance) &&
        (settings->distanceUnit == 1 || settings->distanceUnit == 2))
        return v / DistanceUnitFactors[settings->distanceUnit];
    return v;
}

// A value in the sketch's unit of the parameter's kind in internal units.
double fromSketchUnits(double v, uint32_t flags) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings) return v;
    if ((flags & kMotionRecAngle) && settings->angleUnit != 0) return v * kRadPerDeg;
    if ((flags & kMotionRecDistance) &&
        (settings->distanceUnit == 1 || settings->distanceUnit == 2))
        return v * DistanceUnitFactors[settings->distanceUnit];
    return v;
}

uint32_t unitBits(int genus) {
    if (genus == kGenusAngleParam) return kMotionRecAngle;
    if (genus == kGenusDistanceParam) return kMotionRecDistance;
    return 0;
}

}  // namespace

// Speed 3, time 0 and range 0 to 100. Clearing all words first leaves no flag set, which means
// direction 0, repeating and continuous.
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
    // Only two bits of the direction are kept, so it cannot spill into the neighbouring flags.
    uint32_t flags = uint32_t(direction & 3) << kMotionRecDirectionShift;
    if (!continuous) flags |= kMotionRecDiscrete;
    // The unit bits travel with the record so that later conversions know the kind of value
    // without asking the parameter. They also let BtnMotionRefreshFlags notice that the kind has
    // changed.
    flags |= unitBits(parameter->genus);
    record[0] = flags;
    record[1] = GeomDoubleToPacked(amount);
    record[2] = GeomDoubleToPacked(time);
    record[3] = GeomDoubleToPacked(low);
    record[4] = GeomDoubleToPacked(high);
}

// Compares packed words exactly, with no tolerance: 3.0 gives index 1, while 4.0 matches nothing
// and gives 3, the index the page uses for a custom speed.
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
            // A point on an open path would run into an end, so it starts with direction 2, back
            // and forth.
            if (onOpenPath(t)) record[0] = 2u << kMotionRecDirectionShift;
        }
        for (uint32_t w : record) {
            if (ArenaAppend(&out, w) != 1) {
                // A partial list would pair records with the wrong targets, so it is freed. The 0
                // returned is also the result for an empty chain.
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
        // When a parameter's kind has changed, its stored numbers no longer fit the unit, so the
        // whole record is rebuilt from the parameter and settings made on the page are lost.
        if (t && CalcIsParameter(t) &&
            (record[0] & (kMotionRecAngle | kMotionRecDistance)) != unitBits(t->genus))
            BtnMotionFromParam(t, record);
        // Back and forth excludes running once; storeEntry keeps the same rule.
        if (((record[0] & kMotionRecDirection) >> kMotionRecDirectionShift) == 2)
            record[0] &= ~kMotionRecOnce;
    }
}

// Dispatches on the motion's kind. Word 1 is scaled by MotionSpeedUnit for the kinds that travel
// at a speed, but for a parameter it is an amount and is read again without that scale.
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
                // The kind must change along with the init call, because later dispatch goes by
                // the kind stored in the motion.
                m->kind = 2;
                MotionKinds[2].init(m, path, 2, once ? 2 : 0, 1, speed);
                return;
            }
            // Once takes precedence and gives mode 2; otherwise back and forth gives 1 and plain
            // repetition 0. Direction 1 alone clears the forward argument that follows the mode.
            const int mode = once ? 2 : direction == 2 ? 1 : 0;
            MotionKinds[0].init(m, path, 0, mode, direction != 1, speed);
            return;
        }
        case 1:
        case 3:
            if (MotionKinds[m->kind].setSpeed) MotionKinds[m->kind].setSpeed(m, speed, 0);
            return;
        case 5:
            // Range and amount are converted to the sketch's units, while the time in word 2 is
            // passed as stored.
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
        // The same position is tried first, so an object that is listed twice gets the record of
        // its own place. The search covers lists that lack some parents: with parents A, B, C and
        // motions A, C, the second motion fails at B and is found at index 2. A motion without a
        // match keeps its settings.
        if (index < n && GObjListAt(button->parents, index) == m->object) at = index;
        for (int i = 0; at < 0 && i < n; ++i)
            if (GObjListAt(button->parents, i) == m->object) at = i;
        if (at >= 0) MotionApplyRecord(m, recordAt(button->values, at));
    }
}

// Packs each record into one word: the top four flag bits and the index of the nearest preset
// speed. Range, time and the exact speed are lost.
ArenaList BtnMotionRecordsNarrow(ArenaList records) {
    const int n = ArenaCountOf(records) / kMotionRecordWords;
    ArenaList out = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t* r = recordAt(records, i);
        const double speed = unpack(r[1]);
        int best = 0;
        // The strict comparison keeps the lower preset on a tie: speed 4 is 1 away from both 3 and
        // 5, and stays at index 1.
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

// Rebuilds full records from the one-word form, stopping at count or at the end of the list,
// whichever comes first. What the short form lacks comes from the defaults, except the time, which
// is set to 0.01.
ArenaList BtnMotionRecordsWiden(ArenaList records, int count) {
    ArenaList out = 0;
    for (int i = 0; i < count && i < ArenaCountOf(records); ++i) {
        const uint32_t small = ArenaItemAt(records, i);
        const uint32_t index = small & 0x0FFFFFFFu;
        uint32_t record[kMotionRecordWords];
        BtnMotionDefaults(record);
        record[0] = small & 0xF0000000u;
        // An index past the table is read as the last preset, speed 5, so odd input cannot read
        // outside the array.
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

// --- The animation page's model ---

namespace {

constexpr int kCircleInteriorClass = 5;
constexpr int kPathGenusLimit = 76;  // in a tool's steps, paths above it move forward/backward
constexpr int32_t kApplies = 7;      // shown and enabled
constexpr int32_t kGreyed = 2;       // shown, disabled

int directionOf(uint32_t flags) {
    const int d = int((flags & kMotionRecDirection) >> kMotionRecDirectionShift);
    return d > 3 ? 3 : d;  // bit 30 reads as random
}

// A speed that matches no preset counts as custom even without the flag, and the flag alone makes
// a preset speed such as 3 custom.
bool customSpeed(const uint32_t* record) {
    return (record[0] & kMotionRecCustom) || BtnMotionPresetIndex(record[1]) == 3;
}

// The range test also covers -1, which callers pass when the page has no selection.
GObj* modelTarget(const FieldDescriptor* m, int index) {
    const ArenaList targets = ArenaList(m[kAnimTargets].value.i);
    return index >= 0 && index < ArenaCountOf(targets) ? GObjListAt(targets, index) : nullptr;
}

uint32_t* modelRecord(const FieldDescriptor* m, int index) {
    return index >= 0 ? recordAt(ArenaList(m[kAnimCopy].value.i), index) : nullptr;
}

bool onCircle(GObj* point) {
    GObj* path = GObjListAt(point->parents, 0);
    return path && (path->objClass == kClassCircle || path->objClass == kCircleInteriorClass);
}

// Works out which controls suit a target, from its kind and its record's current flags. The result
// depends on direction and once, so it has to be computed again after either is stored.
uint32_t optionsOf(GObj* t, const uint32_t* record) {
    if (!t || !record) return 0;
    const uint32_t flags = record[0];
    const int direction = directionOf(flags);
    const bool once = flags & kMotionRecOnce;
    const bool parameter = CalcIsParameter(t) != 0;
    bool pathPoint = false;
    uint32_t o = 0;
    if (parameter) {
        // Random motion has no continuity or amount. Running once swaps the repeat time for a
        // single pick from the domain.
        if (direction == 3) {
            o = once ? kMotionOptRandomDomain | kMotionOptDomain | kMotionOptIncrease
                     : kMotionOptDomain | kMotionOptIncrease | kMotionOptRandomEvery;
        } else {
            o = kMotionOptDomain | kMotionOptIncrease | kMotionOptContinuity |
                ((flags & kMotionRecDiscrete) ? kMotionOptAmountEvery : kMotionOptAmountPer);
        }
    } else if (t->objClass == kClassPoint) {
        switch (t->constraint) {
            case 0:
                o = kMotionOptFreePoint | kMotionOptSpeedPresets;
                break;
            case kRowPointOnPath: {
                pathPoint = true;
                GObj* path = GObjListAt(t->parents, 0);
                // While a tool's steps are present, a path of genus above 76 offers forward and
                // backward even when it is a circle.
                const bool toolSteps = CurrentSketch && CurrentSketch->toolEntryCount > 0 && path &&
                                       path->genus > kPathGenusLimit;
                o = (onCircle(t) && !toolSteps ? kMotionOptClockwise : kMotionOptForwardBack) |
                    kMotionOptSpeedPresets;
                break;
            }
            case kRowUnitX:
            case kRowUnitY:
            case kRowUnitAltPool:
                o = kMotionOptUnitPoint | kMotionOptSpeedPresets;
                break;
            default:
                o = kMotionOptDependent;
                break;
        }
        if ((o & kMotionOptSpeedPresets) && customSpeed(record)) o |= kMotionOptCustomSpeed;
    }
    if (o & (kMotionOptForwardBack | kMotionOptClockwise | kMotionOptIncrease)) {
        // Back and forth still shows the once box but leaves it disabled, since the two cannot be
        // combined.
        if (direction == 2) {
            o |= kMotionOptOnceShown;
        } else {
            o |= kMotionOptOnceShown | kMotionOptOnceEnabled;
            // A single random jump has no speed, so the speed controls go away.
            if ((parameter || pathPoint) && direction == 3 && once)
                o &= ~(kMotionOptSpeedPresets | kMotionOptCustomSpeed);
        }
    }
    return o;
}

void setStates(FieldDescriptor* m, uint32_t o) {
    auto state = [o](uint32_t bits) { return (o & bits) ? kApplies : 0; };
    m[kAnimDirection].flags =
        state(kMotionOptForwardBack | kMotionOptClockwise | kMotionOptIncrease);
    m[kAnimSpeed].flags = state(kMotionOptSpeedPresets);
    m[kAnimCustom].flags = state(kMotionOptCustomSpeed);
    m[kAnimOnce].flags = !(o & kMotionOptOnceShown)    ? 0
                         : (o & kMotionOptOnceEnabled) ? kApplies
                                                       : kGreyed;
    m[kAnimDiscrete].flags = state(kMotionOptContinuity);
    m[kAnimAmount].flags = state(kMotionOptAmountPer | kMotionOptAmountEvery);
    // Time also applies to repeated random values, where the amount field stays hidden.
    m[kAnimTime].flags = state(kMotionOptAmountPer | kMotionOptAmountEvery | kMotionOptRandomEvery);
    m[kAnimLow].flags = m[kAnimHigh].flags = state(kMotionOptDomain);
}

bool applies(const FieldDescriptor& f) {
    return (f.flags & kFieldEnabled) != 0;
}

// Word 1 fills both the speed and the amount fields; setStates later enables the one that fits the
// target. A custom speed is shown as a multiple of 3, so a stored 6 reads as 2.
void loadEntry(FieldDescriptor* m, const uint32_t* record) {
    const uint32_t flags = record[0];
    const double speed = unpack(record[1]);
    m[kAnimDirection].value.i = directionOf(flags);
    m[kAnimSpeed].value.i = (flags & kMotionRecCustom) ? 3 : BtnMotionPresetIndex(record[1]);
    m[kAnimCustom].value.d = speed / 3;
    m[kAnimOnce].value.i = (flags & kMotionRecOnce) ? 1 : 0;
    m[kAnimDiscrete].value.i = (flags & kMotionRecDiscrete) ? 1 : 0;
    m[kAnimAmount].value.d = toSketchUnits(speed, flags);
    m[kAnimTime].value.d = unpack(record[2]);
    m[kAnimLow].value.d = toSketchUnits(unpack(record[3]), flags);
    m[kAnimHigh].value.d = toSketchUnits(unpack(record[4]), flags);
}

// Writes back only fields that are enabled, so stale values in the others never reach the record.
// Corrected values are also put back into the fields, so that page and record agree.
void storeEntry(FieldDescriptor* m, uint32_t* record) {
    uint32_t& flags = record[0];
    if (applies(m[kAnimDirection])) {
        const int direction = std::clamp(m[kAnimDirection].value.i, 0, 3);
        flags = (flags & ~kMotionRecDirection) | (uint32_t(direction) << kMotionRecDirectionShift);
        if (direction == 2) flags &= ~kMotionRecOnce;  // never kept together with both ways
    }
    if (applies(m[kAnimSpeed])) {
        const int preset = std::clamp(m[kAnimSpeed].value.i, 0, 3);
        if (preset < 3) {
            record[1] = GeomDoubleToPacked(kMotionSpeedPresets[preset]);
            flags &= ~kMotionRecCustom;
        } else {
            // When custom has only just been chosen, its field is not yet enabled, so the record
            // keeps its speed.
            if (applies(m[kAnimCustom])) record[1] = GeomDoubleToPacked(m[kAnimCustom].value.d * 3);
            flags |= kMotionRecCustom;
        }
        // A disabled custom field follows the record, so that switching to custom starts from the
        // present speed: preset 3 leaves 1 there.
        if (!applies(m[kAnimCustom])) m[kAnimCustom].value.d = unpack(record[1]) / 3;
    }
    if (applies(m[kAnimOnce])) {
        // The box may still be ticked and enabled from before the direction changed to 2; without
        // this reset the next line would set the flag again.
        if (directionOf(flags) == 2) m[kAnimOnce].value.i = 0;
        flags = m[kAnimOnce].value.i ? flags | kMotionRecOnce : flags & ~kMotionRecOnce;
        // A random motion that runs once hides the speed choice. Clearing once brings it back, so
        // it is reloaded from the record first.
        if (!m[kAnimOnce].value.i && !(m[kAnimSpeed].flags & kFieldShown))
            m[kAnimSpeed].value.i =
                (flags & kMotionRecCustom) ? 3 : BtnMotionPresetIndex(record[1]);
    }
    if (applies(m[kAnimDiscrete]))
        flags = m[kAnimDiscrete].value.i ? flags | kMotionRecDiscrete : flags & ~kMotionRecDiscrete;
    if (applies(m[kAnimLow])) {
        double low = m[kAnimLow].value.d, high = m[kAnimHigh].value.d;
        // The range must have width and run upwards, judged in the sketch's units: 5 and 5 become
        // 5 and 6, and 8 and 3 become 3 and 8.
        if (low == high) high = low + 1;
        if (low > high) std::swap(low, high);
        m[kAnimLow].value.d = low;
        m[kAnimHigh].value.d = high;
        record[3] = GeomDoubleToPacked(fromSketchUnits(low, flags));
        record[4] = GeomDoubleToPacked(fromSketchUnits(high, flags));
    }
    if (applies(m[kAnimAmount])) {
        // The direction carries the sign, so the amount is stored positive: -2 becomes 2, and 0
        // becomes 1 so the parameter still changes. This shares word 1 with speed, but optionsOf
        // never enables both for one target.
        double amount = std::fabs(m[kAnimAmount].value.d);
        if (amount == 0) amount = 1;
        m[kAnimAmount].value.d = amount;
        record[1] = GeomDoubleToPacked(fromSketchUnits(amount, flags));
    }
    if (applies(m[kAnimTime])) {
        if (m[kAnimTime].value.d == 0) m[kAnimTime].value.d = 1;
        record[2] = GeomDoubleToPacked(m[kAnimTime].value.d);
    }
}

// The list line's placeholders.
struct EntryText {
    GObj* target;
    const uint32_t* record;
    std::u16string text;
};

std::u16string itemText(int item) {
    char16_t text[128] = {};
    StrGroupLoadW(kStrGroupButtonTexts, item, text, int(std::size(text)));
    return text;
}

// Uses the target's own precision when it has a value part, and 2 otherwise.
std::u16string numberText(double v, GObj* target) {
    char16_t text[64] = {};
    const CalcValuePart* value = CalcValueOf(target);
    NumFormatValue(text, v, int(std::size(text)), value ? value->precision : 2);
    return text;
}

// Supplies the text for one template letter. Case matters: A is the target's name and a its bare
// label text. An unknown letter, or a part that does not apply, gives an empty string.
std::u16string placeholder(const EntryText& e, int letter, int form) {
    const uint32_t flags = e.record[0];
    const int direction = directionOf(flags);
    const bool once = flags & kMotionRecOnce;
    const bool randomOnce = direction == 3 && once;
    const bool custom = customSpeed(e.record);
    switch (letter) {
        case u'A': {
            char16_t name[kLabelTextMax + 64] = {};
            LabelGetNameAndText(name, e.target, form, kLabelDerived, int(std::size(name)), 1);
            name[std::size(name) - 1] = 0;
            TextPlainLabel(name, int(std::size(name)));
            return name;
        }
        case u'a': {
            int n = 0;
            const char16_t* text = LabelGetText(e.target, kLabelDerived, &n);
            return text && n > 0 ? std::u16string(text, size_t(n)) : std::u16string();
        }
        case u'P': {
            GObj* path = GObjListAt(e.target->parents, 0);
            if (!path) return {};
            char16_t name[kLabelTextMax + 64] = {};
            LabelGetNameAndText(name, path, form, kLabelDerived, int(std::size(name)), 1);
            name[std::size(name) - 1] = 0;
            TextPlainLabel(name, int(std::size(name)));
            return name;
        }
        case u'L':
            return numberText(toSketchUnits(unpack(e.record[3]), flags), e.target);
        case u'H':
            return numberText(toSketchUnits(unpack(e.record[4]), flags), e.target);
        case u'S':
            return custom && !randomOnce ? numberText(unpack(e.record[1]) / 3, e.target)
                                         : std::u16string();
        case u's':
            if (randomOnce) return {};
            // Presets use items 83 to 85 and custom 86. The preset index cannot be 3 here, because
            // customSpeed would already be true.
            return itemText(custom ? 86 : 83 + BtnMotionPresetIndex(e.record[1]));
        case u'd':
            if (direction == 3) return itemText(94);
            if (direction == 2) return itemText(93);
            // Only directions 0 and 1 get this far, giving items 91 and 92 on a circle and 89 and
            // 90 elsewhere.
            return itemText((onCircle(e.target) ? 91 : 89) + direction);
        case u'p': {
            GObj* path = GObjListAt(e.target->parents, 0);
            const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
            const bool closed = row && row->domain && row->domain(path) == kCurveDomainClosed;
            return itemText(closed ? 81 : 82);
        }
        case u'o':
            return itemText(once && direction != 2 ? 87 : 88);
        case u'x':
            return itemText((flags & kMotionRecDiscrete) ? 80 : 79);
        default:
            return {};
    }
}

// Callback for TextFillTemplate. A null destination asks only for the length; otherwise at most
// count characters are copied, without a terminator. The text is built afresh on both kinds of
// call.
int entryArg(int letter, int form, void* context, int count, char16_t* destination) {
    const auto* e = static_cast<const EntryText*>(context);
    const std::u16string text = placeholder(*e, letter, form);
    if (!destination) return int(text.size());
    const int n = std::min(count, int(text.size()));
    std::copy_n(text.begin(), n, destination);
    return n;
}

}  // namespace

uint32_t BtnMotionOptions(const FieldDescriptor* m) {
    // The selection counts from 1, so 0 becomes -1 and yields no options.
    const int index = m[kAnimSelected].value.i - 1;
    return optionsOf(modelTarget(m, index), modelRecord(m, index));
}

// Call this after an edit and after a change of selection. With the same entry still shown, the
// fields are stored; with another selected, they are overwritten from its record, so edits must be
// stored before the selection moves. Returns 1 when the fields were reloaded or their states
// changed, else 0.
int BtnMotionUpdateEntry(FieldDescriptor* m) {
    const int selected = m[kAnimSelected].value.i;
    uint32_t* record = modelRecord(m, selected - 1);
    if (!record) return 0;
    if (selected == m[kAnimShown].value.i) {
        storeEntry(m, record);
        // Options are read from the record just stored, so a new direction or speed choice changes
        // the enabled fields in the same call.
        const uint32_t o = BtnMotionOptions(m);
        if (o == uint32_t(m[kAnimOptions].value.i)) return 0;
        m[kAnimOptions].value.i = int32_t(o);
        setStates(m, o);
        return 1;
    }
    m[kAnimShown].value.i = selected;
    loadEntry(m, record);
    const uint32_t o = BtnMotionOptions(m);
    m[kAnimOptions].value.i = int32_t(o);
    setStates(m, o);
    return 1;
}

// Writes one target's line and returns its length, or an empty string and 0 when the target or its
// record is absent. The buffer needs room for 100 characters, 99 of text and the terminator.
int BtnMotionEntryText(int index, char16_t* buffer, const FieldDescriptor* m) {
    constexpr int kLineMax = 99;
    if (!buffer) return 0;
    buffer[0] = 0;
    GObj* t = modelTarget(m, index);
    const uint32_t* record = modelRecord(m, index);
    if (!t || !record) return 0;
    const int direction = directionOf(record[0]);
    int item = 74;
    if (CalcIsParameter(t)) {
        // Parameters use items 75 to 78 by direction: random 75, both ways 76, direction 1 gives
        // 78 and direction 0 gives 77.
        item = ((record[0] & kMotionRecRandom) || direction == 3) ? 75
               : direction == 2                                   ? 76
               : direction == 1                                   ? 78
                                                                  : 77;
    } else if (t->objClass == kClassPoint) {
        item = t->constraint == 0                 ? 71
               : t->constraint == kRowPointOnPath ? 72
               : (t->constraint == kRowUnitX || t->constraint == kRowUnitY ||
                  t->constraint == kRowUnitAltPool)
                   ? 73
                   : 74;
    }
    const std::u16string templ = itemText(item);
    EntryText e{t, record, {}};
    const int n =
        TextFillTemplate(entryArg, &e, templ.c_str(), int(templ.size()), 0, kLineMax, buffer);
    buffer[n] = 0;
    return n;
}
