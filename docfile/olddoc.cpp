// The reader of the older document format.
#include "docfile/olddoc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "docfile/olddata.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "text/label.h"
#include "text/labelplace.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "tools/button.h"

namespace {

constexpr int kUnknown = 12;
constexpr int kEndData = 25;
constexpr int kBadHeader = 38;
constexpr int kBadData = 39;
constexpr int kNoMemory = 100;
constexpr int kPaletteWhite = 28;

uint32_t u16(const uint8_t* p) {
    return uint32_t(LoadLe(p, 2));
}
int16_t i16(const uint8_t* p) {
    return int16_t(LoadLe(p, 2));
}
uint32_t u32(const uint8_t* p) {
    return uint32_t(LoadLe(p, 4));
}
float f32(const uint8_t* p) {
    const uint32_t bits = u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
int16_t clamp16(int v) {
    return int16_t(std::clamp(v, -30000, 30000));
}

uint32_t position(const OldDocState* s) {
    uint32_t at = 0;
    StreamTell(s->handle, &at);
    return at;
}

// Reads one 16-bit word in the file's byte order.
int readWord(OldDocState* s, uint32_t* out) {
    uint8_t b[2];
    if (int rc = StreamRead(2, b, s->handle)) return rc;
    *out = s->bigEndian ? uint32_t(b[0] << 8 | b[1]) : uint32_t(b[0] | b[1] << 8);
    return 0;
}

// Moves to target, which must lie between the current position and the end of the data.
int seekForward(OldDocState* s, uint64_t target) {
    const uint32_t at = position(s);
    if (target < at || target > s->size) return kBadData;
    return StreamSeek(s->handle, int32_t(target), 0);
}

// Passes over the rest of an entry whose data is not read: by the record's length field when it
// is given (above the record's size), else by a 16-bit length and a zero word that follow.
int skipEntry(OldDocState* s, uint32_t entryStart, const uint8_t* record) {
    const uint32_t length = u32(record + 2);
    if (length > uint32_t(kOldRecordSize)) return seekForward(s, uint64_t(entryStart) + length);
    if (length != 0) return kBadData;
    uint32_t words = 0, zero = 0;
    if (int rc = readWord(s, &words)) return rc;
    if (int rc = readWord(s, &zero)) return rc;
    if (zero != 0) return kBadData;
    return seekForward(s, uint64_t(position(s)) + words);
}

// The window of a big-endian header: the frame (left, top, right, bottom) becomes the content
// area at the side slot's corner.
void frameToContent(uint8_t* header, const uint8_t side[4]) {
    uint8_t corner[4];
    std::memcpy(corner, side, 4);
    std::reverse(corner, corner + 4);
    const int frameLeft = i16(header + 10), frameTop = i16(header + 12);
    const int frameRight = i16(header + 14), frameBottom = i16(header + 16);
    int width = frameRight - frameLeft - 48;
    if (header[304] == 0) width += 32;
    const int height = frameBottom - frameTop - 16;
    const int16_t values[4] = {i16(corner), i16(corner + 2), clamp16(width), clamp16(height)};
    for (int i = 0; i < 4; ++i) {
        header[10 + 2 * i] = uint8_t(values[i]);
        header[11 + 2 * i] = uint8_t(uint16_t(values[i]) >> 8);
    }
}

void fillSketch(const uint8_t* header, OldDocState* s) {
    SketchRecord* sketch = s->sketch;
    const int left = i16(header + 10), top = i16(header + 12);
    const int width = i16(header + 14), height = i16(header + 16);
    sketch->window = {clamp16(left), clamp16(top), clamp16(left + width), clamp16(top + height)};
    if (s->doc) {
        s->doc->windowWidth = clamp16(width);
        s->doc->windowHeight = clamp16(height);
    }
    DocSettingsBlock& settings = sketch->settings;
    if (header[318] < 3) settings.angleUnit = kOldAngleUnits[header[318]];
    if (header[319] < 3) settings.distanceUnit = kOldDistanceUnits[header[319]];
    settings.precisions[0] = std::clamp(int(u16(header + 314)), 0, 5);
    settings.precisions[1] = std::clamp(int(u16(header + 312)), 0, 5);
    settings.precisions[2] = std::clamp(int(u16(header + 316)), 0, 5);
    settings.colours[kColourBackground] = 0xFFFFFF;
    s->axesFlag = header[321];
    s->angleUnit = settings.angleUnit;
    s->distanceUnit = settings.distanceUnit;
    s->encoding = KernelPrefs.encodingOverride ? KernelPrefs.textEncoding : s->bigEndian ? 2 : 3;
}

// --- Parents

}  // namespace

int OldDocParentsNeeded(int rule) {
    switch (rule) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
            return 2;
        case 5:
            return 1;
        case 6:
            return 3;
        default:
            return 0;
    }
}

