// The class data of older documents and the conversions of their texts, styles and directions.
#include "docfile/olddata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "calc/measure.h"
#include "docfile/olddoc.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "text/caption.h"
#include "text/mfsedit.h"
#include "text/mfsnode.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

namespace {

constexpr int kUnknown = 12;
constexpr int kBadData = 39;
constexpr int kRowCoordX = 73;  // x coordinate of a point in a coordinate system
constexpr int kRowCoordY = 74;  // y coordinate
constexpr int kNoMemory = 100;

// The class data field tables.
constexpr OldDocField kPointFields[] = {{2, 4}, {1, 4}, {0, 0}};
constexpr OldDocField kStraightFields[] = {{2, 8}, {1, 8}, {1, 4}, {0, 0}};
constexpr OldDocField kCircleFields[] = {{5, 4}, {0, 0}};
constexpr OldDocField kLongField[] = {{1, 4}, {0, 0}};

constexpr int kPointBytes = 12;
constexpr int kStraightBytes = 30;
constexpr int kCircleBytes = 20;
constexpr int kArcBytes = 41;    // 36 + 4 + 1
constexpr int kArcBytesBe = 58;  // and 16 + 1 more

float loadFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t(LoadLe(p, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double loadDouble(const uint8_t* p) {
    return LoadLeF64(p);
}

int16_t loadI16(const uint8_t* p) {
    return int16_t(LoadLe(p, 2));
}

// Reads n bytes of class data and puts them into the little-endian layout.
int readData(OldDocState* state, uint8_t* buffer, int n, const OldDocField* fields) {
    if (int rc = StreamRead(uint32_t(n), buffer, state->handle)) return rc;
    if (fields) OldDocSwapIfNeeded(state, fields, buffer);
    return 0;
}

int readPoint(OldDocState* state, int row, const uint8_t* record, OldDocClassResult* out) {
    uint8_t b[kPointBytes];
    if (int rc = readData(state, b, kPointBytes, kPointFields)) return rc;
    const double x = loadFloat(b), y = loadFloat(b + 4);
    if (!std::isfinite(x) || !std::isfinite(y)) return kUnknown;
    if (record[31]) {
        out->hasLabelOffset = 1;
        out->labelX = loadI16(b + 8);
        out->labelY = loadI16(b + 10);
    }
    if (row == kRowFree || row == kRowPointOnPath || row == kRowUnitX) {
        out->hasPosition = 1;
        out->x = x;
        out->y = y;
    }
    return 0;
}

// Straight data: three doubles, the label's offset and the kind of a segment's row.
int readStraight(OldDocState* state, int row, const uint8_t* record, OldDocClassResult* out,
                 uint8_t* data = nullptr) {
    uint8_t local[kStraightBytes];
    uint8_t* b = data ? data : local;
    if (int rc = readData(state, b, kStraightBytes, kStraightFields)) return rc;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(loadDouble(b + 8 * i))) return kUnknown;
    if (record && record[31]) {
        out->hasLabelOffset = 1;
        out->labelX = loadI16(b + 24);
        out->labelY = loadI16(b + 26);
    }
    if (row == kRowSegment) {
        switch (b[29]) {
            case 0:
                out->rowOverride = kRowLine;
                break;
            case 1:
                out->rowOverride = kRowRay;
                break;
            case 2:
                out->rowOverride = kRowSegment;
                break;
            default:
                return kUnknown;
        }
    }
    return 0;
}

// A label stored as a direction (x, y) from its anchor on a curve: the anchor at that angle, the
// label's centre x 16 and y 10 pixels away.
void labelDirection(double x, double y, OldDocClassResult* out) {
    out->hasLabelAngle = 1;
    out->labelAngle = OldDocLabelDirection(x, y);
    out->hasLabelOffset = 1;
    out->labelX = int16_t(std::clamp(x * 16, -30000.0, 30000.0));
    out->labelY = int16_t(std::clamp(y * 10, -30000.0, 30000.0));
}

int readCircle(OldDocState* state, OldDocClassResult* out) {
    uint8_t b[kCircleBytes];
    if (int rc = readData(state, b, kCircleBytes, kCircleFields)) return rc;
    const double x = loadFloat(b + 12), y = loadFloat(b + 16);
    if (!std::isfinite(x) || !std::isfinite(y)) return kUnknown;
    labelDirection(x, y, out);
    return 0;
}

// Locus data: the sample count, 300 for a stored count of 40 to 99 with the flag set.
int readLocus(OldDocState* state, OldDocClassResult* out) {
    static constexpr OldDocField kFields[] = {{2, 2}, {0, 0}};
    uint8_t b[6];
    if (int rc = readData(state, b, 6, kFields)) return rc;
    const int stored = int(LoadLe(b + 2, 2));
    out->samples = b[5] && stored >= 40 && stored <= 99 ? 300 : stored;
    return 0;
}

int readArc(OldDocState* state) {
    uint8_t b[kArcBytesBe];
    return readData(state, b, state->bigEndian ? kArcBytesBe : kArcBytes, nullptr);
}

uint32_t streamAt(const OldDocState* state) {
    uint32_t at = 0;
    StreamTell(state->handle, &at);
    return at;
}

// Passes over n bytes that must lie within the data.
int skipBytes(OldDocState* state, uint64_t n) {
    const uint64_t target = uint64_t(streamAt(state)) + n;
    if (target > state->size) return kBadData;
    return StreamSeek(state->handle, int32_t(target), 0);
}

// Reads one 16-bit word in the file's byte order.
int readU16(OldDocState* state, uint32_t* out) {
    uint8_t b[2];
    if (int rc = StreamRead(2, b, state->handle)) return rc;
    *out = state->bigEndian ? uint32_t(b[0] << 8 | b[1]) : uint32_t(b[0] | b[1] << 8);
    return 0;
}

// The top-left point of the record's screen box.
Point16 boxTopLeft(const uint8_t* record) {
    return {loadI16(record + 8), loadI16(record + 10)};
}

// An empty caption record in the record's style at its box's top-left point; 0, or 100.
int newCaption(const OldDocState* state, const uint8_t* record, OldDocClassResult* out) {
    const MfsStyle style = OldDocTextStyle(record, state->bigEndian);
    if (!TextObjNewRecord(&style, boxTopLeft(record), &out->creation.caption)) return kNoMemory;
    out->hasCreation = 1;
    return 0;
}

// A table: the calculation code reads its record (either byte order) into a creation record placed
// at the box's top-left point. 12 for a table it cannot keep, which is then passed over whole: its
// record counts its bytes from its length word on, and in the little-endian layout a block follows
// whose length the record holds at offset 13. 39 and above for damaged data.
int readTable(OldDocState* state, const uint8_t* record, OldDocClassResult* out) {
    const Point16 at = boxTopLeft(record);
    const uint32_t start = streamAt(state);
    TableCreation table{};
    const int rc = TableReadLegacy(state->handle, &table, at.x, at.y, state->bigEndian);
    if (rc == kUnknown) {
        // Wherever the reading stopped.
        uint8_t word[4];
        if (int rc2 = StreamSeek(state->handle, int32_t(start), 0)) return rc2;
        if (int rc2 = readData(state, word, 4, kLongField)) return rc2;
        uint64_t end = uint64_t(start) + uint32_t(LoadLe(word, 4));
        if (!state->bigEndian) {
            if (end < uint64_t(start) + 17 || end > state->size) return kBadData;
            if (int rc2 = StreamSeek(state->handle, int32_t(start + 13), 0)) return rc2;
            if (int rc2 = readData(state, word, 4, nullptr)) return rc2;
            end += uint32_t(LoadLe(word, 4));
        }
        if (end > state->size) return kBadData;
        if (int rc2 = StreamSeek(state->handle, int32_t(end), 0)) return rc2;
        return kUnknown;
    }
    if (!table.cells) return rc ? rc : kBadData;
    out->hasTable = 1;
    out->table = table;
    return rc;
}

// Text data: the text's length in a small header (big-endian: a total length, five words and a
// word list), then the text in the document's encoding, wrapped at the box's width.
int readText(OldDocState* state, const uint8_t* record, OldDocClassResult* out) {
    uint32_t length = 0, total = 0, headerBytes = 0;
    if (!state->bigEndian) {
        uint8_t b[6];
        if (int rc = readData(state, b, 6, nullptr)) return rc;
        length = uint32_t(LoadLe(b + 4, 2));
        headerBytes = 6;
    } else {
        static constexpr OldDocField kFields[] = {{1, 4}, {5, 2}, {0, 0}};
        uint8_t b[14];
        if (int rc = readData(state, b, 14, kFields)) return rc;
        total = uint32_t(LoadLe(b, 4));
        const uint32_t words = uint32_t(LoadLe(b + 10, 2)) + 1;
        if (uint64_t(streamAt(state)) + 2u * words > state->size) return kBadData;
        for (uint32_t i = 0; i < words; ++i)
            if (int rc = readU16(state, &length)) return rc;
        headerBytes = 14 + 2 * words;
    }
    const uint32_t at = streamAt(state);
    if (uint64_t(at) + length > state->size) return kBadData;
    // The entry's length, when given, must hold the text.
    const uint32_t entry = uint32_t(LoadLe(record + 2, 4));
    if (!state->bigEndian && entry > uint32_t(kOldRecordSize) &&
        uint64_t(at) + length > uint64_t(state->entryStart) + entry)
        return kBadData;
    if (state->bigEndian && uint64_t(headerBytes) + length > total) return kBadData;
    std::vector<char> bytes(length);
    if (length)
        if (int rc = StreamRead(length, bytes.data(), state->handle)) return rc;
    if (state->bigEndian)
        if (int rc = skipBytes(state, uint64_t(total) - headerBytes - length)) return rc;
    if (int rc = newCaption(state, record, out)) return rc;
    if (length) {
        MfsNode* text =
            MfsNewTextFromBytes(nullptr, bytes.data(), int32_t(length), state->encoding);
        if (!text) return kNoMemory;
        MfsFreeTree(out->creation.caption.tree);
        out->creation.caption.tree = text;
    }
    const int width = loadI16(record + 12) - loadI16(record + 8);
    if (width > 10 && !MfsSetWrapWidth(&out->creation.caption.tree, width, 1)) return kNoMemory;
    return 0;
}

// Polygon data: the vertex count (and from version 11 two numbers of the label's place), then
// the stored vertices, which the construction recomputes.
int readPolygon(OldDocState* state, int genus, OldDocClassResult* out) {
    static constexpr OldDocField kFields[] = {{1, 2}, {2, 4}, {0, 0}};
    uint8_t b[10] = {};
    const int n = state->version == 10 ? 2 : 10;
    if (int rc = readData(state, b, n, kFields)) return rc;
    const uint32_t count = uint32_t(LoadLe(b, 2));
    if (int rc = skipBytes(state, 8u * uint64_t(count))) return rc;
    const double a = loadFloat(b + 2), c = loadFloat(b + 6);
    if (!std::isfinite(a) || !std::isfinite(c)) return kUnknown;
    if (genus == 16) {
        out->objClass = kClassInterior;
        labelDirection(a, c, out);
    } else {
        out->hasLabelAngle = 1;
        out->labelAngle = count ? a / count : 0;
    }
    return 0;
}

// Measurement data: a small header with the kind and the caption flag, three texts (the second
// the name), and for calculations the old expression tokens.
int readMeasure(OldDocState* state, int row, const uint8_t* record, OldDocClassResult* out) {
    uint8_t head[8];
    if (int rc = readData(state, head, state->bigEndian ? 8 : 7, nullptr)) return rc;
    const int kind = head[4];
    const bool captionFlag = head[6] != 0;
    static constexpr int kFieldBytes[3] = {255, 251, 251};
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        uint8_t n = 0;
        if (int rc = StreamRead(1, &n, state->handle)) return rc;
        const int field = state->bigEndian ? kFieldBytes[i] : n;
        if (n > field) return kBadData;
        if (uint64_t(streamAt(state)) + uint32_t(field) > state->size) return kBadData;
        std::string text(size_t(field), '\0');
        if (field)
            if (int rc = StreamRead(uint32_t(field), text.data(), state->handle)) return rc;
        text.resize(n);
        texts[i] = std::move(text);
    }
    const int tableRow = kind < kOldMeasureKindCount ? kOldMeasureKinds[kind].row : -1;
    const bool calculation = tableRow >= 0 && ConstraintTable[tableRow].measureKind == 12;
    if (calculation) {
        uint8_t skip[6];
        if (int rc = readData(state, skip, state->bigEndian ? 6 : 5, nullptr)) return rc;
        uint32_t count = 0;
        if (int rc = readU16(state, &count)) return rc;
        if (count >= 41) return kBadData;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t token = 0;
            if (int rc = readU16(state, &token)) return rc;
            out->tokens.push_back(uint16_t(token));
        }
    }
    if (tableRow < 0) return kUnknown;
    if (row != kRowFree) {
        out->rowOverride = tableRow;
        if (calculation) out->objClass = kClassCalc;
    } else {
        if (!calculation) return kUnknown;
        out->objClass = kClassCalc;
    }
    if (!texts[2].empty()) out->warning = 4;
    // The name without the blanks and equals signs that ended it.
    std::string& name = texts[1];
    while (!name.empty() && (name.back() == ' ' || name.back() == '=')) name.pop_back();
    const int measureKind = ConstraintTable[tableRow].measureKind;
    CaptionText& caption = out->creation.caption;
    if (!CaptionInitFormat(measureKind, &caption)) {
        MeasurePlace(nullptr, &caption);
        return kNoMemory;
    }
    out->hasCreation = 1;
    const Point16 at = boxTopLeft(record);
    caption.x = at.x;
    caption.y = at.y;
    caption.style = OldDocTextStyle(record, state->bigEndian);
    if (calculation) out->creation.form = kCalcFormCalculation;
    if (!name.empty() && !captionFlag) {
        int noMemory = 0;
        char16_t* wide = OldDocNewText(state, name.data(), int(name.size()), &noMemory);
        if (noMemory) return kNoMemory;
        if (wide) {
            out->name = wide;
            KernelFree(wide);
            caption.captionMode = 3;
        }
    }
    return 0;
}

