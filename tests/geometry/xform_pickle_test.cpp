// The stored form of transformation parameters: the current form, the older record form and the
// older-values form with its conversions, and the records that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/picklecb.h"
#include "geometry/constraint.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/loadstore.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// Exercises the pickle callbacks of the transformation constraint variants by handing each one a
// PickleContext with a source and a destination side and checking the result code, the bytes or
// the values list. Small builders make those sides from an object, a byte buffer or an arena list,
// so a round trip is two calls: object to bytes, then bytes to a fresh list. Records come in two
// layouts, one holding the words as they are and one holding fewer, older values that are
// converted using the sketch's units and the global distance factors. The sketch and those factors
// therefore have to be in place before a conversion runs.
constexpr double kDeg = 0.017453292519943334;

// Pairs each callback with its index in XformVariantTable, which supplies the flags and word
// counts the tests expect of it.
const struct Callback {
    ConstraintPickleFn fn;
    int variant;
} kCallbacks[] = {
    {PickleXformV1, 1},   {PickleXformV2, 2},   {PickleXformV3, 3}, {PickleXformV5, 5},
    {PickleXformV6, 6},   {PickleXformV8, 8},   {PickleXformV9, 9}, {PickleXformV10, 10},
    {PickleXformV15, 15}, {PickleXformV20, 20},
};

// Gives the first row using the variant, or -1. Callers index ConstraintTable with the result
// unchecked, so the variant must have a row.
int RowOf(int variant) {
    for (int r = 0; r < kConstraintCount; r++)
        if (ConstraintTable[r].xformVariant == variant) return r;
    return -1;
}

// A stand-in image: the pickle reads its row, genus and values only.
struct Image {
    // Zeroed so that values starts as the empty list handle, which the first ArenaAppend turns
    // into a real list.
    GObj obj = {};
    Image(int row, const std::vector<double>& values) {
        obj.constraint = row;
        obj.genus = 4;
        for (double d : values) {
            // The arena holds 32-bit words, so each double goes in as two, in memory order.
            // Doubles() reads them back in the same pairs.
            uint32_t w[2];
            std::memcpy(w, &d, sizeof d);
            ArenaAppend(&obj.values, w[0]);
            ArenaAppend(&obj.values, w[1]);
        }
    }
};

// Two words make one double; an odd trailing word would be dropped by the division.
std::vector<double> Doubles(ArenaList list) {
    std::vector<double> out(size_t(ArenaCountOf(list)) / 2);
    for (size_t i = 0; i < out.size(); i++) out[i] = LoadF64(ArenaItems(list) + 2 * i);
    return out;
}

// The side borrows the buffer, which must outlive the callback. A recordKind of 1 selects the
// older-values layout, while 0 and 4 select the one with the full stored words.
PickleSide Bytes(int kind, int32_t size, uint8_t* bytes, int recordKind = 4) {
    PickleSide side = {kind, size, bytes, 0, nullptr, nullptr, {}};
    side.desc = {1, 9, recordKind, recordKind == 1 ? 1 : 5};
    return side;
}
PickleSide FromObject(GObj* obj) {
    return {kPickleSideObject, -1, nullptr, 0, obj, nullptr, {}};
}
// The callback stores the handle of the list it builds through this pointer; the tests start it at
// 0, the empty list.
PickleSide IntoList(ArenaList* list) {
    return {kPickleSideObject, -1, nullptr, 0, nullptr, list, {}};
}

// Values of the variant's layout whose stored parts survive every form: sinSlot and cos of 30
// degrees, pixel lengths, display data in units 0.
std::vector<double> SampleValues(int variant) {
    // The order of these blocks is the stored layout: angle, ratio, x, y. A variant with angle, x
    // and y gets 4 + 3 + 3 = 10 doubles, hence 20 words.
    const uint32_t f = XformVariantTable[variant].flags;
    std::vector<double> v;
    if (f & kXformStoredAngle)
        v.insert(v.end(), {-std::sin(30 * kDeg), std::cos(30 * kDeg), 30, 1});
    if (f & kXformStoredRatio) v.push_back(-0.75);
    if (f & kXformStoredX) v.insert(v.end(), {120.5, 120.5, 0});
    if (f & kXformStoredY) v.insert(v.end(), {-33.25, -33.25, 0});
    return v;
}