void OldDocKeepReferencedParents(std::vector<GObj*>* parents, std::vector<uint16_t>* keys) {
    constexpr uint16_t kValue = 0x6000;
    std::vector<int> place(parents->size(), -1);
    for (uint16_t k : *keys)
        if ((k & 0xF000) == kValue && (k & 0x0FFF) < place.size()) place[k & 0x0FFF] = 0;
    std::vector<GObj*> kept;
    for (size_t i = 0; i < place.size(); ++i)
        if (place[i] == 0) {
            place[i] = int(kept.size());
            kept.push_back((*parents)[i]);
        }
    for (uint16_t& k : *keys)
        if ((k & 0xF000) == kValue && (k & 0x0FFF) < place.size())
            k = uint16_t(kValue | place[k & 0x0FFF]);
    *parents = std::move(kept);
}

std::vector<GObj*> OldDocArrangeParents(int rule, const std::vector<GObj*>& p) {
    std::vector<GObj*> out;
    const size_t n = p.size();
    switch (rule) {
        case 1:
            out.assign(p.rbegin(), p.rend());
            break;
        case 2:
            out = {p[0], p[1], p[1]};
            break;
        case 3:
            out.push_back(p[0]);
            for (size_t i = 2; i < n; ++i) out.push_back(p[i]);
            out.push_back(p[1]);
            break;
        case 4:
            out = p;
            std::swap(out[0], out[1]);
            break;
        case 5:
            out.push_back(p[n - 1]);
            out.insert(out.end(), p.begin(), p.end());
            break;
        case 6:
            out = {p[2], p[0], p[1]};
            out.insert(out.end(), p.begin() + 3, p.end());
            break;
        default:
            out = p;
            break;
    }
    return out;
}

namespace {}  // namespace

int OldDocReadParents(OldDocState* s, int count, std::vector<GObj*>* out) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t number = 0;
        if (int rc = readWord(s, &number)) return rc;
        if (number == 0xFFFF) continue;
        if (number == 0 || int(number) > s->highest) return kBadData;
        GObj* parent = s->objects[number];
        if (!parent) result = kUnknown;
        out->push_back(parent);
    }
    return result;
}

namespace {

// The crossings of a straight object and a circle, which count the other way round on a straight
// object of the second axis.
constexpr int kRowFirstCrossing = 11, kRowSecondCrossing = 12;

// Whether the object is the reading's second axis or descends from it through first parents. The
// walk stops at an object without parents or of a construction that is never stored.
bool fromSecondAxis(const OldDocState* s, GObj* obj) {
    for (int step = 0; obj && s->axes[1] && step < kOldObjectLimit; ++step) {
        if (obj == s->axes[1]) return true;
        if (ArenaCountOf(obj->parents) == 0 || !GObjValidRow(obj->constraint) ||
            ConstraintTable[obj->constraint].storedId == 0xFFFF)
            return false;
        obj = GObjListAt(obj->parents, 0);
    }
    return false;
}

// The parameter block of a point on a path, from its stored position.
int pathBlock(GObj* path, double x, double y, ArenaList* values) {
    const CurveClassRow* row = path ? CurveRowOf(path) : nullptr;
    if (!row || !row->nearestPoint) return kUnknown;
    CurveParamBlock block = {};
    GeomPoint at;
    double t = 0;
    row->nearestPoint(path, {x, y}, &at, &t, &block);
    for (int i = 0; i < int(row->blockItems); ++i)
        if (!ArenaAppend(values, block.items[i])) return kNoMemory;
    return 0;
}

int appendDouble(ArenaList* values, double v) {
    uint32_t words[2];
    std::memcpy(words, &v, sizeof v);
    return ArenaAppend(values, words[0]) && ArenaAppend(values, words[1]) ? 0 : kNoMemory;
}

constexpr int kRowTranslated = 21;  // translation by fixed horizontal and vertical amounts

// A hidden object of the row over the parents, computed, appended to made unless an equal
// object was there already; values are taken over. Null when memory runs out.
GObj* hiddenObject(int row, std::initializer_list<GObj*> parents, ArenaList values,
                   std::vector<GObj*>* made) {
    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) {
            ArenaFree(&list);
            ArenaFree(&values);
            return nullptr;
        }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 1, list, nullptr, values, 1, 0, &status);
    if (!obj) return nullptr;
    if (!(status & kStatusReused)) made->push_back(obj);
    GObjRecompute(obj, nullptr, 0);
    return obj;
}

// The stored amounts of a translation by fixed horizontal and vertical amounts (pixels), as value
// records {pixels, in the sketch's unit, the unit}. 0, or 100 (nothing held).
int translationAmounts(const OldDocState* s, double dx, double dy, ArenaList* out) {
    for (double pixels : {dx, dy})
        for (double v :
             {pixels, GeomDistanceToUnitsAt(s->distanceUnit, pixels), double(s->distanceUnit)})
            if (appendDouble(out, v)) {
                ArenaFree(out);
                return kNoMemory;
            }
    return 0;
}