// Whether the parents, as a selection, give what the creation flags of a coordinate system take
// from it: an origin, lengths, a unit circle, a unit point.
bool axesParentsFit(int flags, const std::vector<GObj*>& parents) {
    int points = 0, others = 0;
    bool circle = false;
    for (GObj* p : parents) {
        if (p->objClass == kClassPoint) {
            ++points;
        } else {
            ++others;
            circle = circle || p->objClass == kClassCircle;
        }
    }
    if (flags & kAxesFromCircle) return circle;
    const int pointsNeeded =
        (flags & kAxesFromOrigin ? 1 : 0) + (flags & kAxesFromUnitPoint ? 1 : 0);
    const int othersNeeded =
        (flags & kAxesFromLength ? 1 : 0) + (flags & kAxesFromSecondLength ? 1 : 0);
    return points >= pointsNeeded && others >= othersNeeded;
}

// A coordinate system: 16 bytes, the last its old kind, then its parents, which the graph module
// takes from the selection to build the system with its axes.
int readCoordSystem(OldDocState* state, const uint8_t* record, OldDocClassResult* out) {
    uint8_t b[16];
    if (int rc = readData(state, b, 16, nullptr)) return rc;
    std::vector<GObj*> parents;
    const int rc = OldDocReadParents(state, int(LoadLe(record + 16, 2)), &parents);
    out->parentsRead = 1;
    if (rc) return rc == kUnknown ? kUnknown : rc;
    int flags = b[15];
    switch (b[15]) {
        case '2':
            flags = kAxesFromOrigin | kAxesFromUnitPoint;
            break;
        case '3':
            flags = kAxesFromCircle;
            break;
        case '7':
        case '8':
            flags = kAxesFromOrigin | kAxesFromLength;
            break;
        default:
            break;
    }
    // One system per sketch: a second one, or parents that cannot make one, have no equivalent.
    if (state->coordSystem || !axesParentsFit(flags, parents)) return kUnknown;
    SelClearSelection();
    for (GObj* p : parents) SelAddObject(p);
    GObj* system =
        GraphCreateAxesObjects(0, kCoordSysSquare, 0, flags, state->axesFlag ? 0 : 1, 0, 0, 0);
    SelClearSelection();
    if (!system) return kNoMemory;
    if (record[33]) GObjSetHidden(system, 1, 0);
    state->coordSystem = system;
    state->axes[0] = GObjListAt(system->parents, 0);
    state->axes[1] = GObjListAt(system->parents, 1);
    out->made = system;
    return 0;
}

