// Iterations and iterated images: the depth rule, rebuilding, the copies an image walks, the
// stored record, creation and the depth and seed properties.
#include "calc/iter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "calc/table.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/loadstore.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/captionobj.h"
#include "tools/command.h"
#include "tools/menurule.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

// The cast is unchecked. It reads sensible fields only when the object was made with the iteration
// class, whose own fields follow the common GObj header.
IterObject* It(GObj* obj) {
    return reinterpret_cast<IterObject*>(obj);
}

IteratedImage* Img(GObj* obj) {
    return reinterpret_cast<IteratedImage*>(obj);
}

// The iterated-image children of an iteration, in child-list order.
std::vector<GObj*> ImagesOf(GObj* iteration) {
    // Null entries in the child list are skipped, and so is the value table, which is a child of
    // the iteration as well but has another class.
    std::vector<GObj*> out;
    for (int i = 0; i < ArenaCountOf(iteration->children); i++) {
        GObj* c = GObjListAt(iteration->children, i);
        if (c && c->objClass == kClassIterImage) out.push_back(c);
    }
    return out;
}

// An iterated image has the object it repeats as parent 0, and that is the key searched for here.
// Null means the source got no image, which several tests assert on purpose, for example for
// hidden objects and for dynamic texts.
GObj* ImageOfSource(GObj* iteration, GObj* source) {
    for (GObj* img : ImagesOf(iteration))
        if (GObjListAt(img->parents, 0) == source) return img;
    return nullptr;
}

struct Visit {
    // Worked out from the copy's address: its byte offset from the start of the buffer divided by
    // copySize. It differs from the visit index as soon as the walk leaves copies out.
    int buffer;  // the copy's index in the buffer
    int index;   // the walk's visit index
    GeomPoint p;
};

// The copies an image's walk visits (point sources).
std::vector<Visit> Walk(GObj* image) {
    struct State {
        IteratedImage* img;
        std::vector<Visit> out;
    } state{Img(image), {}};
    // The walk takes a plain callback with a state pointer, so the lambda captures nothing and
    // gets the image and the output vector through State. Its record cast holds for point sources
    // alone; images of segments or circles carry other records and must not be passed in.
    IterImageWalk(
        image,
        [](void* s, void* copy, int index) {
            auto* st = static_cast<State*>(s);
            const auto* r = static_cast<const ViewPointRecord*>(copy);
            const long off = static_cast<char*>(copy) - static_cast<char*>(st->img->copies);
            st->out.push_back({int(off / st->img->copySize), index, {r->x, r->y}});
            return true;
        },
        &state);
    return state.out;
}

std::vector<int> BufferIndices(const std::vector<Visit>& v) {
    std::vector<int> out;
    for (const Visit& x : v) out.push_back(x.buffer);
    return out;
}

// An iteration made and computed the way the Iterate command makes its final one.
GObj* Iterate(std::vector<GObj*> mapping, int maps, int depth, GObj* depthParam = nullptr,
              int preview = 0) {
    // The mapping lists the n pre-images first and then n images for each map, so its length is n
    // * (maps + 1). {a, m1, m2, m3} with 3 maps gives 4 / 4 = 1 pre-image; {p, q, q, p} with one
    // map gives 4 / 2 = 2, read as p to q and q to p.
    const int n = int(mapping.size()) / (maps + 1);
    GObj* it = IterSeedImage(maps, n, mapping.data(), depthParam, depth, 0, 0, 0, 0, preview,
                             nullptr, nullptr, nullptr);
    EXPECT_NE(it, nullptr);
    // Seeding makes the objects and the update computes the iteration and then its images, so a
    // walk has copies to visit. The test is needed because the EXPECT above reports a null but
    // does not stop the function.
    if (it) GObjUpdateFrom(it);
    return it;
}

// A 90-degree rotation of (x, y) about c, in the turning sense of the sketch's rotation.
struct Turn {
    double s;  // +1 or -1
    GeomPoint c;
    // With c at (0, 0) and s = 1, the point (100, 0) goes to (0, 100); with s = -1 it goes to (0,
    // -100). Only exact sums and products are used, so the expected places do not share the
    // rounding of a sine and cosine.
    GeomPoint operator()(GeomPoint p) const {
        return {c.x - s * (p.y - c.y), c.y + s * (p.x - c.x)};
    }
};

// The sense of the turn is read off a rotation the sketch has already made, so the tests need not
// know which way positive angles run. The point turned must not lie straight above or below the
// centre, since its x distance from the centre is the divisor.
Turn TurnOf(GObj* centre, GObj* from, GObj* to) {
    const GeomPoint c = Pos(centre), a = Pos(from), b = Pos(to);
    // b - c is a - c turned by 90 degrees one way or the other.
    const double s = (b.y - c.y) / (a.x - c.x) > 0 ? 1 : -1;
    return {s, c};
}

// Members are built in order before the constructor body, so the preference is changed with prefs
// already in place. On the way out the body resets the iteration globals first, then sketch goes
// and prefs last. Keep prefs declared ahead of sketch.
struct IterScene {
    IterScene() {
        sketch->window = {-400, -400, 400, 400};
        // High enough that none of the depths used with the default scene is cut down. Tests about
        // the limit itself lower it to 1000 in their own body.
        KernelPrefs.maxIterationSamples = 100000;
        IterResetGlobals();
    }
    ~IterScene() { IterResetGlobals(); }
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
};

GObj* Rotate(GObj* obj, GObj* centre, double degrees = 90) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    // The rotation row takes the sine first and the cosine second. For 90 degrees the cosine comes
    // out as a tiny number instead of 0, which is one reason the places below are compared within
    // 1e-9.
    return Build(kRowRotation, {obj, centre}, {std::sin(r), std::cos(r)});
}

// Construction numbers: the first is handed to Build to make a distance from two points, the
// second is compared with an object's constraint to recognise the table.
constexpr int kDistance = 44;
constexpr int kIterationTable = 106;

// The iteration's value table, or null.
GObj* TableOf(GObj* iteration) {
    for (int i = 0; i < ArenaCountOf(iteration->children); i++) {
        GObj* c = GObjListAt(iteration->children, i);
        if (c && c->constraint == kIterationTable) return c;
    }
    return nullptr;
}

// A missing cell gives a text instead of a null access, so a failed comparison stays readable. Two
// missing cells compare equal, though, so assert the row count before comparing one cell with
// another.
std::string Cell(GObj* table, int row, int column) {
    TableCell* at = TableCellAt(table, row, column);
    return at ? calctest::CaptionPlainText(at->node) : "<none>";
}

// The cell contents of a table's entry rows (2 onwards), as node pointers.
std::vector<const MfsNode*> EntryNodes(GObj* table) {
    std::vector<const MfsNode*> out;
    const auto* t = reinterpret_cast<const TableObject*>(table);
    // Row 1 is the heading and rows is one past the last row, so a table with entries in rows 2 to
    // 5 has rows = 6. Each cell in the range must exist, as the node is read without a null test.
    for (int r = 2; r < t->rows; r++)
        for (int c = 1; c < t->columns; c++) out.push_back(TableCellAt(table, r, c)->node);
    return out;
}

// A tabulated orbit: A turned about O by 90 degrees, with the distance from A to P as its value
// (a different one at each of the four places).
struct TabulatedOrbit {
    // The initialisers run in declaration order and each uses the ones above it, so the order of
    // these fields matters. P does not depend on A and stays at (100, 50) while A goes round: the
    // distances at the four places are 50 and about 111.8, 206.2 and 180.3.
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* p = FreePoint(100, 50);
    GObj* d = Build(kDistance, {a, p});
    GObj* Make(int depth, int preview = 0, int* hasValues = nullptr) {
        GObj* mapping[2] = {a, a1};
        // Of the five flags after the depth, the second leaves out images of points, the third
        // asks for the value table and the fifth marks a preview. Here the table is always asked
        // for.
        GObj* it = IterSeedImage(1, 1, mapping, nullptr, depth, 0, 0, 1, 0, preview, nullptr,
                                 nullptr, hasValues);
        if (it) GObjUpdateFrom(it);
        return it;
    }
};

}  // namespace

// --- The depth rule ---

