// The object class table and the shared class methods.
#include "geometry/objclass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "calc/coordsys.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/anglemark.h"
#include "geometry/constraint.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

namespace {

// Each row of expected is matched by position, so the row index is the class number and the order
// of rows matters. Every comparison streams that number, except the one on classNo itself, so a
// failure names the class at fault. A new class needs its row at the same position here as in
// ObjClassTable.
TEST(ObjClassTable, Attributes) {
    struct Attr {
        int view, layer, anchored, ext, textGroup, path, placement, flags;
    };
    // F keeps the rows narrow. It is a marker stored in pathRule rather than a rule of its own: a
    // row that holds it must also supply pathFn, and any other row must leave pathFn null. Here
    // only class 6 uses it.
    const int F = kPathByFunction;
    const Attr expected[kObjClassCount] = {
        {8, 8, 1, 0, 1, 0, 0, 4},   {0, 11, 0, 0, 0, 0, 3, 4},  {1, 5, 0, 1, 0, -1, 3, 4},
        {2, 5, 0, 0, 0, -1, 3, 4},  {3, 1, 0, 0, 0, -1, 3, 4},  {2, 1, 0, 0, 0, 0, 3, 4},
        {5, 13, 0, 1, 0, F, 3, 4},  {10, 8, 1, 0, 2, 0, 0, 4},  {10, 3, 0, 1, 0, 0, 3, 1},
        {10, 4, 0, 1, 5, -1, 3, 5}, {10, 9, 1, 0, 3, 0, 1, 4},  {10, 8, 1, 0, 2, 0, 0, 4},
        {4, 5, 0, 0, 0, -1, 3, 4},  {4, 1, 0, 0, 0, 0, 3, 4},   {10, 0, 0, 0, 8, 0, 3, 0},
        {10, 13, 0, 1, 8, 0, 3, 0}, {6, 1, 0, 0, 8, 0, 1, 0},   {10, 7, 1, 0, 4, 0, 0, 0},
        {10, 2, 0, 0, 0, 0, 3, 2},  {10, 6, 0, 0, 0, 0, 3, 10},
    };
    for (int c = 0; c < kObjClassCount; c++) {
        const ObjClassRow& r = ObjClassTable[c];
        const Attr& e = expected[c];
        EXPECT_EQ(r.classNo, c);
        EXPECT_EQ(r.viewClass, e.view) << c;
        EXPECT_EQ(r.layer, e.layer) << c;
        EXPECT_EQ(r.screenAnchored, e.anchored) << c;
        EXPECT_EQ(r.secondRectExtent, e.ext) << c;
        EXPECT_EQ(r.textGroup, e.textGroup) << c;
        EXPECT_EQ(r.pathRule, e.path) << c;
        EXPECT_EQ(r.pathFn != nullptr, e.path == F) << c;
        EXPECT_EQ(r.placement, e.placement) << c;
        EXPECT_EQ(r.classFlags, uint32_t(e.flags)) << c;
        // Class 9 is the one class stored under another number: its image class is 2, and the
        // others map to themselves.
        EXPECT_EQ(r.imageClass, c == 9 ? 2 : c) << c;
        // Only a lower bound is checked, since an instance has to have room for at least the
        // common GObj header; the exact size of each class is not fixed here.
        EXPECT_GE(r.instanceSize, sizeof(GObj)) << c;
    }
    EXPECT_EQ(ObjClassImageOf(9), 2);
    // 42 lies beyond the twenty rows listed above, so this shows that a number outside the table
    // comes back unchanged instead of being used as an index.
    EXPECT_EQ(ObjClassImageOf(42), 42);
    for (ObjRelayoutFn fn : TextGroupTable) EXPECT_NE(fn, nullptr);
}

// The check runs both ways: a class listed under none must have a null slot, and a class not
// listed must have a filled one. Adding a method to a class, or removing one, therefore means
// editing the list of that slot. An empty list says that every class must supply the method, as
// with draw and hit test.
TEST(ObjClassTable, EmptyAndFilledSlots) {
    // For each slot, the classes that have none.
    struct Slot {
        const char* name;
        // The slots hold function pointers of different types, so each entry brings a small test
        // that reduces its slot to filled or not. The lambdas capture nothing, which lets them
        // convert to this plain function pointer.
        bool (*filled)(const ObjClassRow&);
        std::vector<int> none;
    };
    const Slot slots[] = {
        {"draw", [](const ObjClassRow& r) { return r.draw != nullptr; }, {}},
        {"draw selected", [](const ObjClassRow& r) { return r.drawSelected != nullptr; }, {14}},
        {"draw scaled", [](const ObjClassRow& r) { return r.drawScaled != nullptr; }, {14}},
        {"relayout",
         [](const ObjClassRow& r) { return r.relayout != nullptr; },
         {8, 14, 15, 16, 19}},
        {"hit test", [](const ObjClassRow& r) { return r.hitTest != nullptr; }, {}},
        {"rectangle test", [](const ObjClassRow& r) { return r.rectTest != nullptr; }, {8, 14}},
        {"initialise", [](const ObjClassRow& r) { return r.initData != nullptr; }, {1, 2, 3, 5}},
        {"release",
         [](const ObjClassRow& r) { return r.release != nullptr; },
         {1, 2, 3, 5, 8, 12, 13, 18, 19}},
        {"pickle state",
         [](const ObjClassRow& r) { return r.pickleState != nullptr; },
         {6, 8, 9, 14, 15, 18, 19}},
        {"save hook",
         [](const ObjClassRow& r) { return r.saveHook != nullptr; },
         {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 17, 18, 19}},
        {"duplicate",
         [](const ObjClassRow& r) { return r.duplicate != nullptr; },
         {4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17}},
        {"iteration",
         [](const ObjClassRow& r) { return r.iterate != nullptr; },
         {0, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"transform",
         [](const ObjClassRow& r) { return r.transform != nullptr; },
         {6, 8, 14, 15, 18, 19}},
        {"stored record",
         [](const ObjClassRow& r) { return r.storedRecord != nullptr; },
         {1, 2, 3, 4, 5, 12, 13, 15}},
        {"separate label", [](const ObjClassRow& r) { return r.hasLabel != nullptr; }, {}},
        {"default opacity", [](const ObjClassRow& r) { return r.defaultOpacity != nullptr; }, {}},
        {"property mask", [](const ObjClassRow& r) { return r.propertyMask != nullptr; }, {}},
        {"text arguments", [](const ObjClassRow& r) { return r.textArgs != nullptr; }, {14}},
        {"text records",
         [](const ObjClassRow& r) { return r.textRecords != nullptr; },
         {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19}},
        {"colour category", [](const ObjClassRow& r) { return r.colourCategory != nullptr; }, {}},
        {"handle tracking",
         [](const ObjClassRow& r) { return r.trackHandle != nullptr; },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19}},
        {"anchor", [](const ObjClassRow& r) { return r.anchor != nullptr; }, {}},
    };
    for (const Slot& s : slots)
        for (int c = 0; c < kObjClassCount; c++) {
            bool none = std::find(s.none.begin(), s.none.end(), c) != s.none.end();
            // With draw selected, for example, none holds 14, so the slot must be null for class
            // 14 and filled for the other classes.
            EXPECT_EQ(s.filled(ObjClassTable[c]), !none) << s.name << " of class " << c;
        }
    // Shared methods where the table names them.
    EXPECT_EQ(ObjClassTable[7].hitTest, ObjClassBoxHitTest);
    // A filled slot says nothing about which function is in it, so these lines pin the function
    // itself for a sample of classes.
    EXPECT_EQ(ObjClassTable[17].rectTest, ObjClassBoxHitRect);
    EXPECT_EQ(ObjClassTable[10].transform, ObjClassBoxTransform);
    EXPECT_EQ(ObjClassTable[11].pickleState, ObjClassPickleState);
    EXPECT_EQ(ObjClassTable[19].duplicate, ObjClassClone);
    EXPECT_EQ(ObjClassTable[4].defaultOpacity, ObjClassAreaOpacity);
    EXPECT_EQ(ObjClassTable[9].propertyMask, ObjClassCurveMask);
    EXPECT_EQ(ObjClassTable[13].propertyMask, ObjClassAreaMask);
    EXPECT_EQ(ObjClassTable[14].anchor, ObjClassAnchorDefault);
    EXPECT_EQ(ObjClassTable[16].anchor, ObjClassAnchorPoint);
}

// A sketch made current for a test, with a window and an empty update rectangle.
class SketchFixture : public testing::Test {
  protected:
    void SetUp() override {
        sketch_.window = {0, 0, 400, 300};
        // The rectangle is inverted, with left and top at the 16-bit maximum and right and bottom
        // at the minimum. Growing it by any real rectangle gives just that rectangle, and until
        // then left stays greater than right, which is what invalidated() looks at.
        sketch_.updateRect = {0x7fff, 0x7fff, -0x8000, -0x8000};
        // The sketch that was current goes into previous_, and TearDown puts it back. Without
        // that, the current sketch pointer would outlive sketch_, which is destroyed with the
        // fixture.
        SketchSetCurrent(&sketch_, &previous_);
    }
    void TearDown() override { SketchSetCurrent(previous_, nullptr); }
    bool invalidated() const { return sketch_.updateRect.left <= sketch_.updateRect.right; }
    SketchRecord sketch_{};
    SketchRecord* previous_ = nullptr;
};

// Adds nothing to the base; it only gives the tests below the suite name ObjClassDefaults.
class ObjClassDefaults : public SketchFixture {};

// All four edges belong to the box. For bounds 10, 20, 30, 40 the corners (10, 20) and (30, 40)
// are hits, while x of 9 or 31 and y of 19 or 41, one unit further out, are misses. The rectangle
// test follows the same rule: sharing a single corner point is enough, and so is lying wholly
// inside the box or wholly around it.
TEST_F(ObjClassDefaults, BoxHitAndRectangleTests) {
    GObj obj{};
    obj.bounds = {10, 20, 30, 40};
    struct Case {
        int16_t x, y;
        int hit;
    };
    const Case points[] = {{10, 20, 1}, {30, 40, 1}, {20, 30, 1}, {9, 30, 0},
                           {31, 30, 0}, {20, 19, 0}, {20, 41, 0}};
    for (const Case& c : points)
        EXPECT_EQ(ObjClassBoxHitTest({c.x, c.y}, &obj), c.hit) << c.x << "," << c.y;
    struct RectCase {
        Rect16 r;
        int hit;
    };
    const RectCase rects[] = {{{0, 0, 10, 20}, 1},   {{30, 40, 50, 60}, 1}, {{0, 0, 9, 100}, 0},
                              {{15, 25, 16, 26}, 1}, {{0, 0, 100, 100}, 1}, {{31, 0, 40, 100}, 0}};
    for (const RectCase& c : rects) EXPECT_EQ(ObjClassBoxHitRect(&c.r, &obj), c.hit);
}

// A bare header of a box-anchored class that keeps no text record of its own (a table), so the
// shared box operations have only the header to move.
GObj boxObject() {
    GObj obj{};
    obj.objClass = 17;
    return obj;
}

// The x shift of 40000 is beyond the 30000 limit on a move, and the y shift has a fraction, so one
// mapping exercises both the clamp and the rounding. It reads no parameters, which is why the
// callers can pass a null XformParams.
void shiftFar(const GeomPoint* src, GeomPoint* dst, int count, const XformParams*) {
    for (int i = 0; i < count; i++) dst[i] = {src[i].x + 40000, src[i].y - 7.6};
}

// The move is the mapped centre of the source minus the present centre of the target, rounded and
// held to 30000. The source centre (-6, -6) maps to (39994, -13.6). A target with the same centre
// would move by 40000 and -7.6, and so moves by 30000 and -8.
TEST_F(ObjClassDefaults, BoxTransformClampsTheOffset) {
    GObj source = boxObject(), target = boxObject();
    source.bounds = {-10, -10, -2, -2};
    target.bounds = source.bounds;
    ObjClassBoxTransform(&source, &target, nullptr, shiftFar);
    EXPECT_EQ(target.bounds.left, -10 + 30000);
    EXPECT_EQ(target.bounds.right, -2 + 30000);
    EXPECT_EQ(target.bounds.top, -10 - 8);  // -7.6 rounds to -8
    EXPECT_EQ(target.bounds.bottom, -2 - 8);
    EXPECT_EQ(source.bounds.left, -10);
    // The target keeps moving towards the mapped centre of the source.
    target.bounds = {100, 100, 120, 110};
    // The target's centre is now (110, 105), so the x distance to the mapped centre is 39994 - 110
    // = 39884, still above the limit. The move is again 30000, added to the target's own edges and
    // not to those of the source.
    ObjClassBoxTransform(&source, &target, nullptr, shiftFar);
    EXPECT_EQ(target.bounds.left, 100 + 30000);
    EXPECT_EQ(target.bounds.right, 120 + 30000);
    // A wide box whose right edge would pass the 16-bit range stops at its end.
    target.bounds = {0, 0, 19988, 10};
    // The target's centre x is 9994, so the move is 39994 - 9994 = 30000, exactly the limit. The
    // right edge would become 19988 + 30000 = 49988, which does not fit in 16 bits; it is held at
    // 32767 instead of wrapping to a negative value, and the box ends up narrower than before.
    ObjClassBoxTransform(&source, &target, nullptr, shiftFar);
    EXPECT_EQ(target.bounds.left, 30000);
    EXPECT_EQ(target.bounds.right, 32767);
}

// Builds the reading direction, from record bytes into an object, and goes straight to the
// transfer pass. The size is the number of bytes on offset, which the pickle step compares with
// the 8 it needs; data must stay alive while the context is in use.
PickleContext readContext(GObj* obj, uint8_t* data, int size) {
    PickleContext ctx{};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.cursor = data;
    ctx.source.size = size;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = obj;
    return ctx;
}

// Writing takes two calls on the same context: the measure pass puts the needed size in
// destination.size, and only then does the caller supply a cursor and run the transfer. The bounds
// are stored as left, top, right, bottom, each as 16 bits with the low byte first.
TEST_F(ObjClassDefaults, BoxPickleState) {
    GObj obj = boxObject();
    obj.bounds = {-3, 5, 300, -32768};
    uint8_t record[12] = {};
    PickleContext write{};
    write.pass = kPicklePassMeasure;
    write.source.kind = kPickleSideObject;
    write.source.obj = &obj;
    write.destination.kind = kPickleSideRecord;
    // Starting from -1 shows that the 8 found afterwards, four edges of two bytes, was really
    // written by the measure pass.
    write.destination.size = -1;
    EXPECT_EQ(ObjClassPickleState(&write), 0);
    EXPECT_EQ(write.destination.size, 8);
    write.pass = kPicklePassTransfer;
    write.destination.cursor = record;
    EXPECT_EQ(ObjClassPickleState(&write), 0);
    // Worked through: -3 is 0xfffd and is stored as fd ff, 300 is 0x012c and is stored as 2c 01,
    // and -32768 is 0x8000 and is stored as 00 80.
    const uint8_t expected[8] = {0xfd, 0xff, 5, 0, 0x2c, 1, 0, 0x80};
    EXPECT_EQ(std::memcmp(record, expected, 8), 0);

    GObj back = boxObject();
    PickleContext read = readContext(&back, record, 8);
    EXPECT_EQ(ObjClassPickleState(&read), 0);
    EXPECT_TRUE(Rect16Equal(&back.bounds, &obj.bounds));

    GObj shortRead = boxObject();
    shortRead.bounds = {1, 2, 3, 4};
    // Seven bytes are one short of the four edges. The step answers 39 and must not fill in the
    // edges it could have read, so the earlier bounds survive whole.
    read = readContext(&shortRead, record, 7);
    EXPECT_EQ(ObjClassPickleState(&read), 39);
    EXPECT_EQ(shortRead.bounds.left, 1);  // unchanged

    GObj longRead = boxObject();
    record[8] = 0x55;
    // A record that is too long also gives a nonzero result, 4, but unlike the short one it is
    // still applied: the first 8 bytes set the bounds, and the bytes after them, 0x55 among them,
    // have no effect on it.
    read = readContext(&longRead, record, 12);
    EXPECT_EQ(ObjClassPickleState(&read), 4);
    EXPECT_TRUE(Rect16Equal(&longRead.bounds, &obj.bounds));
}

// The masks are built from separate bits. Constraint 89 takes away 0x02 in both functions, turning
// 0x0f into 0x0d for a curve and 0x43 into 0x41 for an area. For an area, a polygon genus adds
// 0x20, and a polygon whose edges are drawn adds 0x08 as well: 0x43 + 0x20 + 0x08 = 0x6b.
TEST_F(ObjClassDefaults, CurveAndAreaMasks) {
    GObj obj{};
    obj.constraint = 2;
    EXPECT_EQ(ObjClassCurveMask(&obj), 0x0fu);
    obj.constraint = 89;
    EXPECT_EQ(ObjClassCurveMask(&obj), 0x0du);
    struct Case {
        int constraint, genus;
        uint32_t styleFlags, mask;
    };
    const Case cases[] = {
        {10, 16, 0, 0x43},                    // circle interior
        {89, 16, 0, 0x41},                    // coloured by a parameter: no colour choice
        {8, 15, 0, 0x63},                     // polygon: edges
        {8, 47, 1, 0x6b},                     // triangle with edges drawn
        {89, 15, 1, 0x69}, {8, 77, 0, 0x43},  // a union genus is not taken for a polygon
    };
    for (const Case& c : cases) {
        obj.constraint = c.constraint;
        obj.genus = c.genus;
        obj.styleFlags = c.styleFlags;
        EXPECT_EQ(ObjClassAreaMask(&obj), c.mask) << c.constraint << " " << c.genus;
    }
}

TEST_F(ObjClassDefaults, ColourCategoriesAndOpacities) {
    EXPECT_EQ(ObjClassColourCurve(nullptr), 2);
    EXPECT_EQ(ObjClassColourArea(nullptr), 3);
    struct Case {
        int objClass, category;
    };
    const Case cases[] = {{0, 9},  {1, 0},  {2, 1},  {3, 2},   {4, 3},  {5, 3},
                          {7, 9},  {8, 8},  {9, 12}, {10, 10}, {11, 9}, {12, 2},
                          {13, 3}, {14, 6}, {15, 9}, {16, 14}, {17, 9}, {18, 13}};
    // The handlers are called with a null object, so for the classes listed the category has to
    // follow from the class alone. A handler that starts to read its object would crash here.
    for (const Case& c : cases)
        EXPECT_EQ(ObjClassTable[c.objClass].colourCategory(nullptr), c.category) << c.objClass;
    GObj obj{};
    EXPECT_EQ(ObjClassOpaque(&obj), 1.0f);
    // KernelPrefs is global and outlives the test, so the opacity is saved here and put back at
    // the end. The trial value 0.375 is exact in binary floating point, which makes comparing with
    // == sound.
    float saved = KernelPrefs.newPolygonOpacity;
    KernelPrefs.newPolygonOpacity = 0.375f;
    for (int c : {4, 5, 13, 16}) {
        obj.objClass = c;
        EXPECT_EQ(ObjClassAreaOpacity(&obj), 0.375f) << c;
    }
    for (int c : {1, 2, 3, 12}) {
        obj.objClass = c;
        EXPECT_EQ(ObjClassAreaOpacity(&obj), 1.0f) << c;
    }
    KernelPrefs.newPolygonOpacity = saved;
}

// Only the sign of the step counts: 24 by 3 gives 36 and 36 by -5 gives 24, each the neighbouring
// size. A size between two entries goes to the next one in the direction asked, so 11 becomes 12
// going up. Where there is nowhere to go, the size comes back unchanged, as for 8 or 7 going down.
// Going up ends at 72, so 100 stays 100, while 128 is reached only from above.
TEST_F(ObjClassDefaults, FontSizeSteps) {
    struct Case {
        int size, step, expected;
    };
    const Case cases[] = {{72, 1, 72},   {200, -1, 128}, {5, 1, 8},    {11, 1, 12}, {100, -1, 72},
                          {100, 1, 100}, {8, -1, 8},     {12, -1, 10}, {12, 1, 14}, {129, -1, 128},
                          {128, -1, 72}, {7, -1, 7},     {14, 0, 14},  {24, 3, 36}, {36, -5, 24}};
    for (const Case& c : cases)
        EXPECT_EQ(StyleFontSizeStep(c.size, c.step), c.expected) << c.size << " by " << c.step;
}

TEST_F(ObjClassDefaults, RandomInteriorColour) {
    const uint32_t one[] = {0x123456};
    sketch_.settings.randomInteriors = 1;
    sketch_.settings.colours[3] = 0xabcdef;
    GeomSetRandomSeed(99);
    // With a single colour there is nothing to choose. The function answers 0 and leaves both the
    // stored colour and the random seed as they were, so later random results do not shift.
    EXPECT_EQ(ObjClassPickRandomColour(one, 1), 0);
    EXPECT_EQ(GeomRandomSeed(), 99u);  // nothing drawn
    EXPECT_EQ(sketch_.settings.colours[3], 0xabcdefu);

    // Known seeds: the draw 5 x r / 32767 picks the index. Seed 0x9112a683 draws r = 32767 first,
    // index 5, outside the palette, so a second draw (12691, index 1) decides.
    const uint32_t palette[] = {0x10, 0x20, 0x30, 0x40, 0x50};
    const struct {
        uint32_t seed;
        uint32_t colour;
        uint32_t seedAfter;
    } seeds[] = {
        {12345, 0x40, 0xd3dc167e},       // r = 21468
        {99, 0x50, 0x6fb08460},          // r = 28592
        {2, 0x10, 0x838ccd13},           // r = 908
        {0x9112a683, 0x20, 0x31933039},  // r = 32767, then 12691
    };
    for (const auto& s : seeds) {
        SCOPED_TRACE(s.seed);
        GeomSetRandomSeed(s.seed);
        // The index is the whole part of 5 x r / 32767. For r = 21468 that is 3.27, so index 3 and
        // colour 0x40. The chosen colour is written to settings.colours[3] and the function
        // answers 1. Comparing the seed afterwards also fixes how many draws were made, which
        // matters for the last row with its second draw.
        ASSERT_EQ(ObjClassPickRandomColour(palette, 5), 1);
        EXPECT_EQ(sketch_.settings.colours[3], s.colour);
        EXPECT_EQ(GeomRandomSeed(), s.seedAfter);
    }

    sketch_.settings.randomInteriors = 0;
    GeomSetRandomSeed(7);
    // With the setting off, even a palette of five colours leads to no draw and a result of 0.
    EXPECT_EQ(ObjClassPickRandomColour(palette, 5), 0);
    EXPECT_EQ(GeomRandomSeed(), 7u);
}

// The window set in SetUp runs from 0 to 400 across and 0 to 300 down. The box centre is (60, 50);
// type 1 moves x back by 10 to 50 and type 2 moves it on by 10 to 70. The point is filled in even
// when the answer is 0, so a caller can use it in both cases.
TEST_F(ObjClassDefaults, AnchorPoint) {
    GObj obj{};
    Point16 p{};
    obj.bounds = {30, 40, 90, 60};
    EXPECT_EQ(ObjClassAnchorPoint(&obj, 0, &p), 1);
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(ObjClassAnchorPoint(&obj, 1, &p), 1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(ObjClassAnchorPoint(&obj, 2, &p), 0);  // inside, but type 2 answers 0
    EXPECT_EQ(p.x, 70);
    // Partly visible: the anchor falls outside, so the centre of the visible part is used.
    obj.bounds = {380, 100, 500, 120};
    // The centre x of 380 to 500 is 440, beyond the window edge at 400. The box is cut to 380 to
    // 400, whose centre is 390; y is not cut and stays 110.
    EXPECT_EQ(ObjClassAnchorPoint(&obj, 0, &p), 0);
    EXPECT_EQ(p.x, 390);
    EXPECT_EQ(p.y, 110);
    // Entirely outside: the centre of the view.
    obj.bounds = {1000, 1000, 1100, 1100};
    EXPECT_EQ(ObjClassAnchorPoint(&obj, 0, &p), 0);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 150);
    obj.bounds = {30, 40, 90, 60};
    // The default anchor ignores the type: type 2 gives the plain centre x of 60, not 70, and
    // answers 1.
    EXPECT_EQ(ObjClassAnchorDefault(&obj, 2, &p), 1);
    EXPECT_EQ(p.x, 60);
}

TEST_F(ObjClassDefaults, StreamIdsDynamicTextsAndStyleSlots) {
    for (int c = 0; c < 20; c++) EXPECT_EQ(ObjClassStreamId(c), c);
    // Numbers outside 0 to 19, negative ones included, share the stream id 21, so 20 does not map
    // to itself.
    for (int c : {20, 21, 22, 255, -1}) EXPECT_EQ(ObjClassStreamId(c), 21);
    for (int r = -1; r <= 123; r++) EXPECT_EQ(ConstraintIsDynamicText(r), r == 87 || r == 104) << r;

    StyleSlot style{};
    style.font = 3;
    style.size = 14;
    // The values 2, 256 and -1 would be altered by storage that kept a plain yes or no, a single
    // byte or an unsigned number, so the memcmp below shows that the slot is kept at full width.
    style.bold = 2;
    style.red = 256;
    style.steps = -1;
    StyleSlotStore(2, &style);
    StyleSlot back{};
    StyleSlotLoad(&back, 2);
    EXPECT_EQ(std::memcmp(&back, &style, sizeof style), 0);
    // Storing slot 2 marks bit 2 in stylesUsed, and no other bit may be set by the store or the
    // load.
    EXPECT_EQ(sketch_.stylesUsed, 1u << 2);
    StyleSlotLoad(&back, 6);  // outside the table: the zero style
    EXPECT_EQ(back.size, 0);
    StyleSlotStore(-1, &style);  // ignored

    // Without a current sketch the preference defaults are read and written.
    SketchRecord* current = nullptr;
    SketchSetCurrent(nullptr, &current);
    // The store below writes to the global preferences, so the slot is saved first and put back
    // before the sketch becomes current again.
    StyleSlot savedPref = KernelPrefs.settings.textStyles[4];
    style.size = 36;
    StyleSlotStore(4, &style);
    StyleSlotLoad(&back, 4);
    EXPECT_EQ(back.size, 36);
    KernelPrefs.settings.textStyles[4] = savedPref;
    SketchSetCurrent(current, nullptr);
}

// Relayout invalidates the object before and after its text-group handler (the label too, for
// the label groups 0 and 5), only when asked; the text dispatch never invalidates; neither
// touches an object a tool owns.
TEST_F(ObjClassDefaults, RelayoutAndTextDispatch) {
    // The text services are replaced by recording ones, so the test can count the LabelInvalidate
    // calls in the service log instead of needing real labels.
    TextServicesGuard text(RecordingTextServices());
    struct Case {
        const char* what;
        int objClass;  // its text group in the comment
        // -1 means that no tool owns the object. 0 is already a valid tool, which the last case
        // covers, so a test for ownership must not treat 0 as none.
        int toolIndex;
        int invalidate;
        // 2 stands for one call before the handler and one after it: the label may move during
        // relayout, and both its old and its new place need redrawing.
        size_t labelInvalidations;
        bool invalidated;
    };
    const Case cases[] = {
        {"point (label group 0)", 1, -1, 1, 2, true},
        {"axis (label group 5)", 9, -1, 1, 2, true},
        {"caption (group 1)", 0, -1, 1, 0, true},
        {"class without a text group", 14, -1, 1, 0, true},
        {"point, not invalidated", 1, -1, 0, 0, false},
        {"point of a tool", 1, 3, 1, 0, false},
        {"axis of a tool", 9, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AxisObject record{};  // room for the class data an axis's relayout reads
        GObj& obj = record.straight.obj;
        obj.objClass = c.objClass;
        obj.toolIndex = c.toolIndex;
        obj.defined = 1;
        obj.bounds = {40, 50, 60, 70};
        // The update rectangle only grows and the log only gets longer, so both are reset before
        // each of the two calls; otherwise the invalidation by ObjClassRelayout would be blamed on
        // ObjClassTextDispatch.
        sketch_.updateRect = {0x7fff, 0x7fff, -0x8000, -0x8000};
        ServiceLog().Clear();
        ObjClassRelayout(c.invalidate, &obj);
        EXPECT_EQ(ServiceLog().Calls("LabelInvalidate").size(), c.labelInvalidations);
        EXPECT_EQ(invalidated(), c.invalidated);
        if (c.invalidated) {
            // The comparisons are inequalities because the invalidated area may be larger than the
            // bounds but must at least reach their left and bottom edges.
            EXPECT_LE(sketch_.updateRect.left, 40);
            EXPECT_GE(sketch_.updateRect.bottom, 70);
        }
        sketch_.updateRect = {0x7fff, 0x7fff, -0x8000, -0x8000};
        ServiceLog().Clear();
        ObjClassTextDispatch(&obj);
        EXPECT_TRUE(ServiceLog().Calls("LabelInvalidate").empty());
        EXPECT_FALSE(invalidated());
        // The record is a local variable that belongs to no sketch, so the test itself has to
        // release what the axis holds.
        if (c.objClass == 9) AxisFree(&obj);
    }
}

// The stored-record step: pass 1 measures without copying; a transfer hands the copy callback
// the class data of the object side (source first) or else the source's bytes; no block at all
// is 101.
TEST_F(ObjClassDefaults, RecordBlock) {
    // These are static so that the lambda can write to them without capturing anything, which
    // keeps it convertible to a plain callback pointer. They keep their values between cases, so
    // calls and seenBlock are reset in the loop.
    static uint8_t* seenBlock;
    static int seenSize, seenStored, calls;
    auto copy = [](PickleContext*, uint8_t* block, int size, int storedSize) {
        ++calls;
        seenBlock = block;
        seenSize = size;
        seenStored = storedSize;
        // An arbitrary nonzero value, which shows that the callback's result is handed back to the
        // caller as it is.
        return 7;
    };
    GObj source{}, destination{};
    uint8_t bytes[16] = {};
    const size_t offset = offsetof(GObj, colour);
    auto side = [](int kind, GObj* obj, uint8_t* cursor) {
        PickleSide s{};
        s.kind = kind;
        s.obj = obj;
        s.cursor = cursor;
        s.size = 16;
        return s;
    };
    struct Case {
        const char* what;
        int pass;
        PickleSide from, to;
        uint8_t* expectedBlock;  // null: the callback is not called
        int result;
    };
    // The block is chosen in a fixed order: an object on the source side, then one on the
    // destination side, then the source's bytes. The offset is added only to an object's address;
    // bytes are passed as they stand, which is why record to memory expects bytes itself.
    const Case cases[] = {
        {"measure", kPicklePassMeasure, side(kPickleSideObject, &source, nullptr),
         side(kPickleSideMemory, nullptr, bytes), nullptr, 0},
        {"object to memory", kPicklePassTransfer, side(kPickleSideObject, &source, nullptr),
         side(kPickleSideMemory, nullptr, bytes), reinterpret_cast<uint8_t*>(&source) + offset, 7},
        {"object to object", kPicklePassExchange, side(kPickleSideObject, &source, nullptr),
         side(kPickleSideObject, &destination, nullptr),
         reinterpret_cast<uint8_t*>(&source) + offset, 7},
        {"record to object", kPicklePassTransfer, side(kPickleSideRecord, nullptr, bytes),
         side(kPickleSideObject, &destination, nullptr),
         reinterpret_cast<uint8_t*>(&destination) + offset, 7},
        {"record to memory", kPicklePassTransfer, side(kPickleSideRecord, nullptr, bytes),
         side(kPickleSideMemory, nullptr, bytes + 8), bytes, 7},
        {"object side without its object", kPicklePassTransfer,
         side(kPickleSideObject, nullptr, nullptr), side(kPickleSideMemory, nullptr, nullptr),
         nullptr, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickleContext ctx{};
        ctx.pass = c.pass;
        ctx.source = c.from;
        ctx.destination = c.to;
        // Preset to -1 so that the last check can tell the passes apart: measuring writes the
        // block size 12, and the other passes must leave the field alone.
        ctx.destination.size = -1;
        calls = 0;
        seenBlock = nullptr;
        EXPECT_EQ(ObjClassRecordBlock(&ctx, 12, offset, 9, copy), c.result);
        EXPECT_EQ(calls, c.expectedBlock ? 1 : 0);
        EXPECT_EQ(seenBlock, c.expectedBlock);
        if (c.expectedBlock) {
            EXPECT_EQ(seenSize, 12);
            EXPECT_EQ(seenStored, 9);
        }
        EXPECT_EQ(ctx.destination.size, c.pass == kPicklePassMeasure ? 12 : -1);
    }
}

// A copy owns its own parents and values lists: destroying it leaves the source whole, the
// source still recomputes from its values, and the sketch frees each list once.
TEST(ObjClassClone, CopyOwnsItsLists) {
    struct Case {
        const char* name;
        int objClass;
        GObj* (*build)(GObj* origin, GObj* b);  // an object holding a values list
    };
    // The point's list holds its distance from the origin; the others carry a list they do not
    // read, which the copy must still duplicate.
    const Case cases[] = {
        {"unit point", 1, [](GObj* o, GObj*) { return geomtest::Build(60, {o}, {50}); }},
        {"segment", 2,
         [](GObj* o, GObj* b) {
             return geomtest::Build(2, {o, b}, {7, 8});
         }},
        {"circle", 3,
         [](GObj* o, GObj* b) {
             return geomtest::Build(3, {o, b}, {7, 8});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the pass, so the freeing of the
        // remaining lists is exercised for each class separately.
        ScopedSketch sketch;
        GObj* origin = geomtest::FreePoint(100, 100);
        GObj* b = geomtest::FreePoint(150, 130);
        GObj* obj = c.build(origin, b);
        ASSERT_NE(obj, nullptr);
        ASSERT_EQ(obj->objClass, c.objClass);
        // An empty list would let the comparisons below pass without proving anything.
        ASSERT_GT(ArenaCountOf(obj->values), 0);
        // A copy in ordinary memory, taken before the duplicate exists, so the later checks do not
        // depend on the arena lists they are judging.
        const std::vector<uint32_t> values(ArenaItems(obj->values),
                                           ArenaItems(obj->values) + ArenaCountOf(obj->values));

        GObj* copy = ObjClassTable[c.objClass].duplicate(nullptr, obj);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->objClass, obj->objClass);
        EXPECT_EQ(copy->genus, obj->genus);
        EXPECT_EQ(copy->defined, 1);
        // values and parents refer to lists in the arena. Equal references would mean one list
        // with two owners, and destroying the copy would then free the lists of the source.
        EXPECT_NE(copy->values, obj->values);
        EXPECT_NE(copy->parents, obj->parents);
        EXPECT_EQ(copy->shadow, 0);
        EXPECT_EQ(std::vector<uint32_t>(ArenaItems(copy->values),
                                        ArenaItems(copy->values) + ArenaCountOf(copy->values)),
                  values);
        // The copy goes first and the source is examined after it, because a shared list would
        // only show its damage once one owner has released it.
        GObjDestroy(copy, 0, 1);

        ASSERT_EQ(ArenaCountOf(obj->values), int(values.size()));
        EXPECT_EQ(std::vector<uint32_t>(ArenaItems(obj->values),
                                        ArenaItems(obj->values) + ArenaCountOf(obj->values)),
                  values);
        // The source still computes from its own list.
        geomtest::Move(origin, 110, 90);
        EXPECT_EQ(obj->defined, 1);
        if (c.objClass == 1) {
            // The point lies 50 to the right of its origin, so moving the origin to (110, 90) must
            // put it at (160, 90). That holds only if the source's list still contains its 50.
            EXPECT_EQ(geomtest::Pos(obj).x, 160);
            EXPECT_EQ(geomtest::Pos(obj).y, 90);
        }
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

}  // namespace