// Parent rules 7 and 8, a line at a value along one axis: the value p0 and the coordinate system
// p1 give way to a hidden point plotted at (p0, 0) (rule 7) or (0, p0) (rule 8), whose 0 is the
// reading's number parameter, and a hidden image of that point moved 100 pixels along the other
// axis, so the line through the two stands across the first (rule 7) or the second axis. What
// this makes is appended to made. 0, 12 when the parents are not a value and a system, or 100.
int axisLineParents(OldDocState* s, int rule, std::vector<GObj*>* parents,
                    std::vector<GObj*>* made) {
    constexpr int kRowPlotted = 80;  // plotted point of two measured values
    GObj *value = (*parents)[0], *system = (*parents)[1];
    const std::array<int, 3> genera =
        rule == 7 ? std::array{value->genus, kGenusNumberParam, system->genus}
                  : std::array{kGenusNumberParam, value->genus, system->genus};
    if (!ConstraintTemplateMatch(kRowPlotted, genera)) return kUnknown;
    if (!s->numberParam) {
        GObj* param = CalcNewNumberObject(0, 0);
        if (!param) return kNoMemory;
        GObjSetHidden(param, 1, 0);
        s->numberParam = param;
        made->push_back(param);
    }
    GObj* param = s->numberParam;
    GObj* plotted = rule == 7 ? hiddenObject(kRowPlotted, {value, param, system}, 0, made)
                              : hiddenObject(kRowPlotted, {param, value, system}, 0, made);
    if (!plotted) return kNoMemory;
    ArenaList amounts = 0;
    if (int rc = translationAmounts(s, rule == 7 ? 0 : 100, rule == 7 ? 100 : 0, &amounts))
        return rc;
    GObj* moved = hiddenObject(kRowTranslated, {plotted}, amounts, made);
    if (!moved) return kNoMemory;
    (*parents)[0] = plotted;
    (*parents)[1] = moved;
    return 0;
}

// The targets of an old animate button and their motion records: when each entry's object is a
// point on the entry's path, the objects themselves (*rebuilt false); otherwise each object, a
// point, paired with a hidden point just off the hidden point of the path nearest it, for a move
// button (*rebuilt true, values untouched). Helper objects are appended to made. 0, 12 when an
// entry names no object or its object cannot move so, or 100.
int animateTargets(OldDocState* s, const OldDocButton& data, std::vector<GObj*>* targets,
                   ArenaList* values, bool* rebuilt, std::vector<GObj*>* made) {
    constexpr double kOffset = 0.001;  // pixels between the destination and the path
    auto at = [&](uint32_t n) {
        return n <= uint32_t(s->highest) ? OldDocObjectAt(s, int(n)) : nullptr;
    };
    *rebuilt = false;
    for (const OldDocMotionEntry& e : data.motions) {
        GObj *obj = at(e.object), *path = at(e.path);
        if (!obj || !path) return kUnknown;
        if (obj->objClass != kClassPoint || obj->constraint != kRowPointOnPath ||
            GObjListAt(obj->parents, 0) != path)
            *rebuilt = true;
    }
    if (!*rebuilt) {
        for (const OldDocMotionEntry& e : data.motions) {
            targets->push_back(at(e.object));
            for (uint32_t w : e.record)
                if (ArenaAppend(values, w) != 1) return kNoMemory;
        }
        return 0;
    }
    for (const OldDocMotionEntry& e : data.motions) {
        GObj *obj = at(e.object), *path = at(e.path);
        if (obj->objClass != kClassPoint || !obj->defined) return kUnknown;
        const GeomPoint p = PointObjPosition(obj);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return kUnknown;
        ArenaList block = 0;
        if (int rc = pathBlock(path, p.x, p.y, &block)) {
            ArenaFree(&block);
            return rc;
        }
        GObj* on = hiddenObject(kRowPointOnPath, {path}, block, made);
        if (!on) return kNoMemory;
        ArenaList amounts = 0;
        if (int rc = translationAmounts(s, kOffset, kOffset, &amounts)) return rc;
        GObj* off = hiddenObject(kRowTranslated, {on}, amounts, made);
        if (!off) return kNoMemory;
        targets->insert(targets->end(), {obj, off});
    }
    return 0;
}