TEST(XformPickle, MeasuresEachForm) {
    for (const Callback& c : kCallbacks) {
        const XformVariant& v = XformVariantTable[c.variant];
        const struct {
            int kind, recordKind;
            int32_t size;
        } forms[] = {
            {kPickleSideObject, 4, 4 * v.storedWords},
            {kPickleSideMemory, 4, 4 * v.storedWords},
            {kPickleSideRecord, 4, 4 + 4 * v.storedWords},
            {kPickleSideRecord, 0, 4 + 4 * v.storedWords},
            {kPickleSideRecord, 1, 4 + 4 * v.olderWords},
        };
        // Records add a 4-byte head to the values. Variant 15 stores 4 doubles, so 32 bytes in
        // memory and 36 in a record; its older form keeps 2 doubles, so 20 bytes.
        for (const auto& f : forms) {
            PickleContext ctx = {};
            ctx.pass = kPicklePassMeasure;
            // Measuring needs neither a source nor a buffer: size goes in as -1 and the callback
            // replaces it with the byte count.
            ctx.destination = Bytes(f.kind, -1, nullptr, f.recordKind);
            EXPECT_EQ(c.fn(&ctx), 0) << c.variant;
            EXPECT_EQ(ctx.destination.size, f.size) << c.variant << " " << f.kind << f.recordKind;
        }
    }
}

TEST(XformPickle, CurrentAndOlderRecordFormsRoundTrip) {
    calctest::CalcSketch sketch(1, 0);
    for (const Callback& c : kCallbacks) {
        const std::vector<double> values = SampleValues(c.variant);
        Image image(RowOf(c.variant), values);
        const int words = XformVariantTable[c.variant].storedWords;
        ASSERT_EQ(int(values.size()) * 2, words) << c.variant;
        // Through a memory image: the words as they are.
        std::vector<uint8_t> memory(size_t(4 * words), 0xEE);
        PickleContext ctx = {};
        ctx.source = FromObject(&image.obj);
        ctx.destination = Bytes(kPickleSideMemory, int32_t(memory.size()), memory.data());
        ASSERT_EQ(c.fn(&ctx), 0) << c.variant;
        EXPECT_EQ(std::memcmp(memory.data(), ArenaItems(image.obj.values), memory.size()), 0);
        ArenaList back = 0;
        // Each transfer starts from a cleared context, so nothing from the previous call carries
        // over; the zero pass is the one that moves data.
        ctx = {};
        ctx.source = Bytes(kPickleSideMemory, int32_t(memory.size()), memory.data());
        ctx.destination = IntoList(&back);
        ASSERT_EQ(c.fn(&ctx), 0) << c.variant;
        EXPECT_EQ(Doubles(back), values) << c.variant;
        // Through an older record: its stored id first.
        std::vector<uint8_t> record(size_t(4 + 4 * words), 0xEE);
        ctx = {};
        ctx.source = FromObject(&image.obj);
        ctx.destination = Bytes(kPickleSideRecord, int32_t(record.size()), record.data());
        ASSERT_EQ(c.fn(&ctx), 0) << c.variant;
        EXPECT_EQ(LoadLe(record.data(), 2), ConstraintTable[RowOf(c.variant)].storedId);
        ArenaList again = 0;
        ctx = {};
        ctx.source = Bytes(kPickleSideRecord, int32_t(record.size()), record.data());
        ctx.destination = IntoList(&again);
        ASSERT_EQ(c.fn(&ctx), 0) << c.variant;
        EXPECT_EQ(Doubles(again), values) << c.variant;
    }
}