TEST(IterDepth, PowerSumsAreExactAndSaturate) {
    // The sum is maps + maps^2 + ... up to the given depth, the number of copies in the whole
    // tree. One map adds 1 per level, so the result is the depth; 2 maps and depth 3 give 2 + 4 +
    // 8 = 14.
    EXPECT_EQ(IterPowerSum(1, 7), 7);
    EXPECT_EQ(IterPowerSum(1, 4000000000LL), 4000000000LL);
    EXPECT_EQ(IterPowerSum(2, 3), 14);
    EXPECT_EQ(IterPowerSum(3, 20), 5230176600LL);  // past 32 bits
    EXPECT_EQ(IterPowerSum(1 << 20, 20), INT64_MAX);
    // The true sum is 2^64 - 2, past the largest 64-bit signed value. Depth 62 would give 2^63 - 2
    // and still just fit, so this is the first depth at which two maps saturate.
    EXPECT_EQ(IterPowerSum(2, 63), INT64_MAX);
    EXPECT_EQ(IterPowerSum(5, 0), 0);
    EXPECT_EQ(IterPowerSum(5, -3), 0);
}

// The answer is the greatest depth, no more than the one asked for, whose power sum stays within
// the maximum. Two bounds are laid over that: 20 for more than one map, and at least 1 whenever
// the depth asked for is positive, even if one level already exceeds the maximum.
TEST(IterDepth, TheLimitFollowsMapsAndTheCopyMaximum) {
    struct Case {
        int maps;
        int64_t depth;
        int64_t max;
        int want;
    };
    // In the row with a maximum of 100,000,000 it is the cap of 20 that decides: 25 levels of two
    // maps would need 67,108,862 copies and still fit. With 2^20 maps a single level needs
    // 1,048,576 copies against a maximum of 1000, and the depth is 1 all the same.
    const Case cases[] = {
        {2, 12, 1000, 8},         // 510 copies; 9 would need 1022
        {1, 35, 1000, 35},        // one map is not capped at 20
        {1, 5000, 1000, 1000},    // only by the preference
        {2, 35, 100000000, 20},   // two maps: at most 20
        {5, 20, 100000, 7},       // 97,655 copies; 8 would need 488,280
        {3, INT32_MAX, 1000, 5},  // 363; 6 would need 1092
        {1, INT32_MAX, 1000, 1000},
        {1 << 20, INT32_MAX, 1000, 1},  // never below 1
        {2, 0, 1000, 0},
        {2, -4, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IterDepthLimit(c.maps, c.depth, c.max), c.want)
            << c.maps << " maps, depth " << c.depth << ", max " << c.max;
}

TEST(IterDepth, AParameterGivesATruncatedDepthAndNothingOutOfRange) {
    IterScene scene;
    KernelPrefs.maxIterationSamples = 1000;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int maps;
        int want;
    };
    // Truncation goes towards zero, and NaN and both infinities give 0. 1e300 has to be clamped
    // while it is still a double, because converting it to an integer first is undefined in C++.
    // The value 35 with two maps gives 20 and not 8: the copy count that IterDepthLimit weighs
    // against the maximum of 1000 is not part of this step.
    const Case cases[] = {
        {7.9, 1, 7}, {35, 2, 20},  {35, 1, 35},      {-1, 1, 0},     {-0.5, 2, 0}, {NAN, 1, 0},
        {inf, 1, 0}, {-inf, 2, 0}, {1e300, 1, 1000}, {1e300, 2, 20}, {0.99, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IterDepthFromParam(geomtest::ValueObject(c.value), c.maps), c.want)
            << c.value << " with " << c.maps << " maps";
    EXPECT_EQ(IterDepthFromParam(geomtest::ValueObject(5, 0), 1), 0);  // no value
    EXPECT_EQ(IterDepthFromParam(nullptr, 1), 0);
}

TEST(IterDepth, AFailingCopyBufferLowersTheDepth) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 3);
    ASSERT_NE(it, nullptr);
    GObj* img = ImageOfSource(it, a1);
    ASSERT_NE(img, nullptr);
    // Measured before the allocator is replaced, so the limits below can be given as a number of
    // copies of this one image.
    const size_t size = size_t(Img(img)->copySize);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Ten copies do not fit, nine do: one step down.
    fake.FailAbove(size * 9);
    int d = 10;
    // False means the count did succeed, but with fewer levels than asked for. The depth reached
    // comes back through the pointer and is stored in the iteration, so d, depth, imageCount and
    // copyCount must all agree afterwards.
    EXPECT_FALSE(IterImageCount(it, &d));
    EXPECT_EQ(d, 9);
    EXPECT_EQ(It(it)->depth, 9);
    EXPECT_EQ(It(it)->imageCount, 9);
    EXPECT_EQ(Img(img)->copyCount, 9);
    EXPECT_EQ(IterGlobals.countFailures, 0);
    // Only two fit: after the third failure the depth drops to 2 at once.
    d = 1;
    // Going down to one copy first keeps the nine copies held from the case above out of the next
    // one, which then has to grow its buffer again.
    EXPECT_TRUE(IterImageCount(it, &d));
    fake.FailAbove(size * 2);
    d = 10;
    EXPECT_FALSE(IterImageCount(it, &d));
    EXPECT_EQ(d, 2);
    // The refusals are those for 10, 9 and 8 copies, after which 2 is tried and fits. Going down
    // one level at a time would have met eight refusals, for 10 down to 3.
    EXPECT_EQ(fake.failures(), 3);
    EXPECT_EQ(Img(img)->copyCount, 2);
    fake.SucceedAlways();
}

// --- Rebuilding ---

TEST(IterRebuild, AnOrbitUnderARotationLandsOnTheTurnedPlaces) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 4);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(It(it)->depth, 4);
    EXPECT_EQ(It(it)->imageCount, 4);
    EXPECT_FALSE(it->defined);  // the iteration itself is never drawn
    GObj* img = ImageOfSource(it, a1);
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->defined);
    const Turn turn = TurnOf(o, a, a1);
    const auto copies = Walk(img);
    ASSERT_EQ(copies.size(), 4u);
    // Level k puts the pre-image on the k-th image: the source is then turned once more.
    GeomPoint p = Pos(a1);
    // The source is the map's image, already one turn ahead of the pre-image. With a at 0 degrees
    // a1 stands at 90, so the copies lie at 180, 270, 360 and 450 degrees.
    for (int k = 0; k < 4; k++) {
        p = turn(p);
        EXPECT_NEAR(copies[size_t(k)].p.x, p.x, 1e-9) << k;
        EXPECT_NEAR(copies[size_t(k)].p.y, p.y, 1e-9) << k;
    }
    // Four quarter turns: the last copy is back where the source stands.
    EXPECT_NEAR(copies[3].p.x, Pos(a1).x, 1e-9);
    EXPECT_NEAR(copies[3].p.y, Pos(a1).y, 1e-9);
    GeomPoint terminal{};
    // The terminal point is the map's image at the last level, not the pre-image at that level.
    // Four turns would bring the pre-image back to (100, 0), while the point expected here is the
    // place of a1.
    ASSERT_EQ(IterTerminalPoint(it, &terminal), 1);
    EXPECT_NEAR(terminal.x, copies[3].p.x, 1e-9);
    EXPECT_NEAR(terminal.y, copies[3].p.y, 1e-9);
    // Dragging the pre-image moves the copies.
    geomtest::Move(a, 0, 50);
    const auto moved = Walk(img);
    ASSERT_EQ(moved.size(), 4u);
    // Only a1 has to be read again, since it followed the dragged point. The centre did not move
    // and the sense of the turn belongs to the rotation, so turn is still good.
    p = Pos(a1);
    p = turn(p);
    EXPECT_NEAR(moved[0].p.x, p.x, 1e-9);
    EXPECT_NEAR(moved[0].p.y, p.y, 1e-9);
}

TEST(IterRebuild, AMapThatSwapsTwoPointsIteratesTheSwap) {
    IterScene scene;
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(100, 0);
    GObj* r = Rotate(q, p);  // q turned about p
    // P goes to Q and Q to P: Q's image is an earlier pre-image.
    GObj* it = Iterate({p, q, q, p}, 1, 2);
    ASSERT_NE(it, nullptr);
    GObj* img = ImageOfSource(it, r);
    ASSERT_NE(img, nullptr);
    // Both pre-images must step at the same time. If p were put on q before p's old place had been
    // read for q, both would end on (100, 0) and no swap would be left.
    const auto copies = Walk(img);
    ASSERT_EQ(copies.size(), 2u);
    const Turn turn = TurnOf(p, q, r);
    // Level 1: p turned about q; level 2 swaps back: q turned about p.
    const Turn aboutQ = {turn.s, Pos(q)};
    // Here p at (0, 0) is turned about q at (100, 0), which gives (100, -100) or (100, 100)
    // depending on the sense. The second level restores the starting places, so its copy falls on
    // r itself.
    const GeomPoint first = aboutQ(Pos(p));
    EXPECT_NEAR(copies[0].p.x, first.x, 1e-9);
    EXPECT_NEAR(copies[0].p.y, first.y, 1e-9);
    EXPECT_NEAR(copies[1].p.x, Pos(r).x, 1e-9);
    EXPECT_NEAR(copies[1].p.y, Pos(r).y, 1e-9);
}