// An axis: the straight data, whose kind byte tells the first axis ('4') from the second; the
// reading's coordinate system made both.
int readAxis(OldDocState* state, const uint8_t* record, OldDocClassResult* out) {
    uint8_t b[kStraightBytes];
    if (int rc = readStraight(state, -1, nullptr, out, b)) return rc;
    const bool first = b[29] == '4';
    GObj* axis = state->axes[first ? 0 : 1];
    if (!axis) return kUnknown;
    const double factor = first ? 2 : -2;
    out->hasLabelAngle = 1;
    out->labelAngle = (loadDouble(b + 16) - 0.5) * factor + 0.5;
    GObjSetHidden(axis, record[33] ? 1 : 0, 0);
    out->made = axis;
    return 0;
}

// Button data: the length of what follows, a 10-byte header whose first byte is the old action,
// and for animate buttons one 16-byte entry per animated object. What is not read of the length
// is passed over. 0; 12 for an action without an equivalent or an entry out of range; 39 when the
// lengths do not add up.
int readButton(OldDocState* state, OldDocClassResult* out) {
    static constexpr OldDocField kLengthFields[] = {{1, 4}, {0, 0}};
    static constexpr OldDocField kHeaderFields[] = {{2, 1}, {1, 2}, {0, 0}};
    static constexpr OldDocField kEntryFields[] = {{2, 4}, {3, 2}, {0, 0}};
    constexpr int kHeaderBytes = 10, kEntryBytes = 16;
    // The direction codes of the old direction bytes; byte 2 also runs once.
    static constexpr uint32_t kDirections[4] = {0, 2, 0, 1};
    uint8_t b[kEntryBytes];
    if (int rc = readData(state, b, 4, kLengthFields)) return rc;
    const uint64_t end = uint64_t(streamAt(state)) + LoadLe(b, 4);
    if (end > state->size || end < uint64_t(streamAt(state)) + kHeaderBytes) return kBadData;
    uint8_t head[kHeaderBytes];
    if (int rc = readData(state, head, kHeaderBytes, kHeaderFields)) return rc;
    OldDocButton& button = out->button;
    int result = 0;
    if (head[0] >= kOldButtonActionCount || kOldButtonActions[head[0]] == kOldButtonNone)
        result = kUnknown;
    else
        button.action = kOldButtonActions[head[0]];
    if (button.action == kBtnShow || button.action == kBtnPresentation) button.flags = 1;
    if (button.action == kBtnMove) {
        button.flags = head[3];  // the speed
        button.value = 1;        // to the destination's position at the start
    }
    if (button.action == kBtnAnimate) {
        const uint32_t count = uint32_t(LoadLe(head + 2, 2));
        if (uint64_t(streamAt(state)) + uint64_t(count) * kEntryBytes > end) return kBadData;
        for (uint32_t i = 0; i < count; ++i) {
            if (int rc = readData(state, b, kEntryBytes, kEntryFields)) return rc;
            const int speed = b[14], direction = b[15];
            if (speed >= int(std::size(kMotionSpeedPresets)) || direction >= 4) {
                result = kUnknown;
                continue;
            }
            OldDocMotionEntry entry = {uint32_t(LoadLe(b, 4)), uint32_t(LoadLe(b + 4, 4)), {}};
            BtnMotionDefaults(entry.record);
            entry.record[1] = GeomDoubleToPacked(kMotionSpeedPresets[speed]);
            entry.record[0] |= kDirections[direction] << kMotionRecDirectionShift;
            if (direction == 2) entry.record[0] |= kMotionRecOnce;
            button.motions.push_back(entry);
        }
    }
    if (int rc = skipBytes(state, end - streamAt(state))) return rc;
    if (result) button.action = -1;
    return result;
}

}  // namespace

