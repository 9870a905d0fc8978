// Pickle callbacks of the construction table: numeric data and transformation parameters.
#include "docfile/picklecb.h"

#include <cstring>

#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/xform.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"

// Numeric blocks of fixed size: parameters kept as doubles, or as 4-byte items.
int PickleDoubles1(PickleContext* ctx) {
    return PickleKindData(8, ctx, 8, 0, PickleCopyDoubles);
}

int PickleDoubles2(PickleContext* ctx) {
    return PickleKindData(16, ctx, 16, 0, PickleCopyDoubles);
}

int PickleDoubles3(PickleContext* ctx) {
    return PickleKindData(24, ctx, 24, 0, PickleCopyDoubles);
}

int PickleBytes4(PickleContext* ctx) {
    return PickleKindData(4, ctx, 4, 0, PickleCopyBytes);
}

int PickleBytes12(PickleContext* ctx) {
    return PickleKindData(12, ctx, 12, 0, PickleCopyBytes);
}

namespace {

// The genus a memory or record source's kind word names, kGenusNone when unknown.
int sourceGenus(const PickleSide& src) {
    if (!src.cursor || src.size < 4) return kGenusNone;
    const uint32_t kind = uint32_t(LoadLe(src.cursor, 4));
    if (src.kind == kPickleSideMemory) return int16_t(kind >> 16);
    // Stored serials: a full 16-bit word, or one sign-extended byte in older-values records.
    const int serial =
        src.desc.recordKind == 1 ? int(int8_t((kind >> 16) & 0xFF)) : int(int16_t(kind >> 16));
    return GenusFromSerial(serial);
}

}  // namespace

int PickleCurveParam(PickleContext* ctx) {
    const int64_t size = PickleNumericSize(ctx);
    if (size < 0) return kPickleBadRecord;
    size_t memSize = size_t(size);
    // Into an object the list takes the curve class's full block, whatever the record holds, so
    // the point's parameter reads never run past it.
    if (ctx->destination.kind == kPickleSideObject && ctx->source.kind != kPickleSideObject) {
        const int curveClass = GenusCurveClass(sourceGenus(ctx->source));
        if (curveClass >= 0 && curveClass < kCurveClassCount)
            memSize = size_t(CurveClassRows[curveClass].blockItems) * 4;
    }
    return PickleKindData(size_t(size), ctx, memSize, 1, PickleCopyDoubles);
}

// Old constructions 0 ... 67; rows of 123 or more have no current equivalent.
// clang-format off
const std::array<uint8_t, 128> OlderConstraintMap = [] {
    constexpr uint8_t rows[68] = {
        0, 1, 2, 41, 9, 37, 5, 6, 3, 15, 15, 11, 12, 21, 33, 13, 14, 123, 8, 4,
        7, 10, 43, 123, 20, 34, 39, 105, 70, 38, 123, 123, 93, 15, 91, 94, 95, 35, 40, 27,
        26, 31, 30, 29, 23, 22, 24, 25, 24, 123, 69, 69, 66, 66, 60, 69, 69, 71, 71, 80,
        84, 124, 124, 42, 15, 15, 77, 81};
    std::array<uint8_t, 128> map{};
    for (size_t i = 0; i < map.size(); i++)
        map[i] = i < 68 && rows[i] < kConstraintCount ? rows[i] : uint8_t(kConstraintNoRow);
    return map;
}();
// clang-format on

int PickleXformV1(PickleContext* ctx) {
    return XformPickleParams(ctx, 1);
}

int PickleXformV2(PickleContext* ctx) {
    return XformPickleParams(ctx, 2);
}

int PickleXformV3(PickleContext* ctx) {
    return XformPickleParams(ctx, 3);
}

int PickleXformV5(PickleContext* ctx) {
    return XformPickleParams(ctx, 5);
}

int PickleXformV6(PickleContext* ctx) {
    return XformPickleParams(ctx, 6);
}

int PickleXformV8(PickleContext* ctx) {
    return XformPickleParams(ctx, 8);
}

int PickleXformV9(PickleContext* ctx) {
    return XformPickleParams(ctx, 9);
}

int PickleXformV10(PickleContext* ctx) {
    return XformPickleParams(ctx, 10);
}

int PickleXformV15(PickleContext* ctx) {
    return XformPickleParams(ctx, 15);
}

int PickleXformV20(PickleContext* ctx) {
    return XformPickleParams(ctx, 20);
}