TEST(IterRebuild, AThreeMapTreeStoresItsCopiesInPreOrder) {
    IterScene scene;
    GObj* a = FreePoint(10, 20);
    GObj* c1 = FreePoint(0, 0);
    GObj* c2 = FreePoint(200, 0);
    GObj* c3 = FreePoint(0, 150);
    GObj* m1 = Rotate(a, c1);
    GObj* m2 = Rotate(a, c2);
    GObj* m3 = Rotate(a, c3);
    GObj* it = Iterate({a, m1, m2, m3}, 3, 3);
    ASSERT_NE(it, nullptr);
    // Three maps and three levels make 3 + 9 + 27 = 39 copies for each image.
    EXPECT_EQ(It(it)->imageCount, 39);
    const Turn f[3] = {TurnOf(c1, a, m1), TurnOf(c2, a, m2), TurnOf(c3, a, m3)};
    // The copies of map 1's image: at each node of the tree, f1 of the node's point.
    std::vector<GeomPoint> want;
    // Each node is stored before its subtree. A subtree hanging on a first-level node holds 1 + 3
    // + 9 = 13 copies, so the three first-level copies stand at 0, 13 and 26. What is stored is
    // f[0](q) and not q, because the source is the image of a under the first map and moves along
    // when a is placed on q.
    std::function<void(GeomPoint, int)> walk = [&](GeomPoint p, int level) {
        for (const Turn& t : f) {
            const GeomPoint q = t(p);
            want.push_back(f[0](q));
            if (level + 1 < 3) walk(q, level + 1);
        }
    };
    walk(Pos(a), 0);
    GObj* img = ImageOfSource(it, m1);
    ASSERT_NE(img, nullptr);
    const auto copies = Walk(img);
    ASSERT_EQ(copies.size(), 39u);
    // want has 39 entries by its construction and the copies were asserted to have as many, so no
    // index runs past either vector. A buffer filled level by level would hold the same points but
    // fail here on their order.
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_NEAR(copies[k].p.x, want[k].x, 1e-9) << k;
        EXPECT_NEAR(copies[k].p.y, want[k].y, 1e-9) << k;
    }
}

TEST(IterRebuild, PreImagesAndDependentsStayWhereTheyWere) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 30);
    GObj* b = FreePoint(-40, 60);
    GObj* a1 = Rotate(a, o);
    GObj* b1 = Rotate(b, a);
    GObj* seg = Build(kRowSegment, {a1, b1});
    GObj* it = Iterate({a, b, a1, b1}, 2, 3);
    ASSERT_NE(it, nullptr);
    // The state of an object is taken from its class fields, the ones after the GObj header, plus
    // bounds and defined from the header. The rest of the header is left out since counters such
    // as recomputeCount may rise in a rebuild that changes nothing visible.
    auto bytes = [](std::initializer_list<GObj*> objs) {
        std::vector<unsigned char> out;
        for (GObj* obj : objs) {
            const size_t size = ObjClassTable[obj->objClass].instanceSize;
            const auto* p = reinterpret_cast<const unsigned char*>(obj);
            out.insert(out.end(), p + sizeof(GObj), p + size);
            const auto* r = reinterpret_cast<const unsigned char*>(&obj->bounds);
            out.insert(out.end(), r, r + sizeof(Rect16));
            out.push_back(uint8_t(obj->defined));
        }
        return out;
    };
    const auto before = bytes({a, b, a1, b1, seg});
    // The rebuild moves the pre-images for a while and must leave the nesting counter as it found
    // it. A counter left raised would make later recomputes look nested, and a nested iteration
    // neither recounts its copies nor refills its table.
    const int16_t nesting = KernelNestingCounter;
    GObjRecompute(it, nullptr, 0);
    EXPECT_EQ(bytes({a, b, a1, b1, seg}), before);
    EXPECT_EQ(KernelNestingCounter, nesting);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterRebuild, RandomPointsRepeatForASeedAndLeaveTheGeneratorAlone) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    // The circle is centred on the pre-image, so it and the point on it both depend on a. That
    // makes r a dependent which gets an image and whose place on the circle can be drawn at
    // random.
    GObj* circle = Build(kRowCircle, {a, FreePoint(130, 0)});
    GObj* r = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    ASSERT_TRUE(r && r->defined);
    GObj* it = Iterate({a, a1}, 1, 6);
    ASSERT_NE(it, nullptr);
    GObj* img = ImageOfSource(it, r);
    ASSERT_NE(img, nullptr);
    const auto fixed = Walk(img);
    // The property numbers used with this call are 0 for the depth, 1 for the last level only, 2
    // for the seed, 3 for random points, and 4 and 5 for the start and end of a batch. The value
    // comes first and the number second.
    IterSetProperty(1, 3, it);  // random points on
    ASSERT_NE(It(it)->randomSaves, nullptr);
    IterSetProperty(0x1234, 2, it);
    // A value the iteration has no part in. If the rebuild drew from the shared generator without
    // putting its state back, the seed read below would no longer be 777.
    GeomSetRandomSeed(777);
    GObjUpdateFrom(it);
    EXPECT_EQ(GeomRandomSeed(), 777u);  // the generator outside is unchanged
    const auto first = Walk(img);
    ASSERT_EQ(first.size(), 6u);
    bool differs = false;
    // One copy whose x differs is enough, as a random place may by chance fall close to the fixed
    // one. The margin keeps mere rounding from counting as a difference.
    for (size_t k = 0; k < 6; k++)
        differs = differs || std::fabs(first[k].p.x - fixed[k].p.x) > 1e-6;
    EXPECT_TRUE(differs);
    // The random point itself is back where it stood.
    const GeomPoint rBefore = Pos(r);
    GObjRecompute(it, nullptr, 0);
    EXPECT_EQ(Pos(r).x, rBefore.x);
    EXPECT_EQ(Pos(r).y, rBefore.y);
    // The same seed repeats; another one changes the places.
    GObjUpdateFrom(it);
    const auto again = Walk(img);
    // Compared exactly and without a margin: the same seed has to run the same arithmetic on the
    // same numbers, so even the last bit must agree.
    for (size_t k = 0; k < 6; k++) EXPECT_EQ(again[k].p.x, first[k].p.x);
    IterSetProperty(0x4321, 2, it);
    const auto other = Walk(img);
    differs = false;
    for (size_t k = 0; k < 6; k++) differs = differs || other[k].p.x != first[k].p.x;
    EXPECT_TRUE(differs);
    // The same seed again does nothing; seed 0 draws a new one.
    const uint32_t count = it->recomputeCount;
    // Setting the seed that is already there must return early. An unchanged recomputeCount shows
    // that no rebuild took place.
    IterSetProperty(0x4321, 2, it);
    EXPECT_EQ(it->recomputeCount, count);
    IterSetProperty(0, 2, it);
    EXPECT_NE(It(it)->seed, 0x4321u);
    // Since 0 as an argument asks for a new seed, a drawn seed of 0 could not be set again later
    // as a seed of its own.
    EXPECT_NE(It(it)->seed, 0u);
}