int OldDocXformValues(const OldDocState* state, int row, float first, float second,
                      std::vector<double>* out) {
    const int variant = ConstraintTable[row].xformVariant;
    if (variant >= kXformVariantCount) return 0;
    const XformVariant& v = XformVariantTable[variant];
    double a = first, b = second;
    if (!std::isfinite(a) || !std::isfinite(b)) return kUnknown;
    // Lengths were stored in pixels of the writing machine.
    const double scale = DistanceUnitFactors[2] / (state->bigEndian ? 72 : 96);
    const int distanceUnit = state->distanceUnit;
    auto length = [&](double pixels) {
        out->insert(out->end(),
                    {pixels, GeomDistanceToUnitsAt(distanceUnit, pixels), double(distanceUnit)});
    };
    if (v.flags & kXformStoredAngle) {
        // The (cos, -sin) pair of the angle: for row 25 the direction of the stored vector, whose
        // length then stands for the first number.
        double c = std::cos(a), minusSin = -std::sin(a);
        if (row == 25) {
            const double r = std::hypot(a, b);
            if (!(r > 0) || !std::isfinite(r)) return kUnknown;
            c = a / r;
            minusSin = -b / r;
            a = r;
        }
        const double angle = std::atan2(-minusSin, c);
        const int unit = state->angleUnit;
        out->insert(out->end(),
                    {minusSin, c, unit != 0 ? angle * kNumDegPerRad : angle, double(unit)});
    }
    if (v.flags & kXformStoredRatio) out->push_back(a);
    if (v.flags & kXformStoredX) length(a * scale);
    if (v.flags & kXformStoredY) {
        double y = b * scale;
        if (row == 21 || row == 23) y = -y;
        if (variant == 1 || variant == 3) y = -y;
        length(y);
    }
    // Values of a kind this reading does not make (a quarter turn's) have no equivalent.
    return out->size() * 2 == v.storedWords ? 0 : kUnknown;
}