TEST(XformPickle, OlderValuesRoundTripKeepsTheParameters) {
    // The older form carries no display units, so reading takes them from the sketch. Angle unit 1
    // and distance unit 0 match the units in SampleValues; other settings would change the display
    // slots.
    calctest::CalcSketch sketch(1, 0);
    for (const Callback& c : kCallbacks) {
        const std::vector<double> values = SampleValues(c.variant);
        Image image(RowOf(c.variant), values);
        const int older = XformVariantTable[c.variant].olderWords;
        std::vector<uint8_t> record(size_t(4 + 4 * older), 0xEE);
        PickleContext ctx = {};
        ctx.source = FromObject(&image.obj);
        ctx.destination = Bytes(kPickleSideRecord, int32_t(record.size()), record.data(), 1);
        const int written = c.fn(&ctx);
        if (c.variant == 9) {
            // The angle-mark translation came later: the older form has no number for it.
            EXPECT_EQ(written, kPickleCannotStore);
            continue;
        }
        ASSERT_EQ(written, 0) << c.variant;
        // The first byte is the old number, which OlderConstraintMap turns into a row; the second
        // is the length in bytes of the values after the head.
        EXPECT_EQ(ConstraintTable[OlderConstraintMap[record[0]]].xformVariant, c.variant);
        EXPECT_EQ(record[1], 4 * older);
        ArenaList back = 0;
        ctx = {};
        ctx.source = Bytes(kPickleSideRecord, int32_t(record.size()), record.data(), 1);
        ctx.destination = IntoList(&back);
        ASSERT_EQ(c.fn(&ctx), 0) << c.variant;
        const std::vector<double> got = Doubles(back);
        ASSERT_EQ(got.size(), values.size()) << c.variant;
        // Compared with a tolerance because display values are recomputed on reading, not copied.
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], values[i], 1e-9) << c.variant << " " << i;
    }
}

// An older-values record of one variant's row: the old number, then the given doubles.
std::vector<uint8_t> OlderRecord(int number, const std::vector<double>& doubles) {
    // Length and number each take one byte, so at most 31 doubles (248 bytes) fit; the other two
    // head bytes stay zero.
    std::vector<uint8_t> r(4 + 8 * doubles.size(), 0);
    r[0] = uint8_t(number);
    r[1] = uint8_t(8 * doubles.size());
    for (size_t i = 0; i < doubles.size(); i++) StoreLeF64(r.data() + 4 + 8 * i, doubles[i]);
    return r;
}

// The record is taken by value to give Bytes a writable buffer that lives through the call. A size
// of 0 or more overrides the real length, to present a truncated record.
int ReadOlder(ConstraintPickleFn fn, std::vector<uint8_t> record, ArenaList* list,
              int32_t size = -1) {
    PickleContext ctx = {};
    ctx.source =
        Bytes(kPickleSideRecord, size < 0 ? int32_t(record.size()) : size, record.data(), 1);
    ctx.destination = IntoList(list);
    return fn(&ctx);
}

TEST(XformPickle, OlderAnglesInEachQuadrant) {
    const int rotation = 14;  // the old number of the stored rotation
    for (int unit : {0, 1, 2}) {
        calctest::CalcSketch sketch(unit, 0);
        // Both stored values are needed to recover the angle: 120 and -120 share the cosine -0.5,
        // while 60 and 120 share a sine.
        for (double degrees : {30.0, 120.0, -120.0, -30.0, 90.0, 150.0, -179.0}) {
            const double th = degrees * kDeg;
            ArenaList list = 0;
            ASSERT_EQ(ReadOlder(PickleXformV15,
                                OlderRecord(rotation, {-std::sin(th), std::cos(th)}), &list),
                      0);
            const std::vector<double> v = Doubles(list);
            ASSERT_EQ(v.size(), 4u);
            // The sine slot and cosine must come through exactly; only the display angle is
            // computed, in radians for unit 0 and in degrees for units 1 and 2.
            EXPECT_EQ(v[0], -std::sin(th));
            EXPECT_EQ(v[1], std::cos(th));
            EXPECT_NEAR(v[2], unit ? degrees : th, 1e-9) << unit << " " << degrees;
            EXPECT_EQ(v[3], unit);
        }
    }
}

