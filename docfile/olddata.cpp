// The class data of older documents and the conversions of their texts, styles and directions.
#include "docfile/olddata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "docfile/olddoc.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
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

}  // namespace

int OldDocTranslateExpr(const OldDocState* state, const uint16_t* tokens, int count,
                        const std::vector<GObj*>& parents, std::vector<uint16_t>* keys) {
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
            GObj* point = n >= 0 && n < int(parents.size()) ? parents[size_t(n)] : nullptr;
            if (!point) {
                worse(12);
                continue;
            }
            if (ArenaCountOf(point->parents) != 2 || !state->coordSystem) return 39;
            // This reader makes no coordinate system, so no coordinate measurement exists.
            worse(12);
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