TEST(IterRebuild, ANestedIterationDoesNotRecountInside) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* inner = Iterate({a, a1}, 1, 3);
    ASSERT_NE(inner, nullptr);
    // An outer iteration moving the centre: the inner iteration is among its dependents.
    GObj* o1 = Build(kRowRotation, {o, FreePoint(50, 50)},
                     {std::sin(3.14159265358979323846 / 2), std::cos(3.14159265358979323846 / 2)});
    GObj* outer = Iterate({o, o1}, 1, 2);
    ASSERT_NE(outer, nullptr);
    // Raised depth of the inner one without a recount: its buffer keeps 3 copies while rebuilt
    // inside the outer iteration.
    It(inner)->depth = 5;
    // Raising the counter by hand imitates the state inside another iteration's temporary move. It
    // must come down again before the next recompute, which is meant to count as a rebuild on its
    // own.
    KernelNestingCounter++;
    GObjRecompute(inner, nullptr, 0);
    KernelNestingCounter--;
    // The depth already says 5, but the copies still number 3. Inside a nested rebuild the number
    // of copies made follows the buffer as last counted and not the depth field.
    EXPECT_EQ(It(inner)->imageCount, 3);
    GObjRecompute(inner, nullptr, 0);  // alone: recounted
    EXPECT_EQ(It(inner)->imageCount, 5);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterRebuild, AnOrbitOfDepthThirtyFillsItsTableToLevelEighteenThenTheLastLevel) {
    IterScene scene;
    TabulatedOrbit f;
    GObj* it = f.Make(30);
    ASSERT_NE(it, nullptr);
    GObj* table = TableOf(it);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(ArenaCountOf(table->parents), 2);
    EXPECT_EQ(GObjListAt(table->parents, 0), it);
    EXPECT_EQ(GObjListAt(table->parents, 1), f.d);
    // Row 1 is the heading, rows 2 to 20 hold levels 0 to 18, row 21 marks the gap and row 22
    // holds the last level. As rows is one past the last row, that makes 23.
    ASSERT_EQ(reinterpret_cast<TableObject*>(table)->rows, 23);
    EXPECT_EQ(Cell(table, 1, 1), "n");
    for (int level = 0; level <= 18; level++)
        EXPECT_EQ(Cell(table, level + 2, 1), std::to_string(level)) << level;
    // This row stands for levels 19 to 29, which are left out, and carries the same mark in both
    // columns.
    EXPECT_EQ(Cell(table, 21, 1), "\xE2\x80\xA6");
    EXPECT_EQ(Cell(table, 21, 2), "\xE2\x80\xA6");
    EXPECT_EQ(Cell(table, 22, 1), "30");
    // Level 0 holds the starting value, the one the rebuild leaves; the orbit returns every four
    // levels, so level 30 repeats level 2 and the levels between differ.
    MfsNode* now = TableValueMarkup(f.d);
    EXPECT_EQ(Cell(table, 2, 2), calctest::CaptionPlainText(now));
    // The markup tree was made for the caller, who has to free it. The cells of the table keep
    // their own trees and are not touched by this.
    MfsFreeTree(now);
    EXPECT_EQ(Cell(table, 6, 2), Cell(table, 2, 2));
    EXPECT_EQ(Cell(table, 22, 2), Cell(table, 4, 2));
    EXPECT_NE(Cell(table, 3, 2), Cell(table, 2, 2));
    EXPECT_NE(Cell(table, 4, 2), Cell(table, 3, 2));
    EXPECT_EQ(SketchCheckInvariants(), "");

    // A lower depth takes the rows away: depth 3 holds levels 0-3 in rows 2-5.
    const std::string level3 = Cell(table, 5, 2);
    IterSetProperty(3, 0, it);
    ASSERT_EQ(reinterpret_cast<TableObject*>(table)->rows, 6);
    for (int level = 0; level <= 3; level++)
        EXPECT_EQ(Cell(table, level + 2, 1), std::to_string(level)) << level;
    EXPECT_EQ(Cell(table, 5, 2), level3);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterRebuild, ATreeFillsOneEntryPerCopyWithItsLevel) {
    IterScene scene;
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, FreePoint(0, 0));
    GObj* a2 = Rotate(a, FreePoint(50, 50), 45);
    // The result is not kept, because the iteration has to find the distance by itself among the
    // dependents of a and take it up as a column of the table.
    Build(kDistance, {a, FreePoint(100, 100)});
    GObj* mapping[3] = {a, a1, a2};
    GObj* it = IterSeedImage(2, 1, mapping, nullptr, 2, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(it, nullptr);
    GObjUpdateFrom(it);
    GObj* table = TableOf(it);
    ASSERT_NE(table, nullptr);
    // Six copies in pre-order (levels 1 2 2 1 2 2) after the starting entry.
    ASSERT_EQ(reinterpret_cast<TableObject*>(table)->rows, 2 + 7);
    // Entries follow the copies, not the levels, so levels repeat: after the first map's node and
    // its two children the second map's node starts again at level 1.
    const char* levels[] = {"0", "1", "2", "2", "1", "2", "2"};
    for (int k = 0; k < 7; k++) EXPECT_EQ(Cell(table, k + 2, 1), levels[k]) << k;
}

TEST(IterRebuild, ANestedIterationDoesNotRefillItsTableInside) {
    IterScene scene;
    TabulatedOrbit f;
    GObj* inner = f.Make(3);
    ASSERT_NE(inner, nullptr);
    GObj* table = TableOf(inner);
    ASSERT_NE(table, nullptr);
    // An outer iteration moving the centre: the inner iteration and its table depend on it.
    GObj* o1 = Rotate(f.o, FreePoint(50, 50));
    GObj* outer = Iterate({f.o, o1}, 1, 2);
    ASSERT_NE(outer, nullptr);
    // Read after the outer iteration has been made and computed, so that from here on only the
    // explicit recomputes below could change a cell. The eight nodes are four levels, 0 to 3,
    // times two columns.
    const std::vector<const MfsNode*> cells = EntryNodes(table);
    ASSERT_EQ(cells.size(), 4u * 2u);
    // Rebuilding the outer iteration moves the centre to other places and recomputes the inner
    // one at each: its table keeps the very cells of its own last rebuild.
    GObjRecompute(outer, nullptr, 0);
    EXPECT_EQ(EntryNodes(table), cells);
    // Inside a temporary move the inner one neither reserves nor refills either.
    KernelNestingCounter++;
    GObjRecompute(inner, nullptr, 0);
    KernelNestingCounter--;
    EXPECT_EQ(EntryNodes(table), cells);
    // Alone it refills: every cell is new.
    GObjRecompute(inner, nullptr, 0);
    const std::vector<const MfsNode*> refilled = EntryNodes(table);
    ASSERT_EQ(refilled.size(), cells.size());
    // Nodes are compared by address. An allocator may hand out a freed address again, so this
    // holds only while the new node of a cell is made before its old one is freed.
    for (size_t k = 0; k < cells.size(); k++) EXPECT_NE(refilled[k], cells[k]) << k;
    EXPECT_EQ(Cell(table, 5, 1), "3");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- Iterated images ---

TEST(IterImages, AnOrbitDrawsEveryLevelOrTheLastOnly) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o, 30);
    GObj* it = Iterate({a, a1}, 1, 5);
    GObj* img = ImageOfSource(it, a1);
    ASSERT_NE(img, nullptr);
    const auto all = Walk(img);
    ASSERT_EQ(all.size(), 5u);
    IterSetProperty(1, 1, it);
    const auto last = Walk(img);
    ASSERT_EQ(last.size(), 1u);
    // The fifth copy keeps its place in the buffer while the visit index starts again at 0.
    // Showing the last level only changes which copies are walked, not how they are stored.
    EXPECT_EQ(last[0].buffer, 4);
    EXPECT_EQ(last[0].index, 0);
    EXPECT_EQ(last[0].p.x, all[4].p.x);
}

TEST(IterImages, TheLastLevelOfATreeIsItsLeavesInOrder) {
    IterScene scene;
    GObj* a = FreePoint(10, 20);
    GObj* m1 = Rotate(a, FreePoint(0, 0));
    GObj* m2 = Rotate(a, FreePoint(100, 0));
    GObj* it = Iterate({a, m1, m2}, 2, 3);
    ASSERT_NE(it, nullptr);
    GObj* img = ImageOfSource(it, m1);
    EXPECT_EQ(Walk(img).size(), 14u);
    IterSetProperty(1, 1, it);
    const auto leaves = Walk(img);
    // With two maps and depth 3 a first-level node and its subtree take 1 + 2 + 4 = 7 places. In
    // the first of them 0 is level 1, 1 and 4 are level 2, and 2, 3, 5 and 6 are leaves; the
    // second repeats the pattern 7 places on.
    EXPECT_EQ(BufferIndices(leaves), (std::vector<int>{2, 3, 5, 6, 9, 10, 12, 13}));
    for (size_t k = 0; k < leaves.size(); k++) EXPECT_EQ(leaves[k].index, int(k));
    // Three maps of depth 1: every copy is a leaf.
    GObj* b = FreePoint(30, 40);
    GObj* n1 = Rotate(b, FreePoint(0, 0));
    GObj* n2 = Rotate(b, FreePoint(10, 0));
    GObj* n3 = Rotate(b, FreePoint(20, 0));
    GObj* flat = Iterate({b, n1, n2, n3}, 3, 1);
    ASSERT_NE(flat, nullptr);
    IterSetProperty(1, 1, flat);
    EXPECT_EQ(BufferIndices(Walk(ImageOfSource(flat, n1))), (std::vector<int>{0, 1, 2}));
}