void OldDocReleaseClassData(OldDocClassResult* out) {
    if (out->hasTable) {
        TableFreeCells(out->table.rows, out->table.columns, out->table.cells);
        out->table = {};
        out->hasTable = 0;
    }
    if (!out->hasCreation) return;
    CalcApplyDefinition(nullptr, &out->creation);
    out->hasCreation = 0;
}

int OldDocReadClassData(OldDocState* state, int objClass, int oldClass, int row,
                        const uint8_t* record, OldDocClassResult* out) {
    *out = {};
    out->rowOverride = -1;
    out->objClass = -1;
    out->button.action = -1;
    switch (objClass) {
        case kClassPoint:
            return readPoint(state, row, record, out);
        case kClassStraight:
            return readStraight(state, row, record, out);
        case kClassCircle:
            return readCircle(state, out);
        case kClassText:
            return readText(state, record, out);
        case kClassTable:
            return readTable(state, record, out);
        case kClassPolygon:
            return readPolygon(state, kOldGenusTable[std::min<int>(int(LoadLe(record, 2)), 40)],
                               out);
        case kClassMeasure:
            return readMeasure(state, row, record, out);
        case kClassCoordSystem:
            return readCoordSystem(state, record, out);
        case kClassSampled:
            return readLocus(state, out);
        case kClassAxis:
            return readAxis(state, record, out);
        case kClassButton:
            return readButton(state, out);
        default:
            break;
    }
    if (oldClass == 10 || oldClass == 11) return readArc(state);
    return kOldDocNoReader;
}