// The action button of a record's data over its stored parents (for animate buttons, over the
// objects of its entries), placed at the record's box, with the record's label as its caption or,
// for an animate button rebuilt as a move, the caption naming the moving points. The helper
// objects and then the button are appended to made. 0, 12 when the button has no equivalent
// here, 39, or 100.
int makeButton(OldDocState* s, const OldDocButton& data, int parentCount, const uint8_t* record,
               GObj** out, std::vector<GObj*>* made) {
    std::vector<GObj*> targets;
    if (int rc = OldDocReadParents(s, parentCount, &targets)) return rc;
    ButtonData fields;
    fields.action = data.action;
    fields.flags = data.flags;
    fields.value = data.value;
    fields.left = i16(record + 8);
    fields.top = i16(record + 10);
    fields.placed = 1;
    bool rebuilt = false;
    ArenaList values = 0;
    if (data.action == kBtnMove && targets.size() % 2) return kUnknown;  // pairs
    if (data.action == kBtnPresentation)
        for (GObj* t : targets)
            if (t->objClass != kClassButton) return kUnknown;
    if (data.action == kBtnAnimate) {
        targets.clear();
        if (int rc = animateTargets(s, data, &targets, &values, &rebuilt, made)) {
            ArenaFree(&values);
            return rc;
        }
        if (rebuilt) {
            // As a new move button is made: medium speed, following its destinations.
            fields.action = kBtnMove;
            fields.flags = 1;
            fields.value = 0;
        }
    }
    ArenaList list = 0;
    for (GObj* t : targets)
        if (!GObjListAppend(&list, t)) {
            ArenaFree(&list);
            ArenaFree(&values);
            return kNoMemory;
        }
    uint16_t status = 0;
    GObj* button = GObjCreate(kBtnConstruction, 0, list, &fields, values, 1, 0, &status);
    if (!button) return kNoMemory;
    *out = button;
    // Gone before the helpers it stands on when its caption fails.
    made->push_back(button);
    const char* label = reinterpret_cast<const char*>(record + 41);
    if (rebuilt) {
        if (BtnSetAnimateCaption(button, kGenusPoint, targets.size() > 2)) return kNoMemory;
    } else if (const int length = int(strnlen(label, 33))) {
        int noMemory = 0;
        char16_t* caption = OldDocNewText(s, label, length, &noMemory);
        if (noMemory) return kNoMemory;
        const int rc = caption ? LabelSetTextUser(button, caption, 0) : 0;
        KernelFree(caption);
        if (rc) return kNoMemory;
    }
    ObjClassRelayout(1, button);
    return 0;
}

// --- Objects

struct ObjectRead {
    uint8_t record[kOldRecordSize];
    uint32_t entryStart;
    int row, rule, objClass, genus;
    OldDocClassResult data;
    bool labelMade;  // the object's label was built from the record
};

// The label of a record, when it names one, or the measurement's name that replaces it: 0, or
// 100.
int recordLabel(const OldDocState* s, const uint8_t* record, const std::u16string& name,
                LabelText* label, bool* made) {
    *made = false;
    const char* text = reinterpret_cast<const char*>(record + 41);
    const int length = int(strnlen(text, 33));
    if (length == 0 && name.empty()) return 0;
    int noMemory = 0;
    char16_t* wide = name.empty() ? OldDocNewText(s, text, length, &noMemory) : nullptr;
    if (!wide && name.empty()) return noMemory ? kNoMemory : 0;
    const int rc = LabelTextInit(wide ? wide : name.c_str(), label);
    KernelFree(wide);
    if (rc) {
        LabelTextFree(label);
        return kNoMemory;
    }
    label->level = kLabelTyped;
    label->shown = record[31] != 0;
    *made = true;
    return 0;
}

// The finishing step of a created object: styles, colour, label, position, recompute, opacity.
void finish(OldDocState* s, GObj* obj, const ObjectRead& o) {
    const ObjClassRow& cls = GObjClassRows[obj->objClass];
    const uint32_t mask = cls.propertyMask ? cls.propertyMask(obj) : 0;
    if (!(mask & (kObjPropDash | kObjPropWidth))) {
        obj->lineWidth = 1;
        obj->lineDash = 2;
        obj->pointSize = 1;
    }
    if (obj->label.shown && cls.hasLabel && !cls.hasLabel(obj)) obj->label.shown = 0;
    int index = o.record[29];
    const int oldClass = o.record[28];
    if (index == 0 && !kOldTraceTable[o.record[32]] && oldClass == 1) index = kPaletteWhite;
    obj->colour = OldDocPaletteColor(index);
    obj->textStyle = OldDocTextStyle(o.record, s->bigEndian);
    obj->label.style = obj->textStyle;
    if (o.data.hasLabelOffset) {
        obj->label.offsetX = o.data.labelX;
        obj->label.offsetY = o.data.labelY;
    }
    if (o.data.hasLabelAngle) obj->label.anchorParameter = o.data.labelAngle;
    if (o.labelMade) {
        // The stored place is the label's centre; an object that is no curve has its anchor
        // fixed, so that no automatic placement replaces the place.
        if (obj->label.anchorParameter == kLabelNotPlaced && !CurveRowOf(obj))
            obj->label.anchorParameter = 0;
        s->centred.push_back({obj, obj->label.offsetX, obj->label.offsetY});
    }
    if (o.data.hasPosition && obj->objClass == kClassPoint && obj->constraint == kRowFree)
        PointObjSetValue(obj, o.data.x, o.data.y, 1, nullptr, 0);
    // The big-endian layout's texts were measured on another system.
    if (s->bigEndian) ObjClassTextDispatch(obj);
    GObjRecompute(obj, nullptr, 0);
    if (obj->objClass != kClassPicture && (mask & kObjPropOpacity))
        ObjClassSetOpacity(obj, KernelPrefs.storedOpacity);
}