TEST(IterImages, DepthZeroIsUndefinedAndPendingImagesAreNotHit) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 2);
    GObj* img = ImageOfSource(it, a1);
    ASSERT_NE(img, nullptr);
    const auto copies = Walk(img);
    ASSERT_EQ(copies.size(), 2u);
    // Hit tests take whole 16-bit coordinates, so the copy's place is rounded, which moves it by
    // half a unit at most on each axis and keeps it within reach of the point.
    const Point16 at = {int16_t(std::lround(copies[0].p.x)), int16_t(std::lround(copies[0].p.y))};
    const Point16 away = {300, 300};
    EXPECT_EQ(IterImageHitTest(at, img), 1);
    EXPECT_EQ(IterImageHitTest(away, img), 0);
    // Right after a rebuild, before the image's compute, nothing is hit.
    GObjRecompute(it, nullptr, 0);
    EXPECT_EQ(IterImageHitTest(at, img), 0);
    // GObjRecompute deals with the one object it is given, so after the iteration the image needs
    // a call of its own. GObjUpdateFrom on the iteration does both, which is why the other tests
    // use it.
    GObjRecompute(img, nullptr, 0);
    EXPECT_EQ(IterImageHitTest(at, img), 1);
    // Depth 0 can be reached by setting the property directly, while stepping the selection stops
    // at 1. An image without copies is undefined, walks nothing and is never hit.
    IterSetProperty(0, 0, it);
    EXPECT_EQ(It(it)->depth, 0);
    EXPECT_FALSE(img->defined);
    EXPECT_TRUE(Walk(img).empty());
    EXPECT_EQ(IterImageHitTest(at, img), 0);
}

TEST(IterImages, SegmentsAndCirclesAreCopiedThroughTheirRows) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* circle = Build(kRowCircle, {a1, a});
    GObj* it = Iterate({a, a1}, 1, 3);
    ASSERT_NE(it, nullptr);
    GObj* segImg = ImageOfSource(it, seg);
    GObj* circleImg = ImageOfSource(it, circle);
    ASSERT_TRUE(segImg && circleImg);
    EXPECT_EQ(Img(segImg)->viewClass, kViewStraights);
    EXPECT_EQ(Img(circleImg)->viewClass, kViewCircles);
    EXPECT_EQ(Img(segImg)->copiesMade, 3);
    // The second copy of the segment runs from a1 turned once to a1 turned twice.
    const Turn turn = TurnOf(o, a, a1);
    // The segment runs from a to a1, so its copy at level k runs from a turned k times to a turned
    // k + 1 times. For k = 2 these are a1 turned once and a1 turned twice.
    const GeomPoint p1 = turn(Pos(a1)), p2 = turn(p1);
    // One copySize into the buffer lies the second copy. The step must be copySize and not the
    // size of the record, since a slot may be longer than the record it holds. The four numbers in
    // p are the x and y of one end and then of the other.
    const auto* rec = reinterpret_cast<const ViewStraightRecord*>(
        static_cast<char*>(Img(segImg)->copies) + Img(segImg)->copySize);
    EXPECT_NEAR(rec->p[0], p1.x, 1e-9);
    EXPECT_NEAR(rec->p[1], p1.y, 1e-9);
    EXPECT_NEAR(rec->p[2], p2.x, 1e-9);
    EXPECT_NEAR(rec->p[3], p2.y, 1e-9);
    const GeomPoint mid = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    EXPECT_EQ(IterImageHitTest({int16_t(std::lround(mid.x)), int16_t(std::lround(mid.y))}, segImg),
              1);
    // The circles have a radius of about 141.4. The tested midpoint is about 70.7 from the centres
    // of the first two copies and 158.1 from that of the third, so it lies inside two circles and
    // on no rim: being inside is not a hit.
    EXPECT_EQ(
        IterImageHitTest({int16_t(std::lround(mid.x)), int16_t(std::lround(mid.y))}, circleImg), 0);
    // A circle copy is hit on its rim.
    const GeomPoint rim = {p2.x + (p1.x - p2.x), p2.y + (p1.y - p2.y)};
    // The second circle copy has its centre at p2 and passes through p1, so the rim point worked
    // out here is p1 itself.
    EXPECT_EQ(
        IterImageHitTest({int16_t(std::lround(rim.x)), int16_t(std::lround(rim.y))}, circleImg), 1);
}

TEST(IterImages, ColourWordsKeepTheCopiesAligned) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* it = Iterate({a, a1}, 1, 5);
    GObj* img = ImageOfSource(it, seg);
    ASSERT_NE(img, nullptr);
    // Only the point and straight rows are measured. The circle row has no source in this sketch
    // and is passed over by the continue.
    for (int row : {kViewPoints, kViewStraights, kViewCircles}) {
        GObj* source = row == kViewPoints ? a1 : row == kViewStraights ? seg : nullptr;
        if (!source) continue;
        const int plain = IterImageCopySize(row, source, 0);
        const int coloured = IterImageCopySize(row, source, 1);
        // Copies lie back to back and their records hold doubles, so every slot must be a multiple
        // of 8 long or the second copy would already be misaligned. The colour word needs 4 bytes
        // more: a plain size of 32, for example, would grow to 36 and be rounded up to 40.
        EXPECT_EQ(coloured % 8, 0);
        EXPECT_GE(coloured, plain + 4);
    }
    Img(img)->colourCopies = 1;  // by hand: the source is not coloured by a parameter
    seg->colour = 0x00123456;
    // The flag changes the length of a slot, so the buffer has to be resized for the same number
    // of copies before anything is written with the new step. The rebuild comes after that.
    ASSERT_TRUE(IterImageResize(img, It(it)->imageCount));
    EXPECT_EQ(Img(img)->copySize % 8, 0);
    GObjUpdateFrom(it);
    ASSERT_EQ(Img(img)->copiesMade, 5);
    ViewClassRecord* view = Img(img)->view;
    ASSERT_NE(view, nullptr);
    for (int k = 0; k < 5; k++) {
        const char* rec = static_cast<char*>(Img(img)->copies) + size_t(k) * Img(img)->copySize;
        double first = 0;
        std::memcpy(&first, rec, sizeof first);
        EXPECT_TRUE(std::isfinite(reinterpret_cast<const ViewStraightRecord*>(rec)->p[0]));
        uint32_t colour = 0;
        // The colour stands directly behind the record, not at the end of the slot, where the
        // rounding to 8 may leave unused bytes. It is copied out with memcpy, as the slot is only
        // raw bytes at that place.
        std::memcpy(&colour, rec + sizeof(ViewStraightRecord), sizeof colour);
        EXPECT_EQ(colour, 0x00123456u);
    }
}

TEST(IterImages, MaskOpacityAndSaveHookComeFromTheSource) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* it = Iterate({a, a1}, 1, 2);
    GObj* segImg = ImageOfSource(it, seg);
    GObj* pointImg = ImageOfSource(it, a1);
    ASSERT_TRUE(segImg && pointImg);
    const ObjClassRow& straight = ObjClassTable[seg->objClass];
    EXPECT_EQ(IterImagePropertyMask(segImg), straight.propertyMask(seg));
    // A class row may leave this function out, so the pointer is tested before it is called.
    if (straight.defaultOpacity) {
        EXPECT_EQ(IterImageOpacity(segImg), straight.defaultOpacity(seg));
    }
    // A point's image answers with the mask of its source less the width and edges bits, while the
    // segment's image above passes its source's mask on unchanged.
    EXPECT_EQ(IterImagePropertyMask(pointImg), ObjClassTable[kClassPoint].propertyMask(a1) &
                                                   ~uint32_t(kObjPropWidth | kObjPropEdges));
    EXPECT_EQ(IterImageColourCategory(segImg), 9);
    // Points and segments may be written in every form.
    for (int kind : {1, 4, 5}) {
        DocFormatDescriptor desc{};
        desc.fileKind = kind;
        EXPECT_EQ(IterImageSaveHook(segImg, 0, &desc, 0, nullptr), 0);
    }
}