TEST(XformPickle, OlderLengthsScaleToTheScreen) {
    calctest::CalcSketch sketch(0, 2);  // inches
    DistanceUnitFactorsSet(calctest::kPixelsPerCm * 1.25, 120);
    ArenaList list = 0;
    // Stored x and y (old number 13): 96 pixels of the writing machine each, y upwards.
    const int read = ReadOlder(PickleXformV1, OlderRecord(13, {96, 48}), &list);
    // The factors are global, so they are put back before any assertion can leave the test, and
    // before the polar read below, which expects a scale of 1.
    DistanceUnitFactorsSet(calctest::kPixelsPerCm, calctest::kPixelsPerInch);
    ASSERT_EQ(read, 0);
    const std::vector<double> v = Doubles(list);
    // With the factor 1.25, x is 96 * 1.25 = 120 pixels, shown as 120 / 120 = 1 inch. The y value
    // 48 becomes 60 pixels or 0.5 inch, and both are negated. The 2 is the sketch's distance unit.
    const std::vector<double> want = {120, 1, 2, -60, -0.5, 2};
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], want[i], 1e-12) << i;
    // A stored length of a polar translation is not negated.
    ArenaList polar = 0;
    ASSERT_EQ(ReadOlder(PickleXformV6, OlderRecord(40, {-48}), &polar), 0);
    EXPECT_NEAR(Doubles(polar)[0], -48, 1e-12);
}

TEST(XformPickle, RecordsNamingNoRowOfTheVariantAreRefused) {
    calctest::CalcSketch sketch(1, 0);
    const std::vector<double> angle = {-0.5, std::sqrt(0.75)};
    const struct {
        const char* what;
        std::vector<uint8_t> record;
        int32_t size;
        int result;
    } cases[] = {
        {"an old number above 127", OlderRecord(200, angle), -1, kPickleUnknown},
        {"an old number without a row", OlderRecord(61, angle), -1, kPickleUnknown},
        {"an old number whose row is 123", OlderRecord(17, angle), -1, kPickleUnknown},
        {"an old number of another variant", OlderRecord(5, angle), -1, kPickleUnknown},
        {"a record one byte short", OlderRecord(14, angle), 19, kPickleBadRecord},
        {"a kind word alone", OlderRecord(14, angle), 4, kPickleBadRecord},
        {"a record longer than the layout", OlderRecord(14, {-0.5, 0.25, 9}), -1, kPickleLong},
    };
    for (const auto& c : cases) {
        ArenaList list = 0;
        EXPECT_EQ(ReadOlder(PickleXformV15, c.record, &list, c.size), c.result) << c.what;
        // Only results numbered from kPickleUnknown up are required to leave the list empty; for
        // lower ones the list is not checked.
        if (c.result >= kPickleUnknown) {
            EXPECT_EQ(list, 0u) << c.what;
        }
    }
    // The older record form checks its stored id and length likewise.
    std::vector<uint8_t> record(4 + 32, 0);
    StoreLe(record.data(), ConstraintTable[RowOf(20)].storedId, 2);
    PickleContext ctx = {};
    ArenaList list = 0;
    ctx.source = Bytes(kPickleSideRecord, int32_t(record.size()), record.data());
    ctx.destination = IntoList(&list);
    EXPECT_EQ(PickleXformV15(&ctx), kPickleUnknown);
    StoreLe(record.data(), ConstraintTable[RowOf(15)].storedId, 2);
    ctx.source = Bytes(kPickleSideRecord, 35, record.data());
    EXPECT_EQ(PickleXformV15(&ctx), kPickleBadRecord);
    EXPECT_EQ(list, 0u);
}

TEST(XformPickle, ReadingAllocatesTheValuesList) {
    ScopedSketch sketch;
    std::vector<uint8_t> memory(8 * 4, 0);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Set after the sketch exists, so its own setup can allocate, and before the filling loop,
    // which ends only once the arena can no longer grow.
    fake.FailAlways();
    // Take up the arena's room with full lists, so that the next list must grow it.
    for (uint32_t capacity : {4096u, 256u, 16u, 2u}) {
        ArenaList filler = 0;
        while (ArenaAllocCount(capacity, &filler, capacity)) filler = 0;
    }
    ArenaList list = 0;
    PickleContext ctx = {};
    ctx.source = Bytes(kPickleSideMemory, int32_t(memory.size()), memory.data());
    ctx.destination = IntoList(&list);
    EXPECT_EQ(PickleXformV15(&ctx), kPickleNoMemory);
    EXPECT_EQ(list, 0u);
}

}  // namespace