// The locus of the parents in their current order (the traced object, the path, the driver), its
// chain found again from the driver, with the stored sample count. 0, 12 when the traced object
// does not depend on the driver along the path, or 100.
int makeLocus(const std::vector<GObj*>& parents, int samples, GObj** out) {
    if (parents.size() < 3) return kUnknown;
    GObj *traced = parents[0], *path = parents[1], *driver = parents[2];
    if (driver->objClass != kClassPoint || !LocusFindPath(path, driver, traced, 1)) return kUnknown;
    int error = 0;
    ArenaList values = 0;
    ArenaList chain = LocusBuildChain(driver, path, &error, kRowLocus, &values);
    if (!chain) return error == kLocusNoMemory ? kNoMemory : kUnknown;
    uint16_t status = 0;
    GObj* locus = GObjCreate(kRowLocus, 0, chain, nullptr, values, 1, 0, &status);
    if (!locus) return kNoMemory;
    // Made with the path's range and the default count, then given the stored count. Without its
    // samples the locus goes with the sketch, which the failed reading frees.
    if (!LocusSetSampleCount(locus, samples)) return kNoMemory;
    GObjRecompute(locus, nullptr, 0);
    *out = locus;
    return 0;
}

// Reads the big-endian or little-endian record into o.record.
int readRecord(OldDocState* s, uint8_t* record) {
    if (!s->bigEndian) return StreamRead(kOldRecordSize, record, s->handle);
    uint8_t side[4];
    if (int rc = OldDocRearrange(s->handle, kOldRecordSizeBe, record, kOldRecordSize,
                                 kOldRecordMoves, side))
        return rc;
    OldDocSwapRecord(record, kOldRecordFields);
    return 0;
}