TEST(IterImages, ATextSourcesImageIsRefusedByTheFormsWithoutTexts) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    // A dynamic text stays where it is typed: it is not copied. A text merged with a moving point
    // moves with it and is.
    GObj* dynamic = Build(kRowDynamicText, {a, a1});
    ASSERT_EQ(dynamic->objClass, kClassText);
    GObj* text = CaptionNewFromPair(dynamic, a1);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->constraint, kRowMergedText);
    // The temporary vector lives until the end of this full statement. The pointer from data() is
    // therefore good during the call and must not be kept after it.
    GObj* it = IterSeedImage(1, 1, std::vector<GObj*>{a, a1}.data(), nullptr, 2, 0, 0, 1, 0, 0,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(it, nullptr);
    GObjUpdateFrom(it);
    EXPECT_EQ(ImageOfSource(it, dynamic), nullptr);
    EXPECT_EQ(TableOf(it), nullptr) << "a dynamic text is no table source";
    GObj* img = ImageOfSource(it, text);
    ASSERT_NE(img, nullptr);
    // The text row writes only in the forms above 4; the point's image in every form.
    GObj* pointImg = ImageOfSource(it, a1);
    for (int kind : {1, 2, 3, 4, 5, 6}) {
        DocFormatDescriptor desc{};
        desc.fileKind = kind;
        EXPECT_EQ(IterImageSaveHook(img, 0, &desc, 0, nullptr), kind > 4 ? 0 : kPickleCannotStore)
            << kind;
        EXPECT_EQ(IterImageSaveHook(pointImg, 0, &desc, 0, nullptr), 0) << kind;
        EXPECT_EQ(IterImageSaveHook(img, 1, &desc, 0, nullptr), 0) << "only the first phase asks";
    }
}

// --- The stored record ---

TEST(IterRecord, TheRecordRoundTripsByteForByte) {
    IterScene scene;
    // All numbers are little-endian: the flags and counts are 16 bits wide at offsets 2, 4, 6 and
    // 8, the seed is 32 bits at 12 and the depth 32 bits at 16. The seed bytes 78 56 34 12 read as
    // 0x12345678.
    const uint8_t fixture[kIterRecordSize] = {
        0x00, 0x00, 0x01, 0x00,  // 0; randomPoints
        0x00, 0x00, 0x02, 0x00,  // finalOnly; 2 pre-images
        0x03, 0x00, 0x00, 0x00,  // 3 maps; 0
        0x78, 0x56, 0x34, 0x12,  // seed
        0x04, 0x00, 0x00, 0x00,  // depth 4
        0x00, 0x00, 0x00, 0x00,
    };
    GObj* obj = gobjtest::Make(kRowIteration, {});
    ASSERT_NE(obj, nullptr);
    PickleContext read{};
    read.pass = kPicklePassTransfer;
    read.source.kind = kPickleSideRecord;
    read.source.size = kIterRecordSize;
    // The cursor is not const because the same context also serves for writing. A transfer out of
    // a record must only read, as writing through this pointer to a const array would be
    // undefined. The exchange further down writes into its record and works on a copy for that
    // reason.
    read.source.cursor = const_cast<uint8_t*>(fixture);
    read.destination.kind = kPickleSideObject;
    read.destination.obj = obj;
    EXPECT_EQ(IterStreamRecord(&read), 0);
    EXPECT_EQ(It(obj)->randomPoints, 1);
    EXPECT_EQ(It(obj)->finalOnly, 0);
    EXPECT_EQ(It(obj)->preImageCount, 2);
    EXPECT_EQ(It(obj)->mapCount, 3);
    EXPECT_EQ(It(obj)->seed, 0x12345678u);
    EXPECT_EQ(It(obj)->depth, 4);
    // The number of copies is not in the record. It is worked out from 3 maps and depth 4 as the
    // record is read, giving 120.
    EXPECT_EQ(It(obj)->imageCount, 3 + 9 + 27 + 81);

    uint8_t out[kIterRecordSize];
    // Filled with a value the record does not contain, so that a byte the writer skips, even one
    // that should be zero, fails the comparison with the fixture.
    std::memset(out, 0xEE, sizeof out);
    PickleContext measure{};
    measure.pass = kPicklePassMeasure;
    measure.source.kind = kPickleSideObject;
    measure.source.obj = obj;
    measure.destination.kind = kPickleSideRecord;
    // The measuring pass has no cursor and writes no data; all it yields is the size. Starting
    // from -1 shows that the size was really set.
    measure.destination.size = -1;
    EXPECT_EQ(IterStreamRecord(&measure), 0);
    EXPECT_EQ(measure.destination.size, kIterRecordSize);
    PickleContext write = measure;
    write.pass = kPicklePassTransfer;
    write.destination.size = kIterRecordSize;
    write.destination.cursor = out;
    EXPECT_EQ(IterStreamRecord(&write), 0);
    EXPECT_EQ(std::memcmp(out, fixture, sizeof out), 0);

    // Exchange (undo): the object takes the record's fields and the record the object's.
    GObj* other = gobjtest::Make(kRowIteration, {});
    It(other)->depth = 2;
    It(other)->mapCount = 1;
    It(other)->preImageCount = 1;
    uint8_t swapped[kIterRecordSize];
    std::memcpy(swapped, fixture, sizeof swapped);
    PickleContext exchange{};
    exchange.pass = kPicklePassExchange;
    exchange.source.kind = kPickleSideRecord;
    exchange.source.size = kIterRecordSize;
    exchange.source.cursor = swapped;
    exchange.destination.kind = kPickleSideObject;
    exchange.destination.obj = other;
    EXPECT_EQ(IterStreamRecord(&exchange), 0);
    EXPECT_EQ(It(other)->depth, 4);
    EXPECT_EQ(It(other)->seed, 0x12345678u);
    EXPECT_EQ(LoadLe(swapped + 16, 4), 2u);
    EXPECT_EQ(LoadLe(swapped + 8, 2), 1u);
}

TEST(IterRecord, DepthOffsetsSizesAndHostileDepths) {
    IterScene scene;
    KernelPrefs.maxIterationSamples = 1000;
    IterObject it{};
    // Four bytes longer than a record, so the same array also serves for the record that is too
    // long. Everything not set below is zero.
    uint8_t bytes[28] = {};
    bytes[8] = 1;  // one map
    bytes[0] = 9;  // an older writer's depth at offset 0
    EXPECT_EQ(IterRecordDecode(bytes, kIterRecordSize, &it), 0);
    EXPECT_EQ(it.depth, 9);
    bytes[16] = 6;  // offset 16 wins when not 0
    EXPECT_EQ(IterRecordDecode(bytes, kIterRecordSize, &it), 0);
    EXPECT_EQ(it.depth, 6);
    // The two wrong sizes are treated differently: one byte too few and the record is refused,
    // while extra bytes only change the returned code and the leading 24 are still used.
    EXPECT_EQ(IterRecordDecode(bytes, 23, &it), kPickleBadRecord);
    EXPECT_EQ(IterRecordDecode(bytes, 28, &it), kPickleLong);
    // 2^32 - 1 is clamped before anything is sized by it.
    std::memset(bytes + 16, 0xFF, 4);
    // Read as a signed number the four bytes would be -1, and the limit would turn that into 0.
    // The result of 1000 shows that they are taken as a huge unsigned depth and then cut to the
    // preference.
    EXPECT_EQ(IterRecordDecode(bytes, kIterRecordSize, &it), 0);
    EXPECT_EQ(it.depth, 1000);
    EXPECT_EQ(it.imageCount, 1000);
    bytes[8] = 2;
    EXPECT_EQ(IterRecordDecode(bytes, kIterRecordSize, &it), 0);
    EXPECT_EQ(it.depth, 8);
    // 2 + 4 + ... + 256 = 510 fits under 1000, and a ninth level would bring it to 1022.
    EXPECT_EQ(it.imageCount, 510);
    // Through the class method: a short record is refused, a long one read with a warning.
    GObj* obj = gobjtest::Make(kRowIteration, {});
    PickleContext ctx{};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.cursor = bytes;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = obj;
    ctx.source.size = 23;
    EXPECT_EQ(IterStreamRecord(&ctx), kPickleBadRecord);
    // The same context is used again with only the size changed. The refused record must not have
    // moved the cursor, or this read would start at the wrong byte.
    ctx.source.size = 28;
    EXPECT_EQ(IterStreamRecord(&ctx), kPickleLong);
    EXPECT_EQ(It(obj)->depth, 8);
}

// --- Creation ---