MfsStyle OldDocTextStyle(const uint8_t* record, int bigEndian) {
    const uint32_t flags = uint32_t(LoadLe(record + 22, 2));
    const int stored = int16_t(LoadLe(record + 26, 2));
    int size = bigEndian ? stored : (96 * stored + 36) / 72;
    if (size < 8 || size > 127) size = 12;
    MfsStyle s;
    s.font = int16_t(LoadLe(record + 24, 2));
    s.size = int16_t(size);
    s.bold = flags & 1 ? 2 : 1;
    s.italic = flags & 2 ? 2 : 1;
    s.underline = flags & 4 ? 2 : 1;
    s.overMark = 1;
    s.width = 1;
    s.red = 1;
    s.green = 1;
    s.blue = 1;
    s.steps = 0;
    return s;
}

uint32_t OldDocStyleFlags(uint32_t oldFlags) {
    // Old bit i to the current flag; bit 4 has none.
    static constexpr uint32_t map[8] = {0x01, 0x02, 0x04, 0x20, 0, 0x08, 0x10, 0x40};
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (oldFlags & (1u << i)) out |= map[i];
    return out;
}

double OldDocLabelDirection(double x, double y) {
    if (x == 0 && y == 0) return 0;
    constexpr double pi = std::numbers::pi;
    // atan(-y / |x|) at x = 0 is the vertical direction of y's sign.
    double angle = x == 0 ? (y > 0 ? -pi / 2 : pi / 2) : std::atan(-y / std::fabs(x));
    if (x < 0) angle = pi - angle;
    if (angle < 0) angle += 2 * pi;
    return angle;
}

