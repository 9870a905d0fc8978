/*
 * Builds polygons over free points and calls the polygon class and its curve operations directly,
 * checking vertices, screen vertices, bounds, genus, state records and curve parameters against
 * worked values. Helpers build a polygon, view it as a PolygonObject, take a parameter block
 * apart, and pickle to or read from a byte buffer. Tests open with a ScopedSketch, and the objects
 * are made inside it. Some tests also change state outside the sketch (preferences, print scale,
 * reserves, the class table, the random seed), so the order of saving, changing and restoring
 * matters where a later check could leave the test early.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/objclass.h"
#include "geometry/polygonobj.h"
#include "geometry/xform.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/small_stack.h"

using namespace geomtest;

namespace {

constexpr int kRowPolygon = 8;
constexpr int kRowTranslateStored = 21;  // image by a stored vector, one parent
constexpr int kRowRotateStored = 33;     // image rotated about a centre by a stored angle

// An unchecked cast, valid for objects of the polygon class (class 4), images included. The
// reference shows the object's present state, so values needed after a change must be copied out
// first.
PolygonObject& Poly(GObj* obj) {
    return *reinterpret_cast<PolygonObject*>(obj);
}

// Makes one new free point per vertex, so equal coordinates still give different parents. Creation
// sets up the object and the recompute after it fills in the coordinates. The checks are EXPECT
// because a fatal gtest assertion cannot be used in a function that returns a value; a null result
// is therefore passed back to the caller.
GObj* PolygonOf(std::initializer_list<GeomPoint> pts) {
    std::vector<GObj*> parents;
    for (GeomPoint p : pts) parents.push_back(FreePoint(p.x, p.y));
    ArenaList list = 0;
    for (GObj* p : parents) EXPECT_EQ(GObjListAppend(&list, p), 1);
    uint16_t s = 0;
    GObj* obj = GObjCreate(kRowPolygon, 0, list, nullptr, 0, 1, 0, &s);
    EXPECT_NE(obj, nullptr);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

// Perimeter 40 with four equal edges, so each edge takes a quarter of the curve parameter: edge 0
// runs from t = 0 to 0.25, edge 1 to 0.5, and so on. The curve tests below rely on these numbers.
GObj* Square() {
    return PolygonOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
}

// An image translated by a stored vector (the values are not read until transforms compute).
GObj* Translated(GObj* from) {
    return gobjtest::Make(kRowTranslateStored, {from}, 0, gobjtest::Values({5, 5, 0, 7, 7, 0}));
}

// A block holds the position within one edge, from 0 at its start to 1 at its end, as a double in
// its first two items. It is not the parameter t of the whole perimeter.
double BlockFraction(const CurveParamBlock& b) {
    return CurveBlockDouble(&b, 0);
}

// The edge index sits in the low 16 bits of the third item; the mask drops the upper half, which
// these tests do not look at.
int BlockEdge(const CurveParamBlock& b) {
    return int(b.items[2] & 0xffff);
}

// --- Genus ---

TEST(PolygonObj, GenusCountsCyclicallyDistinctParents) {
    ScopedSketch sketch;
    std::vector<GObj*> pts;
    // Seven points at steps of one radian on a circle of radius 10, so no two coincide.
    for (int i = 0; i < 7; i++) pts.push_back(FreePoint(10 * std::cos(i), 10 * std::sin(i)));
    GObj* P = pts[0];
    GObj* Q = pts[1];
    GObj* R = pts[2];
    // The genus follows the number of vertices that differ from their successor, the last one
    // being compared with the first. P, Q, R, P has three such steps, since the closing step P to
    // P does not count, and gives 47; four give 48, five 49, six 50 and seven 15.
    const struct {
        std::vector<GObj*> parents;
        int genus;
    } cases[] = {
        {{P, Q, R, P}, 47},
        {{P, P, Q, R}, 47},
        {{P, Q, R, pts[3]}, 48},
        {{P, Q, R, pts[3], pts[4]}, 49},
        {{P, Q, R, pts[3], pts[4], pts[5]}, 50},
        {pts, 15},
        {{P, Q, P, Q}, 48},  // every vertex differs from its successor
    };
    for (const auto& c : cases) {
        ArenaList list = 0;
        for (GObj* p : c.parents) ASSERT_EQ(GObjListAppend(&list, p), 1);
        uint16_t s = 0;
        // There is no recompute here: the genus and the count must already be right when
        // GObjCreate returns. The count still includes repeated parents, so P, Q, R, P has count 4
        // with genus 47.
        GObj* poly = GObjCreate(kRowPolygon, 0, list, nullptr, 0, 1, 0, &s);
        ASSERT_NE(poly, nullptr);
        EXPECT_EQ(poly->genus, c.genus) << c.parents.size();
        EXPECT_EQ(Poly(poly).count, c.parents.size());
    }
}

TEST(PolygonObj, ImagesTakeTheGenusOfTheirSourcePolygon) {
    ScopedSketch sketch;
    GObj* quad = Square();
    ASSERT_EQ(quad->genus, 48);
    GObj* centre = FreePoint(3, 4);
    // The image has two parents, the polygon and the centre, but its count of 4 and genus 48 must
    // come from the source polygon and not from its own parent list.
    GObj* rotated =
        gobjtest::Make(kRowRotateStored, {quad, centre}, 0, gobjtest::Values({-1, 0, 90, 1}));
    ASSERT_NE(rotated, nullptr);
    EXPECT_EQ(rotated->objClass, 4);
    EXPECT_EQ(Poly(rotated).count, 4);
    EXPECT_EQ(rotated->genus, 48);
    GObj* again = Translated(rotated);
    EXPECT_EQ(again->genus, 48);
}

TEST(PolygonObj, UpdateGenusFollowsTheImageChainAndRebuildsAutomaticLabels) {
    ScopedSketch sketch;
    GObj* quad = Square();
    // The images form a tree: a and other hang from quad, and b hangs from a. The update has to
    // reach the second level as well as both branches of the first.
    GObj* a = Translated(quad);
    GObj* b = Translated(a);
    GObj* other = Translated(quad);
    a->label.level = 2;  // automatic
    b->label.level = 1;
    // The fourth vertex becomes the first point again: P, Q, R, P.
    uint32_t* items = ArenaItems(quad->parents);
    items[3] = items[0];
    // The recorder is installed and its log cleared after the objects exist, so label calls made
    // while building them cannot be counted below.
    TextServicesGuard text(RecordingTextServices());
    ServiceLog().Clear();
    // This changes quad alone. The images keep 48 until PolygonObjUpdateGenus is called with the
    // new number of distinct vertices, 3, which stands for genus 47.
    PolygonObjGenusFromParents(quad);
    EXPECT_EQ(quad->genus, 47);
    PolygonObjUpdateGenus(quad, 3);
    EXPECT_EQ(a->genus, 47);
    EXPECT_EQ(b->genus, 47);
    EXPECT_EQ(other->genus, 47);
    const auto builds = ServiceLog().Calls("LabelBuild");
    // Three images change genus, yet one label is rebuilt: that of a, whose level is 2. The label
    // of b, at level 1, is left as it is.
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].args[0], FakeArg{static_cast<const void*>(a)});
    EXPECT_EQ(builds[0].args[1], FakeArg{int64_t(1)});
    EXPECT_EQ(builds[0].args[3], FakeArg{int64_t(1)});
    EXPECT_EQ(builds[0].args[4], FakeArg{int64_t(0)});
    // Nothing changes a second time, so no label is rebuilt again.
    ServiceLog().Clear();
    PolygonObjUpdateGenus(quad, 3);
    EXPECT_TRUE(ServiceLog().Calls("LabelBuild").empty());
}

TEST(PolygonObj, UpdateGenusWalksALongChainOnASmallStack) {
    ScopedSketch sketch;
    GObj* quad = Square();
    std::vector<GObj*> chain = {quad};
    // Each image is made from the one before it, giving a chain 20000 deep. A walk that called
    // itself once per image would use up the small stack, so the update has to go down the chain
    // without nesting calls.
    for (int i = 0; i < 20000; i++) chain.push_back(Translated(chain.back()));
    ASSERT_EQ(chain.back()->genus, 48);
    // The number passed in is what counts: quad still has four distinct parents, but 5 makes the
    // images genus 49. That differs from the 48 they start with, so the last check proves the walk
    // reached the end.
    OnSmallStack([&] { PolygonObjUpdateGenus(quad, 5); });
    EXPECT_EQ(chain[1]->genus, 49);
    EXPECT_EQ(chain.back()->genus, 49);
}

// --- Screen data, hits, init ---

TEST(PolygonObj, DefinedOnlyWhenSomeVertexDiffers) {
    ScopedSketch sketch;
    GObj* flat = PolygonOf({{4, 4}, {4, 4}, {4, 4}});
    EXPECT_EQ(flat->defined, 0);
    // Coordinates round to the nearest pixel with halves going up: 1.4 gives 1, -2.6 gives -3,
    // 30.5 gives 31 and 19.49 gives 19. The bounds are the extremes of these rounded values.
    GObj* poly = PolygonOf({{1.4, -2.6}, {30.5, 7}, {-8, 19.49}});
    ASSERT_EQ(poly->defined, 1);
    EXPECT_EQ(poly->bounds.left, -8);
    EXPECT_EQ(poly->bounds.top, -3);
    EXPECT_EQ(poly->bounds.right, 31);
    EXPECT_EQ(poly->bounds.bottom, 19);
    EXPECT_EQ(Poly(poly).screenVertices[0].x, 1);
    // A non-finite vertex makes the polygon undefined before any screen value is derived.
    Poly(poly).vertices[1].x = std::nan("");
    PolygonObjUpdateScreenVertices(poly);
    EXPECT_EQ(poly->defined, 0);
    // 31 is the value rounded from 30.5 earlier; the update must stop before it overwrites the
    // screen vertex with something derived from the NaN.
    EXPECT_EQ(Poly(poly).screenVertices[1].x, 31);
}

TEST(PolygonObj, HitTestsAreEvenOddAndNearEdges) {
    ScopedSketch sketch;
    // A five-pointed star drawn with crossing edges: its centre is covered twice.
    std::vector<GeomPoint> star;
    for (int i = 0; i < 5; i++) {
        // Starts at the top, (100, 20), and moves on 144 degrees per vertex, which makes the edges
        // cross. The outline winds twice around the centre, so by the even-odd rule the centre
        // counts as outside.
        const double a = -kNumHalfPi + i * 2 * (2 * kNumPi / 5);
        star.push_back({100 + 80 * std::cos(a), 100 + 80 * std::sin(a)});
    }
    GObj* s = PolygonOf({star[0], star[1], star[2], star[3], star[4]});
    EXPECT_EQ(PolygonObjHitTest({100, 100}, s), 0);
    EXPECT_EQ(PolygonObjHitTest({100, 40}, s), 1);  // inside the top point
    GObj* sq = Square();
    // The near cases move with the preference. With a tolerance of 2 the limit is 3: (5, -2) is 2
    // pixels from the top edge and hits, while (5, -3) is exactly 3 away and misses. The (5, 5)
    // row needs a tolerance of at most 4, because the centre is 5 pixels from the edges.
    const int tol = KernelPrefs.selectionMagnetism;
    const struct {
        Point16 pt;
        int inside, near;
    } cases[] = {
        {{5, 5}, 1, 0},
        // Within the pick distance (tolerance + 1 for width 1), strictly.
        {{5, int16_t(-tol)}, 0, 1},
        {{5, int16_t(-1 - tol)}, 0, 0},
        {{int16_t(10 + tol), 5}, 0, 1},
        {{int16_t(11 + tol), 5}, 0, 0},
        {{5, 1}, 1, 1},
        {{30, 30}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PolygonObjHitTest(c.pt, sq), c.inside) << c.pt.x << "," << c.pt.y;
        EXPECT_EQ(PolygonObjNearEdges(c.pt, sq), c.near) << c.pt.x << "," << c.pt.y;
    }
    // The rectangle test looks at the outline, not the area: the first rectangle holds the corner
    // (10, 10), while the second lies wholly in the interior, meets no edge and so misses.
    const Rect16 touching = {8, 8, 20, 20}, inside = {2, 2, 8, 8}, outside = {20, 20, 30, 30};
    EXPECT_EQ(PolygonObjHitRect(&touching, sq), 1);
    EXPECT_EQ(PolygonObjHitRect(&inside, sq), 0);
    EXPECT_EQ(PolygonObjHitRect(&outside, sq), 0);
}

TEST(PolygonObj, InitDataFailsCleanlyAtEveryAllocation) {
    ScopedSketch sketch;
    GObj* poly = Square();
    PolygonObjFreeData(poly);
    // The reserves given up under each failure are made again; the test ends with them as it
    // found them, since other tests count the allocations a failure makes.
    const int hadReserves = KernelReservesPresent();
    // Done in a destructor so that the reserves are put back even when a fatal assertion leaves
    // the test from inside the loop.
    struct ReservesBack {
        int had;
        ~ReservesBack() {
            if (!had) KernelReservesFree();
        }
    } reservesBack{hadReserves};
    // Each round lets k allocations succeed and fails from there on. Initialisation needs three
    // blocks, so rounds 0 to 2 must fail and give back whatever they had obtained, and round 3
    // must succeed.
    for (long k = 0;; k++) {
        FailingAllocator fake;
        int ok;
        {
            // The guard lives in the inner block so that the usual allocator is back before the
            // reserves are made again; the fake is declared outside it and so outlives the guard.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            ok = PolygonObjInitData(poly, nullptr);
            if (!ok) {
                EXPECT_EQ(fake.liveBlocks(), 0u) << k;
                EXPECT_EQ(Poly(poly).vertices, nullptr);
                EXPECT_EQ(Poly(poly).lengths, nullptr);
            } else {
                EXPECT_EQ(fake.liveBlocks(), 3u);
                EXPECT_EQ(Poly(poly).count, 4);
                // Has to happen while the fake is still installed, since the three blocks came
                // from it.
                PolygonObjFreeData(poly);
                EXPECT_EQ(fake.liveBlocks(), 0u);
            }
        }
        KernelReservesAlloc();
        if (ok) {
            EXPECT_EQ(k, 3);
            break;
        }
        // Ends the loop if initialisation never succeeds.
        ASSERT_LT(k, 10);
    }
    // The polygon was last left without data; give it its arrays again before the sketch is torn
    // down.
    ASSERT_EQ(PolygonObjInitData(poly, nullptr), 1);
}

TEST(PolygonObj, FramePreferenceAppliesOnlyInInteractiveUse) {
    ScopedSketch sketch;
    const int32_t saved = KernelPrefs.framePolygonInteriors;
    const struct {
        int pref, mode;
        uint32_t bit;
    } cases[] = {{1, kLoadInteractive, 1}, {1, kLoadDocumentRead, 0}, {0, kLoadInteractive, 0}};
    // The preference is read when the polygon is created, so both settings must be in place before
    // PolygonOf. Bit 0 of the style flags is expected when the preference is on and the load mode
    // is interactive; a polygon made while a document is read keeps it clear.
    for (const auto& c : cases) {
        KernelPrefs.framePolygonInteriors = c.pref;
        sketch->loadMode = c.mode;
        GObj* poly = PolygonOf({{0, 0}, {5, 0}, {0, 5}});
        EXPECT_EQ(poly->styleFlags & 1, c.bit) << c.pref << " " << c.mode;
    }
    // The preference is global and would otherwise carry over into later tests.
    sketch->loadMode = kLoadInteractive;
    KernelPrefs.framePolygonInteriors = saved;
}

// Copies of what the draw function saw. The scaled coordinates exist during the draw call alone,
// so keeping pointers would show the restored values instead.
struct Seen {
    int calls = 0;
    std::vector<GeomPoint> vertices;
    std::vector<Point16> screen;
};
Seen seen;
// Stands in for the polygon's draw function. It has no user argument, which is why the result goes
// to a global that the test resets first.
void RecordDraw(DrawPort*, GObj* obj) {
    ++seen.calls;
    const PolygonObject& p = Poly(obj);
    seen.vertices.assign(p.vertices, p.vertices + p.count);
    seen.screen.assign(p.screenVertices, p.screenVertices + p.count);
}

TEST(PolygonObj, DrawScaledAndTransform) {
    ScopedSketch sketch;
    gobjtest::ClassTableGuard classes;
    classes[4].draw = RecordDraw;
    GObj* poly = PolygonOf({{0.1, 0.7}, {33.3, -2.9}, {12.5, 40.25}});
    const PolygonObject& p = Poly(poly);
    // Copies, not pointers, because drawScaled changes the polygon's arrays while it runs.
    const std::vector<GeomPoint> v(p.vertices, p.vertices + 3);
    const std::vector<Point16> sv(p.screenVertices, p.screenVertices + 3);
    const Rect16 bounds = poly->bounds;
    const PrintScaleRecord saved = PrintScale;
    PrintScale = {1, 0, 3.7, {5, -7}};
    seen = {};
    GObjClassRows[4].drawScaled(nullptr, poly);
    // Restored before the first fatal assertion, which could otherwise leave the test with the
    // scale still changed.
    PrintScale = saved;
    ASSERT_EQ(seen.calls, 1);
    // The offset is added before scaling: (33.3 + 5) * 3.7 is about 141.71, so the screen vertex
    // is 142.
    EXPECT_EQ(seen.vertices[1].x, (33.3 + 5) * 3.7);
    EXPECT_EQ(seen.vertices[2].y, (40.25 - 7) * 3.7);
    EXPECT_EQ(seen.screen[1].x, NumScreenRound((33.3 + 5) * 3.7));
    // Compared byte for byte: dividing the scale out again could miss the old values by a rounding
    // error, so the originals have to come back exactly.
    EXPECT_EQ(std::memcmp(p.vertices, v.data(), 3 * sizeof(GeomPoint)), 0);
    EXPECT_EQ(std::memcmp(p.screenVertices, sv.data(), 3 * sizeof(Point16)), 0);
    EXPECT_EQ(std::memcmp(&poly->bounds, &bounds, sizeof bounds), 0);
    EXPECT_EQ(poly->defined, 1);

    // Transform: every vertex is mapped, into another polygon and in place.
    GObj* image = Translated(poly);
    XformParams params = {};
    params.dx = 100;
    params.dy = -50;
    // The shift comes from params, not from the vector stored with the image. The lowest vertex
    // goes from 40.25 to -9.75, which rounds to a bottom of -10.
    PolygonObjTransform(poly, image, &params, XformTranslatePoints);
    ASSERT_EQ(image->defined, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Poly(image).vertices[i].x, v[size_t(i)].x + 100);
        EXPECT_EQ(Poly(image).vertices[i].y, v[size_t(i)].y - 50);
    }
    EXPECT_EQ(image->bounds.left, 100);
    EXPECT_EQ(image->bounds.bottom, -10);
}

// --- State record ---

std::vector<uint8_t> Pickled(GObj* poly, int wide) {
    // Pickling takes two passes over one context: the measuring pass puts the record's length in
    // destination.size, then the transfer pass writes through the cursor. The buffer can be
    // allocated only between them.
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.source = {kPickleSideObject, 0, nullptr, 0, poly, {}};
    ctx.destination = {wide ? kPickleSideRecord : kPickleSideMemory, -1, nullptr, 0, nullptr, {}};
    EXPECT_EQ(PolygonObjPickleState(&ctx), 0);
    // The fill value makes a byte the writer skips visible, such as the padding that must read as
    // zero.
    std::vector<uint8_t> bytes(size_t(ctx.destination.size), 0xEE);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = bytes.data();
    EXPECT_EQ(PolygonObjPickleState(&ctx), 0);
    return bytes;
}

// Reads a record into poly and returns the status: 0 for a clean read, 4 for a record with bytes
// left over, 39 for a refused one. A declared size below the length of bytes cuts the record
// short.
int ReadInto(GObj* poly, std::vector<uint8_t> bytes, int wide, size_t declared) {
    PickleContext ctx = {};
    ctx.pass = kPicklePassTransfer;
    // The record is copied into a block of exactly the declared size, so ASan sees any over-read.
    std::vector<uint8_t> exact(bytes.begin(),
                               bytes.begin() + long(std::min(declared, bytes.size())));
    ctx.source = {wide ? kPickleSideRecord : kPickleSideMemory,
                  int32_t(declared),
                  exact.data(),
                  0,
                  nullptr,
                  {}};
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, poly, {}};
    return PolygonObjPickleState(&ctx);
}

TEST(PolygonObj, StateRecordLayoutsRoundTrip) {
    ScopedSketch sketch;
    GObj* poly = PolygonOf({{1.5, 2.25}, {-3, 4}, {5, -6.125}});
    GObj* other = PolygonOf({{0, 0}, {1, 0}, {0, 1}});
    for (int wide : {0, 1}) {
        const std::vector<uint8_t> rec = Pickled(poly, wide);
        // Two doubles per vertex make 48 bytes for three vertices. The record form puts a 4-byte
        // header in front and the memory form an 8-byte one, for totals of 52 and 56.
        ASSERT_EQ(rec.size(), wide ? 16u * 3 + 4 : 16u * 3 + 8);
        EXPECT_EQ(rec[0], 3);
        EXPECT_EQ(rec[1], 0);
        if (!wide) {
            EXPECT_EQ(rec[7], 0);  // padding
        }
        double x;
        // Vertex 1 starts 16 bytes after the header, at offset 20 or 24.
        std::memcpy(&x, rec.data() + (wide ? 4 : 8) + 16, 8);
        EXPECT_EQ(x, -3);
        ASSERT_EQ(ReadInto(other, rec, wide, rec.size()), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Poly(other).vertices[i].x, Poly(poly).vertices[i].x);
            EXPECT_EQ(Poly(other).vertices[i].y, Poly(poly).vertices[i].y);
        }
        // The record holds no bounds; 4 is the largest y read, so the screen data must have been
        // derived again after the read.
        EXPECT_EQ(other->bounds.bottom, 4);
    }
}

TEST(PolygonObj, DamagedStateRecordsGive39WithoutOverRead) {
    ScopedSketch sketch;
    GObj* poly = PolygonOf({{1, 2}, {3, 4}, {5, 7}});
    GObj* target = PolygonOf({{0, 0}, {1, 0}, {0, 1}});
    const GeomPoint before = Poly(target).vertices[2];
    for (int wide : {0, 1}) {
        std::vector<uint8_t> rec = Pickled(poly, wide);
        // One byte short of the last vertex, then too short even for the header.
        EXPECT_EQ(ReadInto(target, rec, wide, rec.size() - 1), 39) << wide;
        EXPECT_EQ(ReadInto(target, rec, wide, 2), 39) << wide;
        std::vector<uint8_t> four = rec;
        four[0] = 4;  // a count other than the object's
        // Lengthened by 16 bytes so that four vertices really fit. The refusal therefore rests on
        // the count differing from the target's 3, not on the size.
        four.resize(rec.size() + 16, 0);
        EXPECT_EQ(ReadInto(target, four, wide, four.size()), 39) << wide;
        std::vector<uint8_t> huge = rec;
        // A count whose byte size must not wrap. In 32-bit arithmetic 0xFFFFFFFF * 16 + 4 comes to
        // -12, which a plain size comparison would let through.
        huge[0] = huge[1] = 0xFF;
        if (wide) huge[2] = huge[3] = 0xFF;
        EXPECT_EQ(ReadInto(target, huge, wide, huge.size()), 39) << wide;
        EXPECT_EQ(Poly(target).vertices[2].y, before.y);
        // A longer record is read with warning 4.
        std::vector<uint8_t> longer = rec;
        longer.resize(rec.size() + 8, 0);
        EXPECT_EQ(ReadInto(target, longer, wide, longer.size()), 4) << wide;
        EXPECT_EQ(Poly(target).vertices[2].y, 7);
        // The longer record was accepted and replaced the vertices; put this one back so the next
        // layout compares against the same value.
        Poly(target).vertices[2] = before;
    }
}

TEST(PolygonObj, ExchangeSwapsVertices) {
    ScopedSketch sketch;
    GObj* a = PolygonOf({{1, 2}, {3, 4}, {5, 7}});
    GObj* b = PolygonOf({{10, 20}, {30, 40}, {50, 70}});
    std::vector<uint8_t> rec = Pickled(b, 0);
    PickleContext ctx = {};
    ctx.pass = kPicklePassExchange;
    ctx.source = {kPickleSideMemory, int32_t(rec.size()), rec.data(), 0, nullptr, {}};
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, a, {}};
    ASSERT_EQ(PolygonObjPickleState(&ctx), 0);
    EXPECT_EQ(Poly(a).vertices[2].y, 70);
    EXPECT_EQ(a->bounds.right, 50);
    double y;
    // Skips the 8-byte header, two vertices of 16 bytes and the x of the third, which leads to its
    // y. The 7 there is the old value of a, now held by the record.
    std::memcpy(&y, rec.data() + 8 + 32 + 8, 8);
    EXPECT_EQ(y, 7);
    // A record of another count, or shorter than its count says, is refused untouched.
    GObj* quad = Square();
    ctx.destination.obj = quad;
    EXPECT_EQ(PolygonObjPickleState(&ctx), 39);
    EXPECT_EQ(Poly(quad).vertices[2].x, 10);
    ctx.destination.obj = a;
    ctx.source.size = int32_t(rec.size() - 1);
    EXPECT_EQ(PolygonObjPickleState(&ctx), 39);
    EXPECT_EQ(Poly(a).vertices[2].y, 70);
}

// --- Curve operations ---

TEST(PolygonCurve, PointAndTangentAtT) {
    ScopedSketch sketch;
    GObj* sq = Square();
    // The tangent is the derivative by t: an edge of length 10 is covered in a quarter of the
    // range, hence 40. At a vertex the edge ending there supplies it, so t = 0.25 still gives (40,
    // 0). Values above 1 act as 1, and negative ones and NaN act as 0.
    const struct {
        double t;
        GeomPoint p, tangent;
    } cases[] = {
        {0, {0, 0}, {40, 0}},       {0.125, {5, 0}, {40, 0}},
        {0.25, {10, 0}, {40, 0}},   {0.375, {10, 5}, {0, 40}},
        {0.625, {5, 10}, {-40, 0}}, {0.875, {0, 5}, {0, -40}},
        {1, {0, 0}, {0, -40}},      {1.5, {0, 0}, {0, -40}},
        {-0.5, {0, 0}, {40, 0}},    {std::nan(""), {0, 0}, {40, 0}},
    };
    for (const auto& c : cases) {
        GeomPoint p, tangent;
        PolygonPointAt(sq, c.t, &p, &tangent);
        EXPECT_NEAR(p.x, c.p.x, 1e-12) << c.t;
        EXPECT_NEAR(p.y, c.p.y, 1e-12) << c.t;
        EXPECT_NEAR(tangent.x, c.tangent.x, 1e-9) << c.t;
        EXPECT_NEAR(tangent.y, c.tangent.y, 1e-9) << c.t;
        int defined = 0;
        CurveClassTable[kCurvePolygon].pointAt(sq, c.t, &p, &defined);
        EXPECT_EQ(defined, 1);
    }
}

TEST(PolygonCurve, DegeneratePolygonsStayFinite) {
    ScopedSketch sketch;
    // P, P, Q, R: a zero-length first edge.
    GObj* ppqr = PolygonOf({{0, 0}, {0, 0}, {10, 0}, {10, 10}});
    GObj* flat = PolygonOf({{3, 4}, {3, 4}, {3, 4}});
    for (GObj* poly : {ppqr, flat}) {
        for (double t : {0.0, 0.3, 1.0, 1.5, std::nan(""), -2.0}) {
            GeomPoint p, tangent;
            PolygonPointAt(poly, t, &p, &tangent);
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << t;
            EXPECT_TRUE(std::isfinite(tangent.x) && std::isfinite(tangent.y)) << t;
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 10);
            CurveParamBlock block;
            // The flat polygon is undefined, and an undefined polygon gets a fixed block. Marking
            // it defined sends it through the real calculation, where a zero length could end up
            // as a divisor.
            poly->defined = 1;
            PolygonCurveBlockFromParam(poly, t, &block);
            EXPECT_TRUE(std::isfinite(BlockFraction(block))) << t;
            EXPECT_LT(BlockEdge(block), Poly(poly).count);
        }
    }
    GeomPoint p;
    PolygonPointAt(ppqr, 0, &p, nullptr);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // The zero perimeter puts every fraction at 1 and every point at vertex 0.
    PolygonObjUpdateLengths(flat);
    EXPECT_EQ(Poly(flat).lengths[0].cumulative, 1);
    PolygonPointAt(flat, 0.5, &p, nullptr);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    CurveParamBlock block;
    GeomPoint near;
    double t = -1;
    // No edge has a length to project onto, so the point is the common vertex and the block takes
    // the fixed fraction 0.333 on edge 0.
    PolygonCurveNearestPoint(flat, {50, 50}, &near, &t, &block);
    EXPECT_EQ(near.x, 3);
    EXPECT_EQ(near.y, 4);
    EXPECT_EQ(BlockFraction(block), 0.333);
    EXPECT_EQ(BlockEdge(block), 0);
}

TEST(PolygonCurve, NearestPointAndBlocks) {
    ScopedSketch sketch;
    GObj* sq = Square();
    GeomPoint p;
    double t;
    CurveParamBlock block;
    // The centre is equally far from the four edges; the first one wins the tie.
    PolygonCurveNearestPoint(sq, {5, 5}, &p, &t, &block);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(t, 0.125);
    EXPECT_EQ(BlockFraction(block), 0.5);
    EXPECT_EQ(BlockEdge(block), 0);
    // Projects onto edge 1 at 0.7 of its length, so t is 0.25 + 0.7 * 0.25 = 0.425.
    PolygonCurveNearestPoint(sq, {13, 7}, &p, &t, &block);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 7);
    EXPECT_DOUBLE_EQ(t, 0.25 + 0.7 * 0.25);
    EXPECT_EQ(BlockEdge(block), 1);

    // A parameter on a vertex belongs to the edge that ends there: 0.25 is fraction 1 of edge 0,
    // not fraction 0 of edge 1. Elsewhere the edge's start is taken off and the rest divided by
    // its share: (0.9 - 0.75) / 0.25 = 0.6 on edge 3.
    const struct {
        double t;
        double f;
        int edge;
    } cases[] = {{0, 0, 0}, {0.125, 0.5, 0}, {0.25, 1, 0}, {0.3, 0.2, 1}, {0.9, 0.6, 3}, {1, 1, 3}};
    for (const auto& c : cases) {
        PolygonCurveBlockFromParam(sq, c.t, &block);
        EXPECT_NEAR(BlockFraction(block), c.f, 1e-12) << c.t;
        EXPECT_EQ(BlockEdge(block), c.edge) << c.t;
    }
    sq->defined = 0;
    PolygonCurveBlockFromParam(sq, 0.5, &block);
    // An undefined polygon gives this fixed block instead of one worked out from t.
    EXPECT_EQ(BlockFraction(block), 0.79);
    EXPECT_EQ(BlockEdge(block), 1);
    sq->defined = 1;

    // Op 9 and op 1.
    const double range[2] = {0.25, 0.75};
    double length;
    PolygonCurveIntervalLength(sq, range, &length);
    EXPECT_EQ(length, 20);
    GObj* pt = FreePoint(0, 0);
    CurveParamBlock stored;
    PolygonCurveBlockFromParam(sq, 0.375, &stored);
    ArenaList values = 0;
    // The point keeps the block as four pool items in the same order, so item 2 is again the edge
    // index. Here it is edge 1 at fraction 0.5, the point (10, 5).
    for (int i = 0; i < 4; i++) ASSERT_EQ(ArenaAppend(&values, stored.items[i]), 1);
    pt->values = values;
    PolygonCurvePointAtStored(sq, pt);
    EXPECT_EQ(Pos(pt).x, 10);
    EXPECT_EQ(Pos(pt).y, 5);
    EXPECT_EQ(pt->defined, 1);
    // An edge index the polygon does not have (a damaged document).
    ArenaItems(pt->values)[2] = 4;
    PolygonCurvePointAtStored(sq, pt);
    EXPECT_EQ(pt->defined, 0);
}

TEST(PolygonCurve, SamplesIncludeTheVerticesExactly) {
    ScopedSketch sketch;
    // Uneven edge lengths put the vertices at parameters that evenly spaced samples would miss.
    GObj* poly = PolygonOf({{0, 0}, {10, 0.3}, {10.7, 10}, {0.1, 10}});
    const PolygonObject& p = Poly(poly);
    struct Collected {
        std::vector<double> t;
        std::vector<GeomPoint> pts;
    };
    auto collect = [](void* user, double t, GeomPoint pt, int) {
        auto* c = static_cast<Collected*>(user);
        c->t.push_back(t);
        c->pts.push_back(pt);
    };
    const double range[2] = {0, 1};
    for (int n : {4, 5, 10, 40}) {
        Collected c;
        PolygonCurveSample(poly, range, n, collect, &c);
        ASSERT_EQ(int(c.pts.size()), n);
        for (int v = 0; v < 4; v++) {
            int found = 0;
            // Exact equality on purpose: a vertex has to be copied, not interpolated to nearly the
            // same place. Vertex 0 may turn up twice, since it lies at both t = 0 and t = 1.
            for (GeomPoint q : c.pts) found += q.x == p.vertices[v].x && q.y == p.vertices[v].y;
            EXPECT_GE(found, 1) << "n " << n << " vertex " << v;
        }
        for (size_t i = 1; i < c.t.size(); i++) EXPECT_GE(c.t[i], c.t[i - 1]);
    }
    Collected three;
    // With fewer samples than vertices, the first vertices are delivered in order.
    PolygonCurveSample(poly, range, 3, collect, &three);
    ASSERT_EQ(three.pts.size(), 3u);
    for (int v = 0; v < 3; v++) EXPECT_EQ(three.pts[size_t(v)].x, p.vertices[v].x);
    Collected none;
    PolygonCurveSample(poly, range, 0, collect, &none);
    PolygonCurveSample(poly, range, -3, collect, &none);
    EXPECT_TRUE(none.pts.empty());
}

TEST(PolygonCurve, RandomPoints) {
    ScopedSketch sketch;
    GObj* sq = Square();
    // A visible point is drawn at most ten times.
    GeomSetRandomSeed(12345);
    const uint32_t seed0 = GeomRandomSeed();
    // Covers 2 of the 40 units of perimeter, so a draw seldom lands in it and repeated draws are
    // likely.
    const Rect16 corner = {9, 9, 10, 10};
    CurveParamBlock block;
    double t;
    GeomPoint p;
    PolygonCurveRandomPoint(sq, 1, &corner, &block, &t, &p);
    int draws = 0;
    // Replays the generator from the saved seed until it reaches the present state, which counts
    // the draws used. The limit of 100 ends the loop if the states never meet.
    for (uint32_t s = seed0; s != GeomRandomSeed() && draws < 100; draws++)
        s = s * 1103515245u + 12345u;
    EXPECT_GE(draws, 1);
    EXPECT_LE(draws, 10);
    GeomPoint at;
    // Whether or not a visible point was found, the point and the parameter handed back must
    // belong to the same draw.
    PolygonPointAt(sq, t, &at, nullptr);
    EXPECT_NEAR(p.x, at.x, 1e-9);
    EXPECT_NEAR(p.y, at.y, 1e-9);
    // An undefined polygon: the block's edge index never passes the last edge.
    sq->defined = 0;
    bool found = false;
    // 32767 is the top of the 15-bit draw. Scaled to four edges as 32767 / 32767 * 4 it would give
    // index 4, one past the last edge, so 3 is expected.
    for (uint32_t seed = 0; seed < 1000000 && !found; seed++) {
        // Find a seed whose second draw is 32767.
        uint32_t s = seed * 1103515245u + 12345u;
        s = s * 1103515245u + 12345u;
        if (((s >> 16) & 0x7fff) != 32767) continue;
        // Starts from the seed itself and not from s, so that the call makes both draws and the
        // second is the extreme one.
        GeomSetRandomSeed(seed);
        PolygonCurveRandomPoint(sq, 0, nullptr, &block, &t, &p);
        EXPECT_EQ(BlockEdge(block), 3);
        EXPECT_EQ(BlockFraction(block), t);
        found = true;
    }
    // Without this the test would pass even if no seed matched and the checks in the loop never
    // ran.
    EXPECT_TRUE(found);
}

}  // namespace