TEST(IterCreate, TheParentListChildrenPruningAndOneUndoRecord) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* hiddenMid = Build(kRowMidpoint, {seg});
    GObjSetHidden(hiddenMid, 1, 0);
    GObj* mapping[2] = {a, a1};
    // Starting at -1 makes an output that was never written stand out from a true count of 0.
    int points = -1, others = -1, values = -1;
    GObj* preview =
        IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 1, &points, &others, &values);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(values, 0);
    // Preview: nothing pruned; the hidden midpoint gets no image.
    EXPECT_EQ(ArenaCountOf(preview->parents), 2 + 3);
    // The five parents are the mapping, a and a1, followed by the dependents a1, seg and the
    // hidden midpoint. The first two dependents have images; the midpoint is listed but is not
    // counted in others and gets none.
    EXPECT_EQ(ImagesOf(preview).size(), 2u);
    for (GObj* img : ImagesOf(preview)) EXPECT_EQ(img->preview, 1);
    EXPECT_EQ(ImageOfSource(preview, hiddenMid), nullptr);
    IterDestroyWithImages(preview);
    EXPECT_EQ(SketchCheckInvariants(), "");

    UndoRecord* top = CurrentSketch->undoTop;
    // The second flag after the depth is 1, which leaves out the image of the point a1 and keeps
    // the segment's.
    GObj* it = IterSeedImage(1, 1, mapping, nullptr, 3, 0, 1, 0, 0, 0, &points, &others, &values);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->constraint, kRowIteration);
    // Omitted point images; the hidden midpoint is needed by no image and leaves the list. The
    // map's image is a dependent too.
    EXPECT_EQ(ImagesOf(it).size(), 1u);
    EXPECT_NE(ImageOfSource(it, seg), nullptr);
    ASSERT_EQ(ArenaCountOf(it->parents), 4);
    EXPECT_EQ(GObjListAt(it->parents, 0), a);
    EXPECT_EQ(GObjListAt(it->parents, 1), a1);
    EXPECT_EQ(GObjListAt(it->parents, 2), a1);
    EXPECT_EQ(GObjListAt(it->parents, 3), seg);
    // Leaving the parent list has to work in both directions: a midpoint that kept the iteration
    // among its children would pass a change on to an object which no longer refers to it.
    for (int i = 0; i < ArenaCountOf(hiddenMid->children); i++)
        EXPECT_NE(GObjListAt(hiddenMid->children, i), it);
    EXPECT_NE(CurrentSketch->undoTop, top);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterCreate, DestroyingAPreviewInvalidatesEveryCopyOfItsImages) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* mapping[2] = {a, a1};
    GObj* preview =
        IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(preview, nullptr);
    GObjUpdateFrom(preview);
    // The copies of A' (turned by 180, 270 and 360 degrees) and of the segment.
    std::vector<GeomPoint> copies;
    for (const Visit& v : Walk(ImageOfSource(preview, a1))) copies.push_back(v.p);
    ASSERT_EQ(copies.size(), 3u);
    // The bounds are copied, and the places of the copies collected, before the preview goes,
    // since the images and their buffers cannot be read afterwards.
    const Rect16 segments = ImageOfSource(preview, seg)->bounds;
    ASSERT_FALSE(Rect16IsEmpty(&segments));
    // Emptied first so that whatever the rectangle covers below was added by destroying the
    // preview and not by computing it.
    Rect16SetEmpty(&CurrentSketch->updateRect);
    IterDestroyWithImages(preview);
    for (const GeomPoint& p : copies) {
        const Point16 at = {NumScreenRound(p.x), NumScreenRound(p.y)};
        EXPECT_TRUE(Rect16ContainsPoint(&CurrentSketch->updateRect, at)) << p.x << ", " << p.y;
    }
    EXPECT_TRUE(Rect16Contains(&CurrentSketch->updateRect, &segments));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterCreate, ADepthParameterMakesConstructionSeventeen) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* param = calctest::MakeParameter(4.7);
    // The depth of 99 has no effect once a parameter is given. 4.7 is truncated and the iteration
    // gets depth 4.
    GObj* it = Iterate({a, a1}, 1, 99, param);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->constraint, kRowIterationToDepth);
    // The parameter comes before the mapping, so with this construction the pre-images start at
    // parent 1 instead of 0.
    EXPECT_EQ(GObjListAt(it->parents, 0), param);
    EXPECT_EQ(It(it)->depth, 4);
    EXPECT_EQ(Walk(ImageOfSource(it, a1)).size(), 4u);
    EXPECT_EQ(IterParentGenus(it, 0, param), 28);
    EXPECT_EQ(IterParentGenus(it, 1, a), 4);
    EXPECT_EQ(IterParentGenus(it, 3, nullptr), 1);
}

TEST(IterCreate, OutOfMemoryAtEveryStepLeavesNothingBehind) {
    for (int tabulate : {0, 1}) {
        SCOPED_TRACE(tabulate ? "with a table" : "without a table");
        IterScene scene;
        GObj* o = FreePoint(0, 0);
        GObj* a = FreePoint(100, 0);
        GObj* a1 = Rotate(a, o);
        Build(kRowSegment, {a, a1});
        Build(kDistance, {a, o});
        GObj* mapping[2] = {a, a1};
        const SketchSnapshot before = TakeSketchSnapshot();
        FailingAllocator fake;
        // The guard lives only as long as the lambda, so the failing allocator is in force for the
        // one creation. Snapshots, checks and messages outside run on the usual one.
        auto attempt = [&](long k) {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            GObj* it = IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, tabulate, 0, 0, nullptr,
                                     nullptr, nullptr);
            fake.SucceedAlways();
            return it;
        };
        bool made = false;
        // Each round lets k requests through and fails the rest, so each step of the creation is
        // in turn the first to fail. The loop stops at the first success. 200 only bounds it, and
        // the check after the loop fails if the creation ever needs more requests than that.
        for (long k = 0; k < 200 && !made; k++) {
            if (GObj* it = attempt(k)) {
                made = true;
                EXPECT_EQ(TableOf(it) != nullptr, tabulate == 1) << k;
                EXPECT_EQ(SketchCheckInvariants(), "") << k;
                break;
            }
            // Children lists keep the room they grew by; a leak would grow with a second attempt.
            SketchSnapshot after = TakeSketchSnapshot();
            const uint32_t words = after.arenaWords;
            after.arenaWords = before.arenaWords;
            EXPECT_EQ(after, before) << "failing from request " << k;
            // The second failure at the same step must not use more arena. Room that a list gained
            // in the first attempt is there to be used again, whereas lost memory would be added
            // anew each time.
            EXPECT_EQ(attempt(k), nullptr);
            EXPECT_EQ(TakeSketchSnapshot().arenaWords, words) << k;
        }
        EXPECT_TRUE(made);
    }
}