// Reads record number `number` with its data and parents and creates its object. *stop is set
// for the end marker and for an invalid record.
int readObject(OldDocState* s, int number, bool* stop) {
    *stop = false;
    ObjectRead o = {};
    o.entryStart = position(s);
    if (int rc = readRecord(s, o.record)) return rc;
    const uint8_t* r = o.record;
    const int oldClass = r[28];
    if (oldClass == 255) {
        *stop = true;
        return 0;
    }
    const int oldConstruction = r[30];
    const uint32_t oldGenus = u16(r);
    if (oldClass >= kOldClassCount || oldConstruction >= kOldConstructionCount ||
        oldGenus >= uint32_t(kOldGenusCount) || r[32] >= kOldTraceCount || r[34] >= kOldLineCount) {
        *stop = true;
        return kUnknown;
    }
    o.row = kOldConstructionTable[oldConstruction].row;
    o.rule = kOldConstructionTable[oldConstruction].rule;
    o.genus = kOldGenusTable[oldGenus];
    o.objClass = kOldClassTable[oldClass];
    if (o.genus < kGenusFirstUnion &&
        (GenusIsA(o.genus, 18) || GenusIsA(o.genus, kGenusComputedText)))
        o.objClass = kClassMeasure;
    const int parentCount = int(u16(r + 16));

    int result = 0;
    s->entryStart = o.entryStart;
    const int dataRc = OldDocReadClassData(s, o.objClass, oldClass, o.row, r, &o.data);
    if (dataRc == kOldDocNoReader) {
        const int rc = skipEntry(s, o.entryStart, r);
        return rc ? std::max(rc, kUnknown) : kUnknown;
    }
    ArenaList values = 0;
    std::vector<GObj*> helpers;  // hidden objects made for this one, gone when it is left out
    auto drop = [&](int code) {
        ArenaFree(&values);
        OldDocReleaseClassData(&o.data);
        for (auto it = helpers.rbegin(); it != helpers.rend(); ++it) {
            if (*it == s->numberParam) s->numberParam = nullptr;
            GObjDestroy(*it, 1, 1);
        }
        return std::max(result, code);
    };
    if (dataRc >= 20 && dataRc != kUnknown) return drop(dataRc);
    if (dataRc == kUnknown) {
        // The parent numbers follow the data, unless the reader took them.
        const uint32_t skip = o.data.parentsRead ? 0 : 2u * uint32_t(parentCount);
        const int rc = seekForward(s, uint64_t(position(s)) + skip);
        return drop(rc ? rc : kUnknown);
    }
    ResultMerge(&result, dataRc);
    if (o.data.rowOverride >= 0) o.row = o.data.rowOverride;
    if (o.data.objClass >= 0) o.objClass = o.data.objClass;
    if (o.data.button.action >= 0) {
        GObj* button = nullptr;
        if (int rc = makeButton(s, o.data.button, parentCount, r, &button, &helpers))
            return drop(rc);
        finish(s, button, o);
        s->objects[number] = button;
        return result;
    }
    if (GObj* made = o.data.made) {
        if (!o.data.parentsRead) {
            const int rc = seekForward(s, uint64_t(position(s)) + 2u * uint32_t(parentCount));
            if (rc) return drop(rc);
        }
        o.row = made->constraint;
        finish(s, made, o);
        s->objects[number] = made;
        return result;
    }

    std::vector<GObj*> parents;
    int row = o.row;
    if (parentCount == 0) {
        row = kRowFree;
        if (o.objClass != kClassText && o.objClass != kClassPoint && o.objClass != kClassCalc)
            return drop(kUnknown);
        if (o.genus == kOldGenusNone) {
            if (o.objClass != kClassPoint) return drop(kUnknown);
            o.genus = kGenusPoint;
        }
        // A calculation's genus follows its definition.
        if (o.objClass == kClassCalc) o.genus = kGenusOtherMeasure;
        if (!SketchFreeClassFitsGenus(o.objClass, o.genus)) return drop(kUnknown);
    } else {
        const int rc = OldDocReadParents(s, parentCount, &parents);
        if (rc) return drop(rc);
        // Every stored parent may be the empty number: a construction left with none is unknown.
        if (parents.empty()) return drop(kUnknown);
        // A free construction on parents has no current form.
        if (row >= kOldRowNone || row == kRowFree) return drop(kUnknown);
        if (int(parents.size()) < OldDocParentsNeeded(o.rule)) return drop(kUnknown);
        parents = OldDocArrangeParents(o.rule, parents);
        if (o.rule == 7 || o.rule == 8)
            if (int rc2 = axisLineParents(s, o.rule, &parents, &helpers)) return drop(rc2);
        if (row == kRowLocus) {
            GObj* locus = nullptr;
            if (int rc2 = makeLocus(parents, o.data.samples, &locus)) return drop(rc2);
            o.row = row;
            finish(s, locus, o);
            s->objects[number] = locus;
            return result;
        }
        if (row == 91 && parents[0]->objClass == kClassPoint) row = 92;
        if ((row == kRowFirstCrossing || row == kRowSecondCrossing) &&
            fromSecondAxis(s, parents[0]))
            row = kRowFirstCrossing + kRowSecondCrossing - row;
        if (ConstraintTable[row].xformVariant != kXformVariantNone) {
            std::vector<double> stored;
            if (int rc2 = OldDocXformValues(s, row, f32(r + 18), f32(r + 36), &stored))
                return drop(rc2);
            for (double v : stored)
                if (int rc2 = appendDouble(&values, v)) return drop(rc2);
        }
        if (row == kRowPointOnPath) {
            if (!o.data.hasPosition) return drop(kUnknown);
            if (int rc2 = pathBlock(parents[0], o.data.x, o.data.y, &values)) return drop(rc2);
        }
        if (row == kRowUnitX) {
            double unit = s->sketch->unitLength > 0 ? s->sketch->unitLength : 1;
            while (unit < 10) unit *= 10;
            if (int rc2 = appendDouble(&values, unit)) return drop(rc2);
        }
        if (row == 77 || row == 81) {
            const double a = f32(r + 18), b = f32(r + 36);
            if (!std::isfinite(a) || !std::isfinite(b)) return drop(kUnknown);
            if (appendDouble(&values, a) || appendDouble(&values, b)) return drop(kNoMemory);
        }
    }
    if (o.objClass == kClassCalc) {
        // The definition's references name the parents in the order they were stored.
        std::vector<uint16_t> keys;
        const int rc = OldDocTranslateExpr(s, o.data.tokens.data(), int(o.data.tokens.size()),
                                           &parents, &keys);
        if (rc) return drop(rc);
        // Parents no key names are dropped (the parser would drop them, leaving a construction
        // without parents that no save reads back); a calculation left with none is free.
        OldDocKeepReferencedParents(&parents, &keys);
        if (parents.empty() && row != kRowFree) {
            row = kRowFree;
            o.genus = kGenusOtherMeasure;
        }
        CalcCreationRecord& calc = o.data.creation;
        calc.tokens = static_cast<CalcToken*>(
            KernelAlloc(sizeof(CalcToken) * std::max<size_t>(keys.size(), 1), 0));
        if (!calc.tokens) return drop(kNoMemory);
        std::copy(keys.begin(), keys.end(), calc.tokens);
        calc.count = int(keys.size());
        calc.form = kCalcFormCalculation;
    }
    if (row != kRowFree && ConstraintTable[row].objClass != kObjClassImage)
        o.objClass = ConstraintTable[row].objClass;
    // A table takes the record its data gave, with a column for each source; no other class
    // takes that record, and a table has no other.
    if ((o.objClass == kClassTable) != (o.data.hasTable != 0) ||
        (o.data.hasTable && o.data.table.columns != int(parents.size()) + 1))
        return drop(kUnknown);

    ArenaList list = 0;
    for (GObj* p : parents)
        if (!GObjListAppend(&list, p)) {
            ArenaFree(&list);
            return drop(kNoMemory);
        }
    if (row != kRowFree) {
        std::vector<int> genera;
        for (GObj* p : parents) genera.push_back(p->genus);
        if (!ConstraintTemplateMatch(row, genera) ||
            int(parents.size()) < ConstraintParentsNeeded(row)) {
            ArenaFree(&list);
            return drop(kUnknown);
        }
    }
    LabelText label{};
    bool labelMade = false;
    if (int rc = recordLabel(s, r, o.data.name, &label, &labelMade)) {
        ArenaFree(&list);
        return drop(rc);
    }
    const OldDocLineStyle line = kOldLineTable[r[34]];
    GObjTemplate t = {};
    t.constraint = row;
    t.traced = kOldTraceTable[r[32]];
    t.hidden = r[33] ? 1 : 0;
    t.objClass = o.objClass;
    t.genus = o.genus;
    t.layerKey = kGObjLayerKeyUnplaced;
    t.opacity = 1.0f;
    t.lineWidth = line.weight;
    t.lineDash = line.dash;
    t.pointSize = 1;
    uint16_t status = 0;
    // The creation record becomes the new object's. A class that fails to install it leaves it
    // with the record: releasing again frees only what was left.
    void* data = o.data.hasTable      ? static_cast<void*>(&o.data.table)
                 : o.data.hasCreation ? &o.data.creation
                                      : nullptr;
    GObj* obj = GObjCreateWithParents(&t, data, list, values, labelMade ? &label : nullptr, 1, 0,
                                      &status, 0);
    values = 0;
    if (!obj) return drop(kNoMemory);
    o.data.hasCreation = 0;
    o.data.hasTable = 0;
    ResultMerge(&result, o.data.warning);
    o.row = row;
    o.labelMade = labelMade;
    finish(s, obj, o);
    s->objects[number] = obj;
    return result;
}

