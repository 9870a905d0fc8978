// The class data of older documents and the conversions of their texts, styles and directions.
#include "docfile/olddata.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "docfile/olddoc.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"

namespace {

constexpr int kUnknown = 12;

// The class data field tables.
constexpr OldDocField kPointFields[] = {{2, 4}, {1, 4}, {0, 0}};
constexpr OldDocField kStraightFields[] = {{2, 8}, {1, 8}, {1, 4}, {0, 0}};
constexpr OldDocField kCircleFields[] = {{5, 4}, {0, 0}};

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

int readStraight(OldDocState* state, int row, OldDocClassResult* out) {
    uint8_t b[kStraightBytes];
    if (int rc = readData(state, b, kStraightBytes, kStraightFields)) return rc;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(loadDouble(b + 8 * i))) return kUnknown;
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

int readCircle(OldDocState* state, OldDocClassResult* out) {
    uint8_t b[kCircleBytes];
    if (int rc = readData(state, b, kCircleBytes, kCircleFields)) return rc;
    const double x = loadFloat(b + 12), y = loadFloat(b + 16);
    if (!std::isfinite(x) || !std::isfinite(y)) return kUnknown;
    out->hasLabelAngle = 1;
    out->labelAngle = OldDocLabelDirection(x, y);
    return 0;
}

int readArc(OldDocState* state) {
    uint8_t b[kArcBytesBe];
    return readData(state, b, state->bigEndian ? kArcBytesBe : kArcBytes, nullptr);
}

}  // namespace

int OldDocReadClassData(OldDocState* state, int objClass, int oldClass, int row,
                        const uint8_t* record, OldDocClassResult* out) {
    *out = {};
    out->rowOverride = -1;
    switch (objClass) {
        case kClassPoint:
            return readPoint(state, row, record, out);
        case kClassStraight:
            return readStraight(state, row, out);
        case kClassCircle:
            return readCircle(state, out);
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