TEST(IterCreate, TabulatedValuesGetOneTableThatUndoTakesAwayWithTheIteration) {
    IterScene scene;
    TabulatedOrbit f;
    // This distance depends on a just as f.d does, but it is hidden. It is therefore missing from
    // the count of values, which is 1 and not 2, and from the table's parents.
    GObj* hidden = Build(kDistance, {f.a, f.o});
    GObjSetHidden(hidden, 1, 0);
    GObj* mapping[2] = {f.a, f.a1};
    int values = -1;
    // Without tabulate the values are reported and get no table.
    GObj* plain =
        IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 1, nullptr, nullptr, &values);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(values, 1);
    EXPECT_EQ(TableOf(plain), nullptr);
    IterDestroyWithImages(plain);
    // A preview's table is marked preview and holds the shown value only.
    GObj* preview = f.Make(3, 1, &values);
    ASSERT_NE(preview, nullptr);
    GObj* table = TableOf(preview);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->preview, 1);
    // The two parents are the iteration and the one shown value.
    ASSERT_EQ(ArenaCountOf(table->parents), 2);
    EXPECT_EQ(GObjListAt(table->parents, 1), f.d);
    IterDestroyWithImages(preview);
    for (int i = 0; i < ArenaCountOf(f.d->children); i++)
        EXPECT_NE(GObjListAt(f.d->children, i)->objClass, kClassTable) << "the table went too";
    EXPECT_EQ(SketchCheckInvariants(), "");

    // The final one keeps the value among its dependents and records the table with its images.
    GObj* it = f.Make(3);
    ASSERT_NE(it, nullptr);
    table = TableOf(it);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->preview, 0);
    bool kept = false;
    for (int i = 0; i < ArenaCountOf(it->parents); i++) kept |= GObjListAt(it->parents, i) == f.d;
    EXPECT_TRUE(kept);
    EXPECT_EQ(Cell(table, 5, 1), "3");
    // The argument gives the direction: 1 undoes and 0 redoes. One step must take the table, the
    // images and the iteration away together, since they are recorded as one creation.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_FALSE(GObjIsListed(table));
    EXPECT_FALSE(GObjIsListed(it));
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_TRUE(GObjIsListed(table));
    // Redo lists the same table object again at its old address and does not build another, so
    // pointers taken before the undo can still be compared.
    EXPECT_EQ(TableOf(it), table);
    GObjUpdateFrom(it);
    EXPECT_EQ(Cell(table, 5, 1), "3");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterCreate, UndoTakesTheIterationAndItsImagesAwayAndRedoPutsThemBack) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* mapping[2] = {a, a1};
    GObj* it = IterSeedImage(1, 1, mapping, nullptr, 3, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(it, nullptr);
    GObjUpdateFrom(it);
    const std::vector<GObj*> images = ImagesOf(it);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_EQ(UndoStep(1), 0);  // images detached before the iteration they hang on
    EXPECT_FALSE(GObjIsListed(it));
    for (GObj* img : images) EXPECT_FALSE(GObjIsListed(img));
    EXPECT_TRUE(GObjIsListed(seg));
    EXPECT_EQ(SketchCheckInvariants(), "");
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_TRUE(GObjIsListed(it));
    for (GObj* img : images) EXPECT_TRUE(GObjIsListed(img));
    // The same pointers in the same child-list order. Making new images, or hanging the old ones
    // on in another order, would fail here.
    EXPECT_EQ(ImagesOf(it), images);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(IterCreate, APreImageDependingOnAnotherIsAConflict) {
    IterScene scene;
    GObj* a = FreePoint(0, 0);
    GObj* circle = Build(kRowCircle, {FreePoint(50, 0), a});
    GObj* on = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    // The pre-images are handed over as a list linked through chainNext: a, then on. Since on lies
    // on a circle through a, moving a would move it too, and it cannot be placed freely as a
    // pre-image must be.
    a->chainNext = on;
    on->chainNext = nullptr;
    GObj* conflict = nullptr;
    EXPECT_EQ(IterDependentsOf(a, &conflict), nullptr);
    EXPECT_EQ(conflict, on);
    a->chainNext = nullptr;
    // With the chain cut, a is the only pre-image and on is an ordinary dependent. The call has to
    // clear conflict itself, as it still holds on from the first call. The result is linked
    // through chainNext as well, the circle before the point that needs it.
    GObj* deps = IterDependentsOf(a, &conflict);
    EXPECT_EQ(conflict, nullptr);
    ASSERT_EQ(deps, circle);
    EXPECT_EQ(deps->chainNext, on);
}

// --- Properties ---

TEST(IterProperties, StepsAndBatchesThroughTheSelection) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    GObj* it = Iterate({a, a1}, 1, 1);
    ASSERT_NE(it, nullptr);
    GObj* pImg = ImageOfSource(it, a1);
    GObj* sImg = ImageOfSource(it, seg);
    SelAddObject(pImg);
    SelAddObject(sImg);
    int count = 0;
    EXPECT_EQ(IterationsOfSelection(&count), it);
    EXPECT_EQ(count, 1);  // each iteration once
    // The argument here is 1 for raising and 0 for lowering. CmdIterationDepth below counts the
    // other way, with 0 for deeper and 1 for shallower, so the two must not be mixed up.
    EXPECT_TRUE(IterSelectionHasIteration(1));
    EXPECT_FALSE(IterSelectionHasIteration(0));  // depth 1
    EXPECT_FALSE(IterStepSelected(0, -1));       // depth 1 never goes to 0
    EXPECT_EQ(It(it)->depth, 1);
    EXPECT_TRUE(IterStepSelected(0, 1));
    EXPECT_EQ(It(it)->depth, 2);
    EXPECT_EQ(Walk(pImg).size(), 2u);
    CmdIterationDepth(0);  // command 72: deeper
    EXPECT_EQ(It(it)->depth, 3);
    CmdIterationDepth(1);
    EXPECT_EQ(It(it)->depth, 2);
    // Re-randomising switches random points on first, then draws new seeds.
    EXPECT_TRUE(IterStepSelected(2, 0));
    // The first call on an iteration with fixed points only turns the property on, so the seed is
    // read after it and compared across the second call.
    EXPECT_EQ(It(it)->randomPoints, 1);
    const uint32_t seed = It(it)->seed;
    EXPECT_TRUE(IterStepSelected(2, 0));
    EXPECT_NE(It(it)->seed, seed);
    // A batch applies once at its end.
    IterSetProperty(0, 4, it);
    // Between properties 4 and 5 a change is stored but nothing is rebuilt. The depth of 5 and the
    // last-level setting therefore wait for a single rebuild at the end.
    IterSetProperty(5, 0, it);
    const uint32_t computed = pImg->recomputeCount;
    IterSetProperty(1, 1, it);
    // The batch notes that a rebuild is owed. Property 5 carries it out and closes the batch, and
    // only then does the image have its 5 copies, of which the walk shows the last.
    EXPECT_EQ(IterGlobals.batchRecompute, 1);
    EXPECT_EQ(pImg->recomputeCount, computed);  // not rebuilt yet
    IterSetProperty(0, 5, it);
    EXPECT_EQ(Img(pImg)->copiesMade, 5);
    EXPECT_EQ(Walk(pImg).size(), 1u);  // final level only
    EXPECT_EQ(IterGlobals.batch, 0);
}

// A depth stepped by "+" or "-" (or the menu's rows) is no undo record, but the document has
// changed: it is marked each time the depth changes and not when it cannot.
TEST(IterProperties, ASteppedDepthMarksTheDocumentChanged) {
    IterScene scene;
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    DocRecord* const previousDoc = CurrentDoc;
    // From here the current document is the test's own. It is put back before the document is
    // freed, so that CurrentDoc does not point at freed memory.
    CurrentDoc = doc;
    ServiceLog().Clear();
    DocServicesGuard docs(RecordingDocServices());
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 1);
    ASSERT_NE(it, nullptr);
    SelAddObject(ImageOfSource(it, a1));
    // Cleared again because creating the iteration and selecting its image may have logged calls
    // of their own. The counts below belong to the steps alone.
    ServiceLog().Clear();
    const UndoRecord* top = CurrentSketch->undoTop;
    EXPECT_FALSE(IterStepSelected(0, -1));  // depth 1 stays
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 0u);
    CmdIterationDepth(0);
    EXPECT_EQ(It(it)->depth, 2);
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 1u);
    EXPECT_TRUE(IterStepSelected(0, -1));
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 2u);
    EXPECT_EQ(CurrentSketch->undoTop, top);
    CurrentDoc = previousDoc;
    DocFree(doc);
}

TEST(IterProperties, ConstructionSeventeenIsNotStepped) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 0, calctest::MakeParameter(3));
    ASSERT_NE(it, nullptr);
    SelAddObject(ImageOfSource(it, a1));
    // An iteration that takes its depth from a parameter does not count as one that can be
    // stepped, although its depth of 3 lies well above 1.
    EXPECT_FALSE(IterSelectionHasIteration(1));
    EXPECT_FALSE(IterStepSelected(0, 1));
    EXPECT_EQ(It(it)->depth, 3);
}

TEST(IterProperties, RowsRaiseAnyIterationAndLowerOnlyOneDeeperThanOne) {
    IterScene scene;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* it = Iterate({a, a1}, 1, 1);
    GObj* b = FreePoint(0, 100);
    GObj* byParam = Iterate({b, Rotate(b, o)}, 1, 0, calctest::MakeParameter(3));
    ASSERT_TRUE(it && byParam);
    struct Case {
        const char* what;
        std::vector<GObj*> selected;
        int depth;
        int raise, lower;  // rows 133 and 134
    };
    const Case cases[] = {
        {"nothing selected", {}, 1, 0, 0},
        {"a point", {a}, 1, 0, 0},
        {"an image at depth 1", {ImageOfSource(it, a1)}, 1, 1, 0},
        {"an image at depth 2", {ImageOfSource(it, a1)}, 2, 1, 1},
        {"a point and an image", {a, ImageOfSource(it, a1)}, 2, 1, 1},
        {"an iteration by a parameter", {ImagesOf(byParam).at(0)}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SelClearSelection();
        // Written straight into the field: no rebuild is needed, as the menu rows look at the
        // selection and the depth and not at the copies. Setting it for each case also keeps the
        // cases independent of their order.
        It(it)->depth = c.depth;
        for (GObj* obj : c.selected) SelAddObject(obj);
        EXPECT_EQ(MenuPredicate(14, 133), c.raise) << c.what;
        EXPECT_EQ(MenuPredicate(14, 134), c.lower) << c.what;
    }
}