// Lays the label out in its final style and centres it on the place the record stored. A label
// that cannot be measured keeps that place as its corner.
void centreLabel(const OldDocState::LabelPlace& place) {
    GObj* obj = place.obj;
    LabelText& l = obj->label;
    l.offsetX = place.x;
    l.offsetY = place.y;
    if (!l.tree) LabelBuildTree(obj);
    if (!l.tree) return;
    // The page has no view yet: the label is measured on a borrowed port.
    MfsRenderContext rc{};
    rc.port = DrawPortAcquire(nullptr);
    rc.style = l.style;
    rc.opacity = 1.0f;
    MfsMarkTreeDirty(l.tree);
    MfsLayout(&rc, l.tree);
    DrawPortRelease(nullptr);
    l.width = clamp16(l.tree->width + l.tree->overhang);
    l.height = clamp16(l.tree->top + l.tree->descent);
    if (l.width > 0 && l.height > 0) {
        l.offsetX = clamp16(place.x - l.width / 2);
        l.offsetY = clamp16(place.y - l.height / 2);
        LabelClampOffset(obj);
    }
    LabelComputeAnchor(obj);
}

using FontMap = std::vector<std::pair<int, int>>;  // old number, font index

// Gives every object with a text style the font of its old number (1 for a number without an
// entry), or after failed trailing records the plain style of font 1, in its own style and its
// label's.
void applyFonts(OldDocState* s, const FontMap& fonts, bool failed) {
    for (GObj* obj = s->sketch->firstObject; obj; obj = obj->listNext) {
        if (GObjClassRows[obj->objClass].textGroup == kTextGroupNone) continue;
        MfsStyle style = obj->textStyle;
        if (failed) {
            style = {};
            style.font = 1;
        } else {
            int index = 1;
            for (auto [old, font] : fonts)
                if (old == style.font) index = font > 0 ? font : 1;
            style.font = int16_t(index);
        }
        obj->label.style = style;
        ObjClassApplyStyle(0, obj, &style);
    }
}

// The trailing records of the little-endian layout: the font table names the fonts of the old
// font numbers. The result of the records; fonts receives the table.
int readTrailing(OldDocState* s, FontMap* fonts) {
    int result = 0;
    for (;;) {
        uint8_t head[6];
        if ((result = StreamRead(2, head, s->handle))) break;
        const uint32_t tag = u16(head);
        if (tag == 0) break;
        if ((result = StreamRead(4, head + 2, s->handle))) break;
        const uint32_t length = u32(head + 2);
        const uint64_t end = uint64_t(position(s)) + length;
        if (end > s->size) {
            result = kBadData;
            break;
        }
        if (tag == kOldFontTableTag) {
            for (uint32_t at = 0; at + kOldFontEntrySize <= length; at += kOldFontEntrySize) {
                uint8_t entry[kOldFontEntrySize + 1] = {};
                if ((result = StreamRead(kOldFontEntrySize, entry, s->handle))) break;
                const char* name = reinterpret_cast<const char*>(entry + 2);
                const int n = int(strnlen(name, 32));
                // The name in UTF-8 after two flag bytes, as the font lookup reads it.
                uint8_t utf8[2 + 32 * 3 + 1] = {};
                char16_t wide[33] = {};
                char16_t* w = wide;
                const int units = n ? CodePageToWide(s->encoding, 32, name, n, &w, nullptr) : 0;
                char* u = reinterpret_cast<char*>(utf8 + 2);
                const int bytes =
                    units > 0 ? CodePageFromWide(kEncodingUtf8, 32 * 3, wide, units, &u, nullptr)
                              : 0;
                int index = 1;
                FontIndexFromUtf8(utf8, 2 + std::max(bytes, 0), &index);
                fonts->emplace_back(int(u16(entry)), index);
            }
            if (result) break;
        }
        if ((result = seekForward(s, end))) break;
    }
    return result;
}

}  // namespace

uint32_t OldDocPaletteColor(int index) {
    return kOldPalette[index >= 0 && index < kOldPaletteCount ? index : 0];
}

GObj* OldDocObjectAt(const OldDocState* state, int number) {
    if (!state->objects || number <= 0 || number >= state->objectSlots) return nullptr;
    return state->objects[number];
}