char16_t* OldDocNewText(const OldDocState* state, const char* text, int length, int* noMemory) {
    *noMemory = 0;
    if (length <= 0) return nullptr;
    const int units = CodePageToWide(state->encoding, 0, text, length, nullptr, nullptr);
    if (units <= 0) return nullptr;
    auto* out = static_cast<char16_t*>(KernelAlloc(sizeof(char16_t) * size_t(units + 1), 0));
    if (!out) {
        *noMemory = 1;
        return nullptr;
    }
    char16_t* at = out;
    const int made = CodePageToWide(state->encoding, units, text, length, &at, nullptr);
    out[made > 0 ? made : 0] = 0;
    return out;
}

namespace {

constexpr int kExprTokenLimit = 41;
constexpr uint16_t kKeyPoint = 10;  // decimal separator
constexpr uint16_t kKeyOpen = 11;   // opening bracket
constexpr uint16_t kKeyClose = 12;  // closing bracket
constexpr uint16_t kKeyTimes = 4098;
constexpr uint16_t kKeyPower = 4100;
constexpr uint16_t kKeyMinus = 4101;
constexpr uint16_t kKeyAngleUnit = 256;     // + the angle unit
constexpr uint16_t kKeyDistanceUnit = 512;  // + the distance unit
constexpr uint16_t kKeyValue = 0x6000;      // + a parent's place

// The old operator and function tokens and their keys.
struct OldToken {
    int16_t old;
    uint16_t key;
};
constexpr OldToken kOldTokens[] = {
    {-1, 4096},   {-2, 4097},   {-3, 4098},   {-4, 4099},   {-5, 4101},   {-6, 4100},
    {-7, 12},     {-8, 13},     {-9, 11},     {-10, 12},    {-27, 14},    {-200, 8192},
    {-201, 8193}, {-202, 8198}, {-203, 8199}, {-204, 8200}, {-205, 8203}, {-206, 8204},
    {-207, 8194}, {-208, 8195}, {-209, 8196}, {-210, 8197}, {-211, 8201}, {-212, 8202}};
static_assert(sizeof kOldTokens / sizeof kOldTokens[0] == 24);

void digits(uint32_t v, std::vector<uint16_t>* keys) {
    char text[12];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    for (char* c = text; c < end; ++c) keys->push_back(uint16_t(*c - '0'));
}

// A constant printed with seven significant digits ("C" conventions, whatever the locale) and
// re-keyed; unitKey (0 for none) follows the mantissa.
void constantKeys(double value, uint16_t unitKey, std::vector<uint16_t>* keys) {
    char text[40];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7).ptr;
    const char* e = std::find(text, end, 'e');
    const bool exponent = e != end;
    if (exponent) keys->push_back(kKeyOpen);
    for (const char* c = text; c < e; ++c) {
        if (*c == '.')
            keys->push_back(kKeyPoint);
        else if (*c == '-')
            keys->push_back(kKeyMinus);
        else
            keys->push_back(uint16_t(*c - '0'));
    }
    if (unitKey) keys->push_back(unitKey);
    if (!exponent) return;
    keys->insert(keys->end(), {kKeyTimes, 1, 0, kKeyPower});
    const char* c = e + 1;
    if (*c == '-') {
        keys->push_back(kKeyMinus);
        ++c;
    } else if (*c == '+') {
        ++c;
    }
    while (c + 1 < end && *c == '0') ++c;
    for (; c < end; ++c) keys->push_back(uint16_t(*c - '0'));
    keys->push_back(kKeyClose);
}

// The x or y coordinate measurement of the point in the system: the system's own when one exists,
// else a new hidden one. 0, 12 when the point cannot be measured there, or 100.
int coordinateOf(GObj* point, GObj* system, int row, GObj** out) {
    for (int i = 0; i < ArenaCountOf(system->children); ++i) {
        GObj* child = ObjRefDeref(ArenaItemAt(system->children, i));
        if (child && child->constraint == row && GObjListAt(child->parents, 0) == point &&
            GObjListAt(child->parents, 1) == system) {
            *out = child;
            return 0;
        }
    }
    if (!point || point->objClass != kClassPoint) return 12;
    ArenaList list = 0;
    if (!GObjListAppend(&list, point) || !GObjListAppend(&list, system)) {
        ArenaFree(&list);
        return 100;
    }
    uint16_t status = 0;
    GObj* made = GObjCreate(row, 1, list, nullptr, 0, 1, 0, &status);
    if (!made) return 100;
    GObjRecompute(made, nullptr, 0);
    *out = made;
    return 0;
}

}  // namespace

int OldDocTranslateExpr(const OldDocState* state, const uint16_t* tokens, int count,
                        std::vector<GObj*>* parents, std::vector<uint16_t>* keys) {
    if (count >= kExprTokenLimit) return 39;
    int result = 0;
    auto worse = [&](int code) { result = std::max(result, code); };
    for (int i = 0; i < count; ++i) {
        const int t = int16_t(tokens[i]);
        if (t >= 0) {
            digits(uint32_t(t), keys);
            continue;
        }
        if (t <= -100 && t >= -199) {
            keys->push_back(uint16_t(kKeyValue | (-100 - t)));
            continue;
        }
        if (t == -24 || t == -25 || t == -26) {
            if (i + 2 >= count) return 39;
            const uint32_t bits = uint32_t(tokens[i + 1]) << 16 | tokens[i + 2];
            i += 2;
            float f;
            std::memcpy(&f, &bits, sizeof f);
            double value = f;
            if (!std::isfinite(value)) {
                worse(12);
                continue;
            }
            uint16_t unitKey = 0;
            if (t == -25) {
                if (state->angleUnit != 0) value *= 57.295779513082;
                unitKey = uint16_t(kKeyAngleUnit + state->angleUnit);
            } else if (t == -26) {
                const double perInch = state->bigEndian ? 72 : 96;
                if (state->distanceUnit == 2) value /= perInch;
                if (state->distanceUnit == 1) value *= 2.54 / perInch;
                unitKey = uint16_t(kKeyDistanceUnit + state->distanceUnit);
            }
            constantKeys(value, unitKey, keys);
            continue;
        }
        if (t == -28) {
            if (i + 2 >= count) return 39;
            const uint16_t code = tokens[i + 1], index = tokens[i + 2];
            i += 2;
            if (code == 0xFFF8)
                keys->push_back(13);
            else if (code == 0xFFF5)
                keys->push_back(14);
            else
                worse(12);
            if (index < 128) {
                if (index > 2)
                    worse(12);
                else
                    keys->push_back(uint16_t(kKeyDistanceUnit + index));
            } else if (index > 130) {
                worse(12);
            } else {
                keys->push_back(uint16_t(kKeyAngleUnit + index - 128));
            }
            continue;
        }
        if (t == -301 || t == -302) {
            if (i + 1 >= count) return 39;
            const int n = -100 - int16_t(tokens[++i]);
            const int size = parents ? int(parents->size()) : 0;
            GObj* behind = n >= 0 && n < size ? (*parents)[size_t(n)] : nullptr;
            if (!behind) {
                worse(12);
                continue;
            }
            if (ArenaCountOf(behind->parents) != 2 || !state->coordSystem) return 39;
            GObj* measure = nullptr;
            const int rc = coordinateOf(GObjListAt(behind->parents, 0), state->coordSystem,
                                        t == -301 ? kRowCoordX : kRowCoordY, &measure);
            if (rc) {
                worse(rc);
                continue;
            }
            parents->push_back(measure);
            keys->push_back(uint16_t(kKeyValue | (parents->size() - 1)));
            continue;
        }
        const OldToken* found = std::find_if(std::begin(kOldTokens), std::end(kOldTokens),
                                             [&](const OldToken& o) { return o.old == t; });
        if (found == std::end(kOldTokens)) {
            worse(12);
            continue;
        }
        keys->push_back(found->key);
    }
    return result;
}