void OldDocSwapRecord(uint8_t* record, const OldDocField* table) {
    for (; table->count; ++table)
        for (int i = 0; i < table->count; ++i) {
            if (table->width > 1) std::reverse(record, record + table->width);
            record += table->width;
        }
}

void OldDocSwapIfNeeded(const OldDocState* state, const OldDocField* table, uint8_t* record) {
    if (state->bigEndian) OldDocSwapRecord(record, table);
}

int OldDocRearrange(StreamHandle handle, int sourceLength, uint8_t* destination,
                    int destinationLength, const OldDocMove* rows, uint8_t side[4]) {
    uint8_t source[kOldHeaderSizeBe];
    if (sourceLength <= 0 || sourceLength > kOldHeaderSizeBe) return kBadData;
    if (int rc = StreamRead(uint32_t(sourceLength), source, handle)) return rc;
    std::memset(destination, 0, size_t(destinationLength));
    std::memset(side, 0, 4);
    for (; rows->length; ++rows) {
        const int from = rows->source;
        uint8_t* to = rows->destination < 0 ? side : destination + rows->destination;
        const int room = rows->destination < 0 ? 4 : destinationLength - rows->destination;
        if (rows->length > 0) {
            const int n = std::min<int>({rows->length, room, sourceLength - from});
            if (n > 0) std::memcpy(to, source + from, size_t(n));
            continue;
        }
        // A length-prefixed string of up to -length - 1 characters.
        const int limit = -rows->length - 1;
        const int n =
            std::min({int(source[size_t(from)]), limit, sourceLength - from - 1, room - 1});
        if (n > 0) std::memcpy(to, source + from + 1, size_t(n));
        to[std::max(n, 0)] = 0;
    }
    return 0;
}

int OldDocReadHeader(uint8_t* header, OldDocState* s) {
    if (int rc = StreamSeek(s->handle, 0, 0)) return rc;
    uint8_t first[4];
    if (int rc = StreamRead(4, first, s->handle)) return rc;
    if (std::memcmp(first, "DVNk", 4) == 0) {
        s->bigEndian = 0;
        if (int rc = StreamRead(kOldHeaderSize, header, s->handle)) return rc;
        if (u16(header + 8) != kOldHeaderSizeField) return kBadHeader;
    } else {
        s->bigEndian = 1;
        uint8_t side[4];
        if (int rc = OldDocRearrange(s->handle, kOldHeaderSizeBe, header, kOldHeaderSize,
                                     kOldHeaderMoves, side))
            return rc;
        std::memcpy(header, first, 4);
        OldDocSwapRecord(header, kOldHeaderFields);
        frameToContent(header, side);
    }
    s->version = int(u16(header + 4));
    if (u32(header) >= uint32_t(kOldObjectLimit) || s->version < 10 || s->version > 12)
        return kBadHeader;
    fillSketch(header, s);
    return 0;
}

int OldDocRead(StreamHandle handle, SketchRecord* sketch, DocRecord* doc, int, BusyRecord* busy) {
    OldDocState s = {};
    s.handle = handle;
    s.sketch = sketch;
    s.doc = doc;
    StreamGetSize(handle, &s.size);
    uint8_t header[kOldHeaderSize] = {};
    int result = OldDocReadHeader(header, &s);
    // A header cut short is no header: nothing of the page is kept.
    if (result == kEndData) return kBadHeader;
    if (ResultIsAbort(result)) return result;
    // Every object takes bytes of the file: a count beyond them is a damaged header, and reading
    // stops at the end of the data anyway.
    const int count =
        result ? 0 : int(std::min<uint64_t>({u32(header), s.size, uint64_t(INT32_MAX - 1)}));
    s.objectSlots = count + 1;
    s.objects = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * size_t(s.objectSlots), 0));
    if (!s.objects) return kNoMemory;
    std::fill(s.objects, s.objects + s.objectSlots, nullptr);
    for (int i = 1; i <= count; ++i) {
        if (busy) BusyStep(busy, int(position(&s) / 16));
        bool stop = false;
        const int rc = readObject(&s, i, &stop);
        s.highest = i;
        if (ResultMerge(&result, rc == kEndData ? kEndData : rc)) break;
        if (stop) break;
    }
    // Data cut inside the objects keeps those read before the cut: they are finished as a whole
    // file's are.
    const bool cut = result == kEndData;
    if (!ResultIsAbort(result) || cut) {
        // Old font numbers name no local font: without a table (the big-endian layout has none,
        // a cut file lost it) every number is one without an entry.
        FontMap fonts;
        const bool failed = !s.bigEndian && (cut || readTrailing(&s, &fonts) != 0);
        applyFonts(&s, fonts, failed);
        for (const OldDocState::LabelPlace& place : s.centred) centreLabel(place);
        // Measured without a view, button faces and texts are laid out again on the page's view.
        SketchLayOutOnView(sketch);
    }
    if ((!ResultIsAbort(result) || cut) && s.coordSystem) sketch->snapPoints = header[320] != 0;
    KernelFree(s.objects);
    return result;
}
