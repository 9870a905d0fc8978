// The view class table, instance records and the instance loop: owners made by hand (a copy
// array and an owner object whose first parent is the traced object).
#include "geometry/viewclass.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "calc/iter.h"
#include "calc/sampled.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewdraw.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "geometry/textobj.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "tests/draw/render_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

using namespace rendertest;

namespace {

// The fixture gathers the parts a row's hooks are called with. A test makes a traced object, has
// Copies write a block of records from it, wraps that block in a ViewClassArray and the context in
// a ViewClassRecord, and passes both with an owner to a slot such as draw or hitTest, with
// ViewClassEnumArray walking the block. The context must go through Copies before the view and
// array are built, because Copies fills in the recordSize and stride they carry.
class ViewClassTest : public RenderFixture {
  protected:
    // An owner of class objClass tracing traced.
    GObj* Owner(GObj* traced, int objClass = kClassIterImage) {
        // EXPECT rather than ASSERT is used here because a fatal gtest assertion returns without a
        // value and so cannot stand in a function that returns a pointer.
        GObj* owner = gobjtest::FreeOfClass(objClass, 0);
        EXPECT_NE(owner, nullptr);
        // The traced object is parent 0 of the owner. The look set below (full opacity, ink
        // colour, and dash 2, which the straight and locus tests treat as solid) is what the pixel
        // checks compare with kInk, so a test that needs another look overwrites these fields
        // afterwards.
        owner->parents = gobjtest::Parents({traced});
        owner->defined = 1;
        owner->colour = kInk;
        owner->opacity = 1.0f;
        owner->lineWidth = 1;
        owner->lineDash = 2;
        owner->pointSize = 1;
        return owner;
    }

    // count records of traced's row written by its copier, obj moved by place(i) before each.
    template <typename Place>
    std::vector<unsigned char> Copies(GObj* obj, int count, ViewClassContext* ctx, Place place) {
        // The row comes from the object's own class, and recordSize is asked with that object
        // because the size can depend on it: a polygon's record grows with its vertex count. A
        // context prepared for one object therefore does not suit a polygon with another number of
        // vertices.
        const ViewClassRow* row = ViewClassRowOf(obj);
        int first = 0, size = 0;
        row->recordSize(ctx->mode, obj, &first, &size);
        // Both sizes go into the context before snapshot is asked for the copier. The records lie
        // end to end here, so the stride equals the record size; tests with a colour word behind
        // each record build their own wider block from this one.
        ctx->recordSize = size;
        ctx->stride = size;
        ViewClassCopier copy = row->snapshot(ctx, obj);
        // The block starts as zero bytes, so a field the copier leaves alone reads as zero. Record
        // i begins at i * size.
        std::vector<unsigned char> out(size_t(count) * size);
        for (int i = 0; i < count; i++) {
            // The object is moved first and copied second, and nothing moves it back. After the
            // loop it stands where place(count - 1) put it, so a test that needs it at its
            // starting position has to restore it before taking a reference image.
            place(i);
            copy(ctx, obj, out.data() + size_t(i) * size);
        }
        return out;
    }

    // A sampled curve drawn from the samples given (row 0, open, connected, arrows off).
    GObj* Curve(const std::vector<PlotSample>& samples) {
        // The fields that say how samples are stored and read are set before SetSamples runs,
        // because that call releases the old block through instanceRow. End marks and arrows start
        // switched off, so the polygon fills counted in the end mark tests come from marks a test
        // has asked for.
        GObj* obj = gobjtest::FreeOfClass(kClassSampled, 0);
        EXPECT_NE(obj, nullptr);
        auto* c = reinterpret_cast<SampledCurve*>(obj);
        c->instanceRow = kViewPoints;
        c->tracedClass = 1;
        c->colourPerSample = 0;
        c->domain.domainKind = kCurveDomainBounded;
        c->domain.discrete = 0;
        c->domain.arrows = 0;
        c->endMark[0] = c->endMark[1] = kEndMarkNone;
        SetSamples(obj, samples);
        obj->defined = 1;
        obj->colour = kInk;
        obj->opacity = 1.0f;
        obj->lineWidth = 1;
        obj->lineDash = 2;
        obj->pointSize = 1;
        return obj;
    }
    // Replaces the curve's samples and can be called repeatedly on the same curve. The ASSERT
    // inside it leaves just this helper when the allocation fails, so the calling test carries on
    // with a recorded failure.
    void SetSamples(GObj* obj, const std::vector<PlotSample>& samples) {
        auto* c = reinterpret_cast<SampledCurve*>(obj);
        // The old block is released while instanceRow, sampleCount and sampleSize still describe
        // it. If the new count or size were stored first, the release would be told the wrong
        // extent for the block it is given.
        ViewClassFreeSamples(c->instanceRow, c->samples, c->domain.sampleCount, c->sampleSize);
        c->sampleSize = sizeof(PlotSample);
        c->samples = ViewClassAllocSamples(kViewPoints, int(samples.size()), c->sampleSize);
        ASSERT_NE(c->samples, nullptr);
        std::memcpy(c->samples, samples.data(), samples.size() * sizeof(PlotSample));
        c->domain.sampleCount = int32_t(samples.size());
        Rect16 b;
        Rect16SetEmpty(&b);
        for (const PlotSample& s : samples) {
            // Each sample adds a rectangle of no width or height at its rounded position. The
            // bounds thus follow the sample points and take no account of line width or dots;
            // tests that depend on particular bounds overwrite them afterwards.
            const Rect16 p = {NumScreenRound(s.x), NumScreenRound(s.y), NumScreenRound(s.x),
                              NumScreenRound(s.y)};
            Rect16Union(&b, &p);
        }
        obj->bounds = b;
    }
    // The curve's record and sample bytes, for bit-identity checks.
    static std::vector<unsigned char> Image(GObj* obj) {
        // The raw record includes its pointers, so two equal images mean that the curve still
        // holds the same sample block as well as the same values. The sample bytes are appended
        // because the record itself holds just their address. Take the reference image after the
        // last SetSamples, which replaces the block.
        const auto* c = reinterpret_cast<const SampledCurve*>(obj);
        std::vector<unsigned char> out(sizeof(SampledCurve));
        std::memcpy(out.data(), obj, out.size());
        const auto* b = static_cast<const unsigned char*>(c->samples);
        out.insert(out.end(), b, b + size_t(c->domain.sampleCount) * c->sampleSize);
        return out;
    }
};

// --- The table ---

using ViewClassRows = ViewClassTest;

// Pins the constants and hooks of the table by row number. The second argument of predicate is a
// file kind code: rows 0 to 4 accept 1, 4 and 5, later rows just 5. The save hook test further
// down sees the same split from outside, where a locus of a text (row 8) is refused for kinds 1
// and 4 and accepted for 5.
TEST_F(ViewClassRows, TableRows) {
    // These factors reappear in the SampleCount test: with 150 locus samples a factor of 16 goes
    // with 150, a factor of 8 with 75 and a factor of 4 with 37. Changing a factor therefore means
    // revisiting both tests.
    const int factors[kViewClassCount] = {16, 8, 8, 4, 8, 1, 1, 4, 1};
    const int finer[kViewClassCount] = {59, 59, 16, 59, 25, 59, 59, 59, 17};
    for (int r = 0; r < kViewClassCount; r++) {
        SCOPED_TRACE(r);
        const ViewClassRow& row = ViewClassTable[r];
        EXPECT_EQ(row.sampleFactor, factors[r]);
        EXPECT_EQ(row.finerGenus, finer[r]);
        EXPECT_EQ(row.reserved, nullptr);
        // Rows 0 ... 4 write every form; later rows only the current ones.
        EXPECT_EQ(row.predicate(nullptr, 1), r <= 4);
        EXPECT_EQ(row.predicate(nullptr, 4), r <= 4);
        EXPECT_EQ(row.predicate(nullptr, 5), 1);
    }
    struct Size {
        int row, first;
        size_t size;
    };
    // These rows have a record of fixed size and are asked without an object. Row 3 is left out of
    // the list and asked separately with a real pentagon, as its size needs a vertex count.
    const Size sizes[] = {{0, 0, sizeof(ViewPointRecord)},
                          {1, 4, sizeof(ViewStraightRecord)},
                          {2, 8, sizeof(ViewCircleRecord)},
                          {5, 0, sizeof(ViewCurveRecord)},
                          {8, 4, sizeof(ViewTextRecord)}};
    for (const Size& s : sizes) {
        // Both outputs start at -1, a value no row is expected to give, so a hook that leaves one
        // of them unwritten is caught.
        int first = -1, size = -1;
        ViewClassTable[s.row].recordSize(0, nullptr, &first, &size);
        EXPECT_EQ(first, s.first) << s.row;
        EXPECT_EQ(size_t(size), s.size) << s.row;
    }
    GObj* pentagon = Polygon({{0, 0}, {10, 0}, {12, 8}, {5, 12}, {-2, 8}});
    int first = -1, size = -1;
    ViewClassTable[3].recordSize(0, pentagon, &first, &size);
    EXPECT_EQ(first, 2);
    // In mode 0 a polygon record is a head followed by one Point16 per vertex, so five vertices
    // add five Point16. The mode matters to callers, since recordSize takes it as its first
    // argument.
    EXPECT_EQ(size_t(size), sizeof(ViewPolygonHead) + 5 * sizeof(Point16));

    // Every class with a view class reaches a row with all its hooks.
    for (int c = 0; c < kObjClassCount; c++) {
        // A viewClass at or beyond kViewClassCount marks a class without a row. The check has to
        // come before the table is indexed, otherwise the lookup would read past its end.
        if (ObjClassTable[c].viewClass >= kViewClassCount) continue;
        SCOPED_TRACE(c);
        const ViewClassRow& row = ViewClassTable[ObjClassTable[c].viewClass];
        EXPECT_NE(row.draw, nullptr);
        EXPECT_NE(row.drawSelected, nullptr);
        EXPECT_NE(row.drawScaled, nullptr);
        EXPECT_NE(row.hitTest, nullptr);
        EXPECT_NE(row.snapshot, nullptr);
        EXPECT_NE(row.restore, nullptr);
    }
}

// --- Sample counts ---

using ViewClassInstances = ViewClassTest;

// The expected counts fit locusSamples times the row's factor over 16, cut to a whole number: 150
// * 8 / 16 = 75 and 150 * 4 / 16 = 37.5, giving 37. Genus 55 takes plotSamples, 200, instead.
// Genus 16 is the finerGenus of row 2 and gets 18, a quarter of the row's usual 75 cut down. Genus
// 56 in row 8 gets 5, fewer than the 9 that its factor of 1 alone would give.
TEST_F(ViewClassInstances, SampleCount) {
    KernelPrefs.locusSamples = 150;
    KernelPrefs.plotSamples = 200;
    struct Case {
        int row, genus, count;
    };
    const Case cases[] = {{0, 4, 150}, {0, 55, 200}, {0, 76, 150}, {0, 84, 150}, {2, 22, 75},
                          {2, 16, 18}, {1, 14, 75},  {3, 47, 37},  {8, 56, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(ViewClassSampleCount(c.row, c.genus), c.count) << c.row << ", " << c.genus;
}

// --- Snapshots ---

TEST_F(ViewClassInstances, SnapshotThenRestoreGivesTheSourceGeometry) {
    // The point, and the circle's centre and radius, have fractional parts, so a record that kept
    // rounded screen coordinates could not pass the byte comparison. The context uses mode 1 for
    // this reason; mode 0 polygon records, for example, hold Point16 vertices.
    GObj* point = Point({12.25, -7.5});
    GObj* segment = Straight(14, {3, 4}, {40, 50});
    GObj* circle = Circle({60.5, 70.25}, 13.5);
    GObj* interior = CircleInterior({20, 30}, 8);
    GObj* polygon = Polygon({{0, 0}, {30, 0}, {15, 20}});
    for (GObj* obj : {point, segment, circle, interior, polygon}) {
        SCOPED_TRACE(obj->objClass);
        const ViewClassRow* row = ViewClassRowOf(obj);
        ASSERT_NE(row, nullptr);
        ViewClassContext ctx{};
        ctx.mode = 1;
        // The buffer takes the class's full instanceSize, not sizeof(GObj), so the fields that
        // follow the common header are part of the comparison.
        std::vector<unsigned char> source(ObjClassTable[obj->objClass].instanceSize);
        std::memcpy(source.data(), obj, source.size());
        std::vector<GeomPoint> vertices;
        if (obj == polygon) {
            auto* p = reinterpret_cast<PolygonObject*>(obj);
            // The vertices get a copy and a comparison of their own, because the byte check below
            // covers just the instanceSize bytes of the object.
            vertices.assign(p->vertices, p->vertices + p->count);
        }
        const std::vector<unsigned char> rec = Copies(obj, 1, &ctx, [](int) {});
        // Move the object away, then put the copy back.
        if (obj == point) PointObjPlace(obj, {500, 500});
        // Each kind of object is disturbed in the fields its record has to bring back: end points,
        // radius with its screen values, or a single vertex. Without this step a restore that did
        // nothing would pass.
        if (obj == segment) StraightObjSetPoints(obj, {1, 1}, {2, 2});
        if (obj == circle || obj == interior) {
            reinterpret_cast<CircleObject*>(obj)->radius = 99;
            CircleObjUpdateScreen(obj);
        }
        if (obj == polygon) reinterpret_cast<PolygonObject*>(obj)->vertices[1] = {-9, -9};
        // The flag is cleared so that the value 1 checked after the restore must have come from
        // the record.
        obj->defined = 0;
        EXPECT_EQ(row->restore(&ctx, obj, rec.data()), 1);
        // The class data and the defined flag are the source's.
        EXPECT_EQ(obj->defined, 1);
        // The first sizeof(GObj) bytes are skipped, so the test demands nothing of the common
        // header apart from the defined flag checked above. Everything behind the header must
        // match bit for bit, screen fields included.
        EXPECT_EQ(
            std::memcmp(source.data() + sizeof(GObj), reinterpret_cast<char*>(obj) + sizeof(GObj),
                        source.size() - sizeof(GObj)),
            0);
        if (obj == polygon) {
            auto* p = reinterpret_cast<PolygonObject*>(obj);
            ASSERT_EQ(size_t(p->count), vertices.size());
            EXPECT_EQ(
                std::memcmp(p->vertices, vertices.data(), vertices.size() * sizeof(GeomPoint)), 0);
        }
    }
}

// In mode 0 a coordinate counts as in range when its magnitude is below 30000, and a point outside
// gives a record with link 0. In mode 1 the same points all give a nonzero link, even the one
// whose x is not a number.
TEST_F(ViewClassInstances, PointRangeDecidesModeZeroOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int definedMode0;
    };
    // 29999.5 would round to 30000, which is refused, so its acceptance shows that the limit is
    // applied to the unrounded value. -30000 covers the negative side and the y coordinate. A NaN
    // must also be refused, and it fails every ordered comparison, so the range test has to be
    // written so that such a failure means out of range.
    const Case cases[] = {{29999.5, 0, 1}, {30000, 0, 0}, {0, -30000, 0}, {nan, 5, 0}};
    GObj* point = Point({0, 0});
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " mode " << mode);
            auto* p = reinterpret_cast<PointObject*>(point);
            // The coordinates are written straight into the object so that they reach the copier
            // exactly as listed, without passing through PointObjPlace.
            p->x = c.x, p->y = c.y;
            point->defined = 1;
            ViewClassContext ctx{};
            ctx.mode = mode;
            const auto rec = Copies(point, 1, &ctx, [](int) {});
            const auto* r = reinterpret_cast<const ViewPointRecord*>(rec.data());
            EXPECT_EQ(r->link != 0, mode == 1 || c.definedMode0);
            // A NaN compares unequal even to itself, so the coordinate check would fail for that
            // case however well it was copied. The other cases check x in both modes, so a record
            // marked undefined still carries its coordinate.
            if (!std::isnan(c.x)) {
                EXPECT_EQ(r->x, c.x);
            }
        }
    }
}

// --- The instance loop ---

TEST_F(ViewClassInstances, SelectedCopiesOutsideTheRedrawRectAdvanceTheThinning) {
    GObj* circle = Circle({10, 100}, 5);
    ViewClassContext ctx{};
    auto records = Copies(circle, 100, &ctx, [&](int i) {
        auto* c = reinterpret_cast<CircleObject*>(circle);
        // Copy i stands at x = 10 + 20 * i, so the 100 copies run from 10 to 1990 and fit the
        // canvas of 2100. With radius 5 neighbouring copies do not touch, which lets a centre
        // identify one copy.
        c->centre[0] = 10 + 20 * i;
        CircleObjUpdateScreen(circle);
    });
    // A sampled-curve owner of 100 samples thins selected copies to every seventh.
    GObj* owner = Owner(circle, kClassSampled);
    // The thinning follows the owner's sampleCount and not the length of the array. Here both are
    // 100, but the arc interior test below pairs 1,600 with an array of 400 and expects the step
    // that belongs to 1,600.
    reinterpret_cast<SampledCurve*>(owner)->domain.sampleCount = 100;
    std::vector<unsigned char> before(sizeof(CircleObject));
    // The circle now stands at x = 1990, where the last placement left it. The loop writes each
    // record into this very object while drawing, so the bytes saved here are compared again at
    // the end.
    std::memcpy(before.data(), circle, before.size());
    ViewClassArray array{records.data(), 100, ctx.stride};
    ViewClassRecord view{ctx, kViewCircles};
    Canvas canvas(sketch, 2100, 200);
    const int16_t nesting = KernelNestingCounter;

    // Draws one selected pass under the given redraw rectangle and returns the centres that were
    // drawn. The log exists just for this call, so the passes do not mix.
    auto drawnCentres = [&](Rect16 redraw) {
        sketch->redrawRect = redraw;
        plat::CallLog log;
        ViewClassTable[kViewCircles].drawSelected(&canvas.port, owner, &view, ViewClassEnumArray,
                                                  &array);
        // A set is used because one selected circle may take several ellipses about the same
        // centre; they fall together into one entry. The centre is the ellipse's left edge plus
        // half its width.
        std::set<int> xs;
        for (const auto& c : CallsNamed(log, "GdipDrawEllipse"))
            xs.insert(int(std::lround(c.args[0] + c.args[2] / 2)));  // (x, y, w, h)
        // The thinning counters live in the port and so outlast the pass. They must be back at
        // zero afterwards, or the next drawing through the same port would start in the middle of
        // a count and leave out other copies.
        EXPECT_EQ(canvas.port.everyNth.step, 0);
        EXPECT_EQ(canvas.port.everyNth.countdown, 0);
        EXPECT_EQ(canvas.port.everyNth.count, 0);
        return xs;
    };
    const std::set<int> full = drawnCentres({0, 0, 2100, 200});
    EXPECT_EQ(full.size(), 15u);  // copies 0, 7, 14, ... 98
    // The copies left of the rectangle come first: skipping them must still count them.
    const std::set<int> half = drawnCentres({1000, 0, 2100, 200});
    // The full pass draws x = 10, 150, ... 1970. With the left edge at 1000 the copy at 990 ends
    // at 995 and drops out, so 1130 to 1970 remain. Were the skipped copies not counted, the count
    // would start at copy 50, the first to reach the rectangle, and x = 1010 would be drawn
    // instead.
    std::set<int> expected;
    for (int x : full)
        if (x + 5 >= 1000) expected.insert(x);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(half, expected);

    // With no redraw pass in progress the window decides.
    Rect16 empty;
    Rect16SetEmpty(&empty);
    sketch->window = {1000, 0, 2100, 200};
    EXPECT_EQ(drawnCentres(empty), expected);

    EXPECT_EQ(KernelNestingCounter, nesting);
    EXPECT_EQ(std::memcmp(before.data(), circle, before.size()), 0);
}

TEST_F(ViewClassInstances, LoopLendsTheOwnersLookAndRestoresOnAStop) {
    GObj* segment = Straight(14, {0, 0}, {10, 0});
    // The segment's own colour and its hidden flag are set so that they differ from what the
    // visitor should see. A loop that failed to lend the owner's look, or left the traced object
    // hidden, would show up in the recorded values.
    segment->colour = RGB(1, 2, 3);
    segment->hidden = 1;
    ViewClassContext ctx{};
    auto records = Copies(segment, 3, &ctx, [&](int i) {
        StraightObjSetPoints(segment, {0, 10.0 * i}, {10, 10.0 * i});
    });
    // Copies has left the segment at y = 20. It goes back to y = 0 before its bytes are saved, so
    // the final comparison is with a position that differs from the last copy visited, at y = 10.
    StraightObjSetPoints(segment, {0, 0}, {10, 0});
    GObj* owner = Owner(segment);
    std::vector<unsigned char> before(sizeof(StraightObject));
    std::memcpy(before.data(), segment, before.size());
    owner->colour = RGB(200, 100, 50);
    owner->lineWidth = 3;
    ViewClassArray array{records.data(), 3, ctx.stride};
    struct Seen {
        std::vector<double> y;
        std::vector<uint32_t> colour;
        std::vector<int> hidden, width;
    } seen;
    const int16_t nesting = KernelNestingCounter;
    // For each record the loop restores the copy into the traced object, lends it the owner's look
    // and calls the visitor with that object. The return value tells whether the walk ran to its
    // end: the visitor stops it here, so 0 is expected.
    const int all = ViewClassEnumInstances(
        owner, segment, &ctx, ViewClassEnumArray, &array,
        [](void* data, GObj* t, const void*, int drawn, int index) {
            auto* s = static_cast<Seen*>(data);
            EXPECT_EQ(drawn, 1);
            // The nesting counter stays above zero while a visitor runs and must return to its
            // earlier value afterwards, also when the walk is cut short.
            EXPECT_GT(KernelNestingCounter, 0);
            s->y.push_back(StraightObjRecord(t)->y0);
            s->colour.push_back(t->colour);
            s->hidden.push_back(t->hidden);
            s->width.push_back(t->lineWidth);
            // Index 0 returns 1 and the walk goes on; index 1 returns 0 and ends it. The third
            // copy, at y = 20, is not seen, which is why seen.y holds just 0 and 10.
            return index < 1;  // stops after the second copy
        },
        &seen);
    EXPECT_EQ(all, 0);
    EXPECT_EQ(seen.y, (std::vector<double>{0, 10}));
    EXPECT_EQ(seen.colour, (std::vector<uint32_t>{RGB(200, 100, 50), RGB(200, 100, 50)}));
    EXPECT_EQ(seen.hidden, (std::vector<int>{0, 0}));
    EXPECT_EQ(seen.width, (std::vector<int>{3, 3}));
    EXPECT_EQ(KernelNestingCounter, nesting);
    // Stopping early must not skip the clean-up. Position, colour, width and the hidden flag all
    // have to be back as they were, so the whole record is compared and not single fields.
    EXPECT_EQ(std::memcmp(before.data(), segment, before.size()), 0);
}

// --- Sample arrays ---

TEST_F(ViewClassInstances, CopySamplesOnlyForPlainRecords) {
    // Copying the bytes of a sample array works for rows up to kViewArcs. A text record holds a
    // tree and a sampled curve record holds a block of samples, so a byte copy of those would
    // leave two arrays owning the same memory, and such rows must refuse.
    unsigned char data[4 * 40];
    for (size_t i = 0; i < sizeof data; i++) data[i] = static_cast<unsigned char>(i * 7);
    for (int row = 0; row < kViewClassCount; row++) {
        SCOPED_TRACE(row);
        // The output starts as a nonzero address so that a refusal is seen to write null. A caller
        // can then pass the result on without first looking at the return value.
        void* out = reinterpret_cast<void*>(1);
        const int ok = ViewClassCopySamples(row, data, 4, 40, &out);
        EXPECT_EQ(ok, row <= kViewArcs);
        if (!ok) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        EXPECT_EQ(std::memcmp(out, data, sizeof data), 0);
        ViewClassFreeSamples(row, out, 4, 40);
    }
    FailingAllocator fake;
    // The guard is declared after the fake allocator and is therefore destroyed before it, so the
    // fake outlives the time it is installed.
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    void* out = reinterpret_cast<void*>(1);
    // A row that can be copied still has to report 0 and give null when the allocation fails, with
    // no block left behind.
    EXPECT_EQ(ViewClassCopySamples(kViewCircles, data, 4, 40, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(ViewClassInstances, TextCopiesOwnTheirTrees) {
    GObj* text = gobjtest::FreeOfClass(kClassText, 17);
    ASSERT_NE(text, nullptr);
    text->defined = 1;
    auto* to = reinterpret_cast<TextObject*>(text);
    // The tree is made when the new object does not have one yet, because the copier needs a
    // source tree and the layout values set below are written into it.
    if (!to->tree) to->tree = MfsNewTextNodeA(nullptr, "ab", 2);
    ASSERT_NE(to->tree, nullptr);
    text->bounds = {10, 20, 40, 35};
    ViewClassContext ctx{};
    // The array is made by ViewClassAllocSamples and given back to ViewClassFreeSamples at the end
    // with the same row, count and size. That pair is what releases the trees inside the records;
    // freeing the bare block would lose them.
    void* samples = ViewClassAllocSamples(kViewTexts, 3, sizeof(ViewTextRecord));
    ASSERT_NE(samples, nullptr);
    int first = 0, size = 0;
    ViewClassTable[kViewTexts].recordSize(0, text, &first, &size);
    ctx.recordSize = size;
    ViewClassCopier copy = ViewClassTable[kViewTexts].snapshot(&ctx, text);
    for (int i = 0; i < 3; i++) copy(&ctx, text, static_cast<char*>(samples) + i * size);
    // Writing a record again gives up its previous tree. The copy is laid out as the source.
    to->tree->x = 3;
    // The fields get different values so that a mix-up between two of them would show. They are
    // changed after the first round of copies, which means the record must take the new layout
    // when it is written again.
    to->tree->width = 41;
    to->tree->ascent = 9;
    to->tree->top = 11;
    to->tree->descent = 4;
    to->tree->dirty = 0;
    copy(&ctx, text, samples);
    const auto* r = static_cast<const ViewTextRecord*>(samples);
    ASSERT_NE(r->tree, nullptr);
    EXPECT_NE(r->tree, reinterpret_cast<TextObject*>(text)->tree);
    const MfsNode* a = r->tree;
    const MfsNode* b = to->tree;
    // Both trees are followed in step down their first children. The loop ends as soon as either
    // runs out, and the two null checks after it then make sure that the chains are equally long.
    for (; a && b; a = a->firstChild, b = b->firstChild) {
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->dirty, b->dirty);
        EXPECT_EQ(a->x, b->x);
        EXPECT_EQ(a->y, b->y);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->ascent, b->ascent);
        EXPECT_EQ(a->top, b->top);
        EXPECT_EQ(a->descent, b->descent);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    // Restoring a copy into the moved object lends it the copy's tree with the source's bounds
    // and defined flag.
    MfsNode* own = to->tree;
    text->bounds = {500, 500, 530, 515};
    text->defined = 0;
    // Restoring a text lends the record's tree instead of copying it, so the object and the record
    // point to the same nodes until the object's own tree is put back.
    EXPECT_EQ(ViewClassTable[kViewTexts].restore(&ctx, text, samples), 1);
    EXPECT_EQ(to->tree, r->tree);
    const Rect16 source = {10, 20, 40, 35};
    EXPECT_EQ(std::memcmp(&text->bounds, &source, sizeof source), 0);
    EXPECT_EQ(text->defined, 1);
    // The object's own tree must return before the samples are freed. Otherwise
    // ViewClassFreeSamples would free the lent tree, MfsFreeTree would free it a second time, and
    // the object's own tree would be lost.
    to->tree = own;
    ViewClassFreeSamples(kViewTexts, samples, 3, size);  // leaks show under the sanitizer
    MfsFreeTree(to->tree);
    // The pointer is cleared so that the text object, which lives on after the test body, does not
    // keep the address of a freed tree.
    to->tree = nullptr;
}

}  // namespace

namespace {

// --- Hit and rectangle tests over copies ---

using ViewClassHits = ViewClassTest;

TEST_F(ViewClassHits, EdgesOfEachRow) {
    // Each object's copy 0 is where it stands; copy 1 is shifted by (0, 100).
    GObj* point = Point({50, 50});
    GObj* segment = Straight(14, {10, 50}, {90, 50});
    GObj* circle = Circle({50, 50}, 20);
    GObj* interior = CircleInterior({50, 50}, 20);
    // A pentagram: its centre lies inside twice and so misses under the even-odd rule.
    std::vector<GeomPoint> star;
    // Each step turns by 4 pi / 5, or 144 degrees, so the edges cross and form the star. The first
    // vertex is the top one, at (50, 10); the second is at 54 degrees, where (73.5, 82.4) rounds
    // to (74, 82).
    for (int k = 0; k < 5; k++) {
        const double a = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({std::round(50 + 40 * std::cos(a)), std::round(50 + 40 * std::sin(a))});
    }
    GObj* pentagram = Polygon(star);
    // The hit area of a point is a square with this half width. Its corner at (50 + g, 150 + g)
    // still hits although it lies farther from the centre than g, while one pixel more to the
    // right misses.
    const int g = int(std::ceil(PointStyleOf(point->pointSize).dotRadius)) + 1;
    struct Case {
        const char* what;
        GObj* obj;
        Point16 hit, miss;
    };
    // The hits all belong to copy 1, which lies 100 lower than the object itself. A test that
    // looked just at the first record or at the object's own position would miss them.
    const Case cases[] = {
        {"point corner of its square",
         point,
         {int16_t(50 + g), int16_t(150 + g)},
         {int16_t(50 + g + 1), 150}},
        {"segment end", segment, {90, 150}, {95, 150}},
        {"segment beside", segment, {50, 151}, {50, 155}},
        {"circle ring", circle, {70, 150}, {50, 150}},
        {"interior disc", interior, {50, 150}, {50, 175}},
        {"pentagram point", pentagram, {50, 115}, {50, 105}},
        {"pentagram centre", pentagram, {50, 115}, {50, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* obj = c.obj;
        ViewClassContext ctx{};
        ctx.mode = 1;
        const GeomPoint shift[2] = {{0, 0}, {0, 100}};
        // Every placement is computed from the starting position and not added to the last one.
        // The pentagram's vertices are set from the untouched star array for the same reason, so
        // copy 0 is the object exactly as it was built.
        auto records = Copies(obj, 2, &ctx, [&](int i) {
            if (obj == point) PointObjPlace(obj, {50, 50 + shift[i].y});
            if (obj == segment)
                StraightObjSetPoints(obj, {10, 50 + shift[i].y}, {90, 50 + shift[i].y});
            if (obj == circle || obj == interior) {
                reinterpret_cast<CircleObject*>(obj)->centre[1] = 50 + shift[i].y;
                CircleObjUpdateScreen(obj);
            }
            if (obj == pentagram) {
                auto* p = reinterpret_cast<PolygonObject*>(obj);
                for (int k = 0; k < p->count; k++) p->vertices[k].y = star[k].y + shift[i].y;
            }
        });
        GObj* owner = Owner(obj);
        ViewClassArray array{records.data(), 2, ctx.stride};
        ViewClassRecord view{ctx, ObjClassTable[obj->objClass].viewClass};
        const ViewClassRow* row = ViewClassRowOf(obj);
        EXPECT_EQ(row->hitTest(c.hit, owner, &view, ViewClassEnumArray, &array), 1);
        EXPECT_EQ(row->hitTest(c.miss, owner, &view, ViewClassEnumArray, &array), 0);
        // The point's hit position is the corner of its hit square, so its rectangle is placed
        // about the centre of the copy instead. The other kinds use a rectangle of 2 by 2 about
        // the position that hit.
        const Point16 at = obj == point ? Point16{50, 150} : c.hit;
        const Rect16 around = {int16_t(at.x - 1), int16_t(at.y - 1), int16_t(at.x + 1),
                               int16_t(at.y + 1)};
        // For the circle and the disc just the far rectangle is checked. When one of these rows
        // changes, this test says nothing about its answer for a rectangle that meets the copy.
        if (obj != circle && obj != interior) {
            EXPECT_EQ(row->rectTest(&around, owner, &view, ViewClassEnumArray, &array), 1);
        }
        const Rect16 far = {300, 300, 310, 310};
        EXPECT_EQ(row->rectTest(&far, owner, &view, ViewClassEnumArray, &array), 0);
    }
}

TEST_F(ViewClassHits, TextsByTheirBoundsArcsThroughTheirClass) {
    // Text copies: inside the bounds, edges included; an undefined copy is never hit.
    GObj* text = gobjtest::FreeOfClass(kClassText, 17);
    ASSERT_NE(text, nullptr);
    GObj* textOwner = Owner(text);
    // The trees are null because a text copy is hit by its bounds alone. The third record is
    // undefined but has bounds that contain (5, 5), so the last point case shows that the flag is
    // looked at and not just the rectangle.
    std::vector<ViewTextRecord> texts = {{nullptr, 1, {40, 40, 60, 50}},
                                         {nullptr, 1, {40, 140, 60, 150}},
                                         {nullptr, 0, {0, 0, 9, 9}}};
    ViewClassRecord textView{{1, 0, int(sizeof(ViewTextRecord)), int(sizeof(ViewTextRecord)), 0},
                             kViewTexts};
    ViewClassArray textArray{texts.data(), 3, int(sizeof(ViewTextRecord))};
    const ViewClassRow& textRow = ViewClassTable[kViewTexts];
    struct PointCase {
        Point16 pt;
        int hit;
    };
    // The right and bottom edges belong to the text: (60, 150) is the far corner of the second
    // copy and hits, while (61, 150) is one pixel outside. On the upper side, (40, 140) hits and
    // (50, 139) misses.
    for (const PointCase& c :
         {PointCase{{60, 150}, 1}, PointCase{{40, 140}, 1}, PointCase{{61, 150}, 0},
          PointCase{{50, 139}, 0}, PointCase{{5, 5}, 0}}) {
        EXPECT_EQ(textRow.hitTest(c.pt, textOwner, &textView, ViewClassEnumArray, &textArray),
                  c.hit)
            << c.pt.x << ", " << c.pt.y;
    }
    // The first rectangle shares just the corner (60, 150) with the second copy, and that is
    // enough. The second lies between the copies, clear of the bottom edge at 50 and of the top
    // edge at 140.
    const Rect16 touching = {60, 150, 70, 160}, between = {0, 60, 100, 130};
    EXPECT_EQ(textRow.rectTest(&touching, textOwner, &textView, ViewClassEnumArray, &textArray), 1);
    EXPECT_EQ(textRow.rectTest(&between, textOwner, &textView, ViewClassEnumArray, &textArray), 0);

    // Arc copies through the arc's own test: the far copy's end point hits, its centre misses
    // (a plain arc is hit on its ring), and the arc is back where it stood afterwards.
    GObj* arc = Arc({50, 50}, 20, 0.3, 2.0);
    arc->defined = 1;
    auto* a = reinterpret_cast<ArcObject*>(arc);
    // Moving an arc takes two steps: the centre is changed and ArcFinishCompute then renews the
    // values derived from it. The end point and centre read below are such screen fields and would
    // be out of date without the second step.
    auto place = [&](double y) {
        a->centre[1] = y;
        ArcFinishCompute(arc, 1);
    };
    ViewClassContext ctx{};
    ctx.mode = 1;
    auto records = Copies(arc, 2, &ctx, [&](int i) { place(50 + 100 * i); });
    // The screen positions are read while the arc still stands at y = 150, where the last copy
    // left it. They must be taken before place(50) moves it back, or they would describe the near
    // copy.
    const Point16 end = a->screenP0;
    const Point16 centre = {a->screenCentre[0], a->screenCentre[1]};
    place(50);
    GObj* arcOwner = Owner(arc);
    std::vector<unsigned char> before(sizeof(ArcObject));
    std::memcpy(before.data(), arc, before.size());
    ViewClassRecord arcView{ctx, kViewArcs};
    ViewClassArray arcArray{records.data(), 2, ctx.stride};
    const ViewClassRow& arcRow = ViewClassTable[kViewArcs];
    EXPECT_EQ(arcRow.hitTest(end, arcOwner, &arcView, ViewClassEnumArray, &arcArray), 1);
    EXPECT_EQ(arcRow.hitTest(centre, arcOwner, &arcView, ViewClassEnumArray, &arcArray), 0);
    const Rect16 aroundEnd = {int16_t(end.x - 1), int16_t(end.y - 1), int16_t(end.x + 1),
                              int16_t(end.y + 1)};
    const Rect16 far = {300, 300, 310, 310};
    EXPECT_EQ(arcRow.rectTest(&aroundEnd, arcOwner, &arcView, ViewClassEnumArray, &arcArray), 1);
    EXPECT_EQ(arcRow.rectTest(&far, arcOwner, &arcView, ViewClassEnumArray, &arcArray), 0);
    EXPECT_EQ(std::memcmp(before.data(), arc, before.size()), 0);
}

TEST_F(ViewClassHits, FirstHitEndsTheWalk) {
    GObj* point = Point({50, 50});
    ViewClassContext ctx{};
    ctx.mode = 1;
    // All five copies lie in the same place, so each of them would be hit by (50, 50). The number
    // of visits then tells how far the walk went before it stopped.
    auto records = Copies(point, 5, &ctx, [&](int) {});
    GObj* owner = Owner(point);
    // The enumerator gets a single user pointer, so the array and the visit counter travel
    // together in one struct.
    struct Counted {
        ViewClassArray array;
        int visits = 0;
    } counted{{records.data(), 5, ctx.stride}};
    ViewClassRecord view{ctx, kViewPoints};
    // A stand-alone enumerator with the same duties as ViewClassEnumArray: hand each record and
    // its index to the visitor, stop with 0 as soon as the visitor returns 0, and return 1 after a
    // full walk. The visit is counted before the call, so the record that ends the walk is
    // included.
    const ViewClassEnumerator counting = [](void* user, ViewClassVisitor visit, void* state) {
        auto* c = static_cast<Counted*>(user);
        for (int i = 0; i < c->array.count; i++) {
            c->visits++;
            if (!visit(state, static_cast<char*>(c->array.records) + i * c->array.stride, i))
                return 0;
        }
        return 1;
    };
    EXPECT_EQ(ViewClassTable[kViewPoints].hitTest({50, 50}, owner, &view, counting, &counted), 1);
    EXPECT_EQ(counted.visits, 1);
    // A record in line with its neighbours is still drawn as a dot, so it is the one hit; an
    // undefined one is passed over.
    reinterpret_cast<ViewPointRecord*>(records.data())->link = 3;
    counted.visits = 0;
    EXPECT_EQ(ViewClassTable[kViewPoints].hitTest({50, 50}, owner, &view, counting, &counted), 1);
    EXPECT_EQ(counted.visits, 1);
    reinterpret_cast<ViewPointRecord*>(records.data())->link = 0;
    counted.visits = 0;
    EXPECT_EQ(ViewClassTable[kViewPoints].hitTest({50, 50}, owner, &view, counting, &counted), 1);
    // The undefined first record is looked at and passed over and the second one hits, so the
    // count is two. Going on to the fifth record would mean that the hit did not stop the walk.
    EXPECT_EQ(counted.visits, 2);
}

}  // namespace

namespace {

// --- Connected loci and point copies ---

class LocusDraw : public ViewClassTest {
  protected:
    // A sampled-curve owner tracing a point, with the samples given.
    void Samples(std::vector<ViewPointRecord> s, bool colours = false) {
        // Lays the samples out as the passes read them. With colours each record is followed by 8
        // bytes, of which the first 4 hold the colour and the rest pad, so that the doubles of the
        // next record stay aligned.
        samples = std::move(s);
        const int size = int(sizeof(ViewPointRecord)) + (colours ? 8 : 0);
        bytes.assign(samples.size() * size, 0);
        for (size_t i = 0; i < samples.size(); i++) {
            std::memcpy(bytes.data() + i * size, &samples[i], sizeof(ViewPointRecord));
            if (colours) {
                const uint32_t c = RGB(i % 256, 0, 0);
                std::memcpy(bytes.data() + i * size + sizeof(ViewPointRecord), &c, 4);
            }
        }
        // The traced point and the owner are made here just when the test has not set them. A test
        // that wants an owner of another class assigns both first, and a later call on the same
        // fixture keeps the earlier owner.
        if (!traced) traced = Point({0, 0});
        if (!owner) owner = Owner(traced, kClassSampled);
        reinterpret_cast<SampledCurve*>(owner)->domain.sampleCount = int32_t(samples.size());
        // The context says how to read the block: records of sizeof(ViewPointRecord) bytes, placed
        // size bytes apart, with a colour behind each when colours is set.
        view.context = {1, 0, int(sizeof(ViewPointRecord)), size, colours};
        // The array points into bytes, so it holds good until bytes is next changed. Calling
        // Samples again renews both together.
        array = {bytes.data(), int(samples.size()), size};
    }
    std::vector<double> Polylines(Canvas& canvas, bool selected = false) {
        // Runs one pass and returns the point count of each polyline in drawing order. The first
        // logged argument of GdipDrawLines is the count; the coordinates follow it.
        plat::CallLog log;
        (selected ? ViewClassTable[0].drawSelected : ViewClassTable[0].draw)(
            &canvas.port, owner, &view, ViewClassEnumArray, &array);
        std::vector<double> counts;
        for (const auto& c : CallsNamed(log, "GdipDrawLines")) counts.push_back(c.args[0]);
        return counts;
    }
    GObj* traced = nullptr;
    GObj* owner = nullptr;
    std::vector<ViewPointRecord> samples;
    std::vector<unsigned char> bytes;
    ViewClassRecord view{};
    ViewClassArray array{};
};

std::vector<ViewPointRecord> Line(int n, double x0, double dx, double y = 50) {
    std::vector<ViewPointRecord> s;
    // The first sample gets link 1, which begins a piece, and the others get 2, which joins them
    // to the sample before. In the tests that follow, 0 marks an undefined sample and 3 one that
    // lies in line with its neighbours.
    for (int i = 0; i < n; i++) s.push_back({x0 + dx * i, y, double(i), i ? 2 : 1, 0});
    return s;
}

TEST_F(LocusDraw, PolylinesOfFourHundredPoints) {
    Canvas canvas(sketch, 1100, 100);
    Samples(Line(1000, 10, 1));
    // A polyline holds at most 400 points and the next begins with the last point of the one
    // before, so that no gap appears. Samples 0 to 399 make the first, 399 to 798 the second and
    // 798 to 999 the third: 400 + 400 + 202 = 1002, the 1000 samples plus two shared points.
    EXPECT_EQ(Polylines(canvas), (std::vector<double>{400, 400, 202}));
}

TEST_F(LocusDraw, RunsOutsideCollapse) {
    Canvas canvas(sketch, 200, 100);
    // Right out of the window for 300 samples and back again.
    std::vector<ViewPointRecord> s = Line(50, 100, 2);      // 100 ... 198
    std::vector<ViewPointRecord> out = Line(300, 400, 1);   // far right
    std::vector<ViewPointRecord> back = Line(50, 198, -2);  // 198 ... 100
    // Line starts each list with link 1. Without setting it to 2 here, the way out and the way
    // back would begin new pieces, and the test would show breaks instead of the handling of
    // samples outside the window.
    for (auto& r : out) r.link = 2;
    for (auto& r : back) r.link = 2;
    s.insert(s.end(), out.begin(), out.end());
    s.insert(s.end(), back.begin(), back.end());
    // The 50 samples inside plus the first one outside give 51 points, and the last one outside
    // plus the 50 coming back give 51 again. The 298 samples between them are left out, while the
    // strokes still leave and enter the window in the right direction.
    Samples(s);
    // The way out ends at its first outside sample; the way back starts at the last one.
    EXPECT_EQ(Polylines(canvas), (std::vector<double>{51, 51}));
}

TEST_F(LocusDraw, BreaksAndPieceStarts) {
    Canvas canvas(sketch, 400, 100);
    std::vector<ViewPointRecord> s = Line(10, 10, 5);
    s[4].link = 0;  // a break: pieces 0 ... 3 and 5 ... 9 (5 continues into nothing drawn alone)
    s[7].link = 1;  // a new piece from 7
    s[8].link = 3;  // passed over without copy colours
    Samples(s);
    // Samples 0 to 3 give 4 points. Sample 4 is undefined, so 5 and 6 form a polyline of 2
    // although sample 5 is flagged as joined. Sample 7 begins a new piece, 8 is passed over, and 7
    // and 9 make the last 2.
    EXPECT_EQ(Polylines(canvas), (std::vector<double>{4, 2, 2}));
}

TEST_F(LocusDraw, CopyColoursDrawOneSegmentPerSample) {
    Canvas canvas(sketch, 400, 100);
    Samples(Line(6, 10, 20), true);
    plat::CallLog log;
    // A polyline has a single pen colour, so with copy colours each joined sample needs a stroke
    // of its own from the sample before it. Six samples give five segments of two points.
    ViewClassTable[0].draw(&canvas.port, owner, &view, ViewClassEnumArray, &array);
    const auto lines = CallsNamed(log, "GdipDrawLines");
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& l : lines) EXPECT_EQ(l.args[0], 2);
}

TEST_F(LocusDraw, SelectedIsAHollowBand) {
    Canvas canvas(sketch, 200, 100);
    Samples(Line(150, 20, 1));
    owner->lineWidth = 1;
    // The band is made by stroking the same 150 points twice, first wide in the highlight colour
    // and then narrower in the background colour. With fewer than 400 points each stroke is a
    // single polyline.
    EXPECT_EQ(Polylines(canvas, true), (std::vector<double>{150, 150}));
    const auto v = canvas.View();
    EXPECT_EQ(plattest::RgbAt(v, 80, 50), kBackground);  // the centre line
    // The inner stroke is two pixels wider than the line and the outer one two wider again. For a
    // line of width 1 that is 3 inside 5: the rows up to 1 from the centre are background and the
    // row at (3 + 2) / 2 = 2 is highlight.
    const int band = int(LineStyleOf(1).width) + 2;
    EXPECT_EQ(plattest::RgbAt(v, 80, 50 - (band + 2) / 2), kHighlight);  // the band's edge
}

TEST_F(LocusDraw, SelectedBandGolden) {
    Canvas canvas(sketch, 120, 90);
    // The sine takes the band through rising, falling and level stretches in one picture. Its y
    // values stay between 20 and 70 and x runs from 10 to 110, so the whole band fits the canvas
    // of 120 by 90.
    std::vector<ViewPointRecord> wave;
    for (int i = 0; i <= 100; i++)
        wave.push_back({10.0 + i, 45 + 25 * std::sin(i / 15.0), double(i), i ? 2 : 1, 0});
    Samples(wave);
    owner->lineWidth = 1;
    EXPECT_EQ(Polylines(canvas, true), (std::vector<double>{101, 101}));
    const auto v = canvas.View();
    EXPECT_TRUE(plattest::CompareToGolden("locus_selected_band", v));
    // At the lowest point (x = 10 + 15 pi / 2, y = 70) the band runs level: background on the
    // centre line, highlight on the band's edges above and below.
    const int band = int(LineStyleOf(1).width) + 2;
    EXPECT_EQ(plattest::RgbAt(v, 34, 70), kBackground);
    EXPECT_EQ(plattest::RgbAt(v, 34, 70 - (band + 2) / 2), kHighlight);
    EXPECT_EQ(plattest::RgbAt(v, 34, 70 + (band + 2) / 2), kHighlight);
}

TEST_F(LocusDraw, SelectedDotsOfAnUnconnectedOwner) {
    Canvas canvas(sketch, 400, 100);
    // The traced point and the owner are assigned before Samples is called, because Samples would
    // otherwise make an owner of class kClassSampled, whose samples are connected.
    traced = Point({0, 0});
    owner = Owner(traced, kClassIterImage);  // not connected: every copy gets a dot
    Samples(Line(7, 10, 40));
    plat::CallLog log;
    ViewClassTable[0].drawSelected(&canvas.port, owner, &view, ViewClassEnumArray, &array);
    const auto dots = CallsNamed(log, "GdipFillEllipse");
    ASSERT_EQ(dots.size(), 7u);
    // The fourth dot belongs to sample 3 at x = 10 + 3 * 40 = 130. Its radius of 4.5 gives a box
    // of 9 by 9 that starts 4.5 to the left of and above (130, 50).
    EXPECT_EQ(dots[3].args, (std::vector<double>{130 - 4.5, 50 - 4.5, 9, 9}));
}

TEST_F(LocusDraw, NoPointBufferDrawsNothing) {
    Canvas canvas(sketch, 400, 100);
    // Canvas, samples and owner are ready before the failing allocator is installed, so the
    // failure falls on what the drawing itself asks for. The pass then has to draw nothing and
    // leave no block behind.
    Samples(Line(20, 10, 5));
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    EXPECT_TRUE(Polylines(canvas).empty());
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

}  // namespace

namespace {

using ViewCopyDraw = ViewClassTest;

TEST_F(ViewCopyDraw, PolygonCopiesShareOneBrush) {
    Canvas canvas(sketch, 300, 100);
    // The scroll origin differs in x and y, so an exchange of the two, or a missing subtraction,
    // would change the rendering origin checked at the end of each case.
    canvas.port.scrollOrigin = {5, 7};
    GObj* triangle = Polygon({{10, 10}, {40, 10}, {25, 40}});
    ViewClassContext ctx{};
    ctx.mode = 1;
    auto plain = Copies(triangle, 3, &ctx, [&](int i) {
        auto* p = reinterpret_cast<PolygonObject*>(triangle);
        // The shift adds to the vertices as they stand, so the copies lie 0, 60 and 120 to the
        // right. The pixel checks look for them at x = 25, 85 and 145.
        for (int k = 0; k < 3; k++) p->vertices[k].x += i ? 60 : 0;
    });
    // The same copies with a colour word each.
    const int stride = ctx.recordSize + 4;
    std::vector<unsigned char> coloured(3 * stride);
    for (int i = 0; i < 3; i++) {
        // The colour sits directly behind the record, at recordSize, and the stride grows by its 4
        // bytes. It is written with memcpy because that position need not be aligned for a 32-bit
        // value.
        std::memcpy(&coloured[i * stride], &plain[i * ctx.recordSize], ctx.recordSize);
        const uint32_t c = RGB(10 * i, 0, 0);
        std::memcpy(&coloured[i * stride + ctx.recordSize], &c, 4);
    }
    GObj* owner = Owner(triangle);
    struct Case {
        const char* what;
        bool colours, highlighted, selected;
        size_t recolours, outlines;
    };
    // The second row uses the same shapes without colours and so must come out in the owner's ink.
    // In the highlighted row the copies do carry colours, but highlighting takes precedence: the
    // fill keeps the owner's colour and each copy gets an outline.
    const Case cases[] = {
        {"copy colours", true, false, false, 3, 0},
        {"plain", false, false, false, 0, 0},
        {"highlighted: outline, no copy colours", true, true, false, 0, 3},
        {"selected: hatch only", false, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy of the context. The colour flag and the wider stride
        // therefore do not reach the next case, which may use the plain block.
        ViewClassContext vc = ctx;
        vc.copyColours = c.colours;
        vc.stride = c.colours ? stride : ctx.recordSize;
        ViewClassRecord view{vc, kViewPolygons};
        ViewClassArray array{c.colours ? coloured.data() : plain.data(), 3, vc.stride};
        owner->flags = c.highlighted ? 1 : 0;
        plat::CallLog log;
        (c.selected ? ViewClassTable[3].drawSelected : ViewClassTable[3].draw)(
            &canvas.port, owner, &view, ViewClassEnumArray, &array);
        EXPECT_EQ(CallsNamed(log, "GdipFillPolygon").size(), 3u);
        EXPECT_EQ(CallsNamed(log, "GdipDrawPolygon").size(), c.outlines);
        // Each copy in its own colour, or all in the owner's.
        if (!c.selected) {
            for (int i = 0; i < 3; i++) {
                const COLORREF want = c.recolours ? RGB(10 * i, 0, 0) : kInk;
                EXPECT_EQ(plattest::RgbAt(canvas.View(), 25 + 60 * i, 20), want) << i;
            }
        }
        const auto origin = CallsNamed(log, "GdipSetRenderingOrigin");
        // One call for three fills shows that the brush is set up once for the pass. The origin is
        // the top left of the first copy, (10, 10), less the scroll origin: (5, 3).
        ASSERT_EQ(origin.size(), 1u);
        EXPECT_EQ(origin[0].args, (std::vector<double>{10 - 5, 10 - 7}));
    }
    owner->flags = 0;
}

}  // namespace

namespace {

TEST_F(ViewCopyDraw, PrintScaleDrawsMappedScratchCopies) {
    Canvas canvas(sketch, 400, 200);
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    // Mapping adds the origin first and multiplies afterwards. The second dot goes from (50, 40.5)
    // to ((50 + 10) * 2, (40.5 + 5) * 2) = (120, 91), and the first, at 60.5 by 70, has its x
    // rounded to 61.
    PrintScale.origin = {10, 5};
    // Point copies as dots.
    GObj* point = Point({0, 0});
    GObj* owner = Owner(point);
    std::vector<ViewPointRecord> dots = {{20.25, 30, 0, 1, 0}, {50, 40.5, 1, 1, 0}};
    const std::vector<ViewPointRecord> dotsBefore = dots;
    ViewClassRecord view{{1, 0, int(sizeof(ViewPointRecord)), int(sizeof(ViewPointRecord)), 0},
                         kViewPoints};
    ViewClassArray array{dots.data(), 2, int(sizeof(ViewPointRecord))};
    {
        plat::CallLog log;
        ViewClassTable[0].drawScaled(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        const auto fills = CallsNamed(log, "GdipFillEllipse");
        ASSERT_EQ(fills.size(), 2u);
        const double r = PointStyleOf(owner->pointSize).dotRadius;
        EXPECT_NEAR(fills[0].args[0] + r, 61, 1e-4);  // (20.25 + 10) * 2 rounded
        EXPECT_NEAR(fills[0].args[1] + r, 70, 1e-4);
        EXPECT_NEAR(fills[1].args[0] + r, 120, 1e-4);
        EXPECT_NEAR(fills[1].args[1] + r, 91, 1e-4);
    }
    // The mapping must work on scratch copies, because the array goes on serving the screen at
    // sketch scale. Mapped in place, the records would be moved a second time by the next print
    // pass.
    EXPECT_EQ(std::memcmp(dots.data(), dotsBefore.data(), sizeof(ViewPointRecord) * 2), 0);

    // Polygon copies.
    GObj* triangle = Polygon({{10, 10}, {40, 10}, {25, 40}});
    ViewClassContext ctx{};
    ctx.mode = 1;
    auto records = Copies(triangle, 1, &ctx, [](int) {});
    const auto recordsBefore = records;
    GObj* polyOwner = Owner(triangle);
    ViewClassRecord polyView{ctx, kViewPolygons};
    ViewClassArray polyArray{records.data(), 1, ctx.stride};
    ViewClassTable[3].drawScaled(&canvas.port, polyOwner, &polyView, ViewClassEnumArray,
                                 &polyArray);
    EXPECT_EQ(records, recordsBefore);
    // The triangle's mapped centroid ((25 + 10) * 2, (20 + 5) * 2) is filled; its sketch-scale
    // centroid is not.
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 70, 50), kInk);
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 25, 15), kBackground);
}

}  // namespace

namespace {

TEST_F(ViewCopyDraw, StraightCopiesTakeTheGdiPathOnlyForAxisParallelGrids) {
    GObj* segment = Straight(14, {0, 0}, {10, 0});
    GObj* owner = Owner(segment);
    struct Case {
        const char* what;
        std::vector<std::array<double, 4>> copies;
        int width = 1;
        float opacity = 1;
        int dash = 2;
        bool colours = false, printing = false;
        bool gdi;
    };
    // The direct path needs the copies to share one direction. The vertical pair qualifies as well
    // as the horizontal one, while one of each does not, nor does a single oblique copy among
    // horizontal ones.
    const std::vector<std::array<double, 4>> horizontal = {{10, 10, 90, 10}, {10, 30, 90, 30}};
    const std::vector<std::array<double, 4>> vertical = {{10, 10, 10, 40}, {50, 10, 50, 40}};
    const std::vector<std::array<double, 4>> mixed = {{10, 10, 90, 10}, {10, 10, 10, 40}};
    const std::vector<std::array<double, 4>> oblique = {{10, 10, 90, 10}, {10, 10, 90, 40}};
    // Apart from direction, every other condition is broken once on the horizontal pair: even
    // width, opacity below 1, dash, copy colours and printing. The widths 1 and 3 stay on the
    // direct path and can be centred on a pixel row; 2 cannot.
    const Case cases[] = {
        {"horizontal", horizontal, 1, 1, 2, false, false, true},
        {"vertical", vertical, 1, 1, 2, false, false, true},
        {"mixed", mixed, 1, 1, 2, false, false, false},
        {"one oblique", oblique, 1, 1, 2, false, false, false},
        {"width 3", horizontal, 3, 1, 2, false, false, true},
        {"width 2", horizontal, 2, 1, 2, false, false, false},
        {"translucent", horizontal, 1, 0.5f, 2, false, false, false},
        {"dashed", horizontal, 1, 1, 1, false, false, false},
        {"copy colours", horizontal, 1, 1, 2, true, false, false},
        {"printing", horizontal, 1, 1, 2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(sketch, 100, 50);
        // Line style 2 at the case's width.
        const float savedWidth = LineStyleTable[2].width;
        // The style table is shared by the whole program, so the width is put back right after the
        // drawing and before any result is checked.
        LineStyleTable[2].width = float(c.width);
        owner->lineWidth = 2;
        owner->opacity = c.opacity;
        owner->lineDash = c.dash;
        PrintScale.printing = c.printing;
        // The block has room for a colour behind each record in every case. Whether it is read
        // depends on the context's copyColours flag, so the cases differ in that flag and not in
        // their layout.
        const int stride = int(sizeof(ViewStraightRecord)) + 8;
        std::vector<unsigned char> bytes(c.copies.size() * stride);
        for (size_t i = 0; i < c.copies.size(); i++) {
            ViewStraightRecord r{};
            std::copy(c.copies[i].begin(), c.copies[i].end(), r.p);
            r.defined = 1;
            std::memcpy(&bytes[i * stride], &r, sizeof r);
            const uint32_t colour = kInk;
            std::memcpy(&bytes[i * stride + sizeof r], &colour, 4);
        }
        ViewClassRecord view{{1, 0, int(sizeof(ViewStraightRecord)), stride, c.colours},
                             kViewStraights};
        ViewClassArray array{bytes.data(), int(c.copies.size()), stride};
        plat::CallLog log;
        ViewClassTable[1].draw(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        PrintScale.printing = 0;
        LineStyleTable[2].width = savedWidth;
        // The two paths exclude each other: a pass makes one LineTo per copy or one GdipDrawLine
        // per copy, and the other count has to be zero.
        EXPECT_EQ(CallsNamed(log, "LineTo").size(), c.gdi ? c.copies.size() : 0u);
        EXPECT_EQ(CallsNamed(log, "GdipDrawLine").size(), c.gdi ? 0u : c.copies.size());
        if (c.gdi) {
            // Exact pixels: the line's own pixels in the ink, the next row clear.
            const auto& first = c.copies[0];
            const int x = int((first[0] + first[2]) / 2), y = int((first[1] + first[3]) / 2);
            EXPECT_EQ(plattest::RgbAt(canvas.View(), x, y), kInk);
            // The first pixel beyond the line is width / 2 + 1 away from its centre, measured
            // across it. For width 1 that is 1, so the centre row is ink and the next is clear;
            // for width 3 it is 2, so the row at 1 is still ink. A vertical line is measured along
            // x.
            const int beyond = c.width / 2 + 1;
            const bool flat = first[1] == first[3];
            EXPECT_EQ(plattest::RgbAt(canvas.View(), flat ? x : x + beyond, flat ? y + beyond : y),
                      kBackground);
            EXPECT_EQ(plattest::RgbAt(canvas.View(), flat ? x : x + beyond - 1,
                                      flat ? y + beyond - 1 : y),
                      kInk);
        }
    }
}

TEST_F(ViewCopyDraw, SelectedStraightsAreThinnedParallelPairs) {
    GObj* segment = Straight(14, {0, 0}, {10, 0});
    GObj* owner = Owner(segment, kClassSampled);
    std::vector<ViewStraightRecord> copies(32);
    // The copies are horizontal and one pixel apart, with y = 5 + i, so a drawn line's y tells
    // which copy it came from.
    for (int i = 0; i < 32; i++) copies[i] = {{10, 5.0 + i, 90, 5.0 + i}, {}, 1};
    reinterpret_cast<SampledCurve*>(owner)->domain.sampleCount = 32;  // step 2: every third copy
    ViewClassRecord view{
        {1, 0, int(sizeof(ViewStraightRecord)), int(sizeof(ViewStraightRecord)), 0},
        kViewStraights};
    ViewClassArray array{copies.data(), 32, int(sizeof(ViewStraightRecord))};
    Canvas canvas(sketch, 100, 60);
    // The line style's selection offset, one more when highlighted.
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        owner->flags = highlighted ? 1 : 0;
        plat::CallLog log;
        ViewClassTable[1].drawSelected(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        const auto lines = CallsNamed(log, "GdipDrawLine");
        ASSERT_EQ(lines.size(), 2u * 11);  // copies 0, 3, ... 30, two lines each
        // A selected copy is drawn as two parallel lines, one on each side of its true position at
        // distance d. The gap between the first two calls is thus 2 * d, and highlighting widens
        // it by 2.
        const double d = LineStyleOf(owner->lineWidth).selectionOffset + (highlighted ? 1 : 0);
        EXPECT_NEAR(std::fabs(lines[0].args[1] - lines[1].args[1]), 2 * d, 1e-4);
        EXPECT_EQ(canvas.port.everyNth.step, 0);
    }
    owner->flags = 0;
}

}  // namespace

namespace {

TEST_F(LocusDraw, EndMarkShapes) {
    const LineStyle& s = LineStyleOf(1);
    // The expected shapes are written in terms of the line style's own measures, so a change to
    // the numbers in the style table leaves the test valid.
    const double w = s.width, b = s.arrowSize, h = s.endDotRadius;
    struct Case {
        int kind;
        GeomPoint u;
        std::vector<GeomPoint> want;
    };
    const GeomPoint p = {100, 50};
    const Case cases[] = {
        {kEndMarkSquare,
         {1, 0},
         {{100 - h, 50 - h}, {100 + h, 50 - h}, {100 + h, 50 + h}, {100 - h, 50 + h}}},
        // Pointing right: tip ahead by the width, wings back by b and out by b / 2.
        {kEndMarkDart,
         {1, 0},
         {{100 + w, 50},
          {100 + w - b, 50 + b / 2},
          {100 + w - b / 2, 50},
          {100 + w - b, 50 - b / 2}}},
        // Pointing up the screen.
        {kEndMarkDart,
         {0, -1},
         {{100, 50 - w},
          {100 + b / 2, 50 - w + b},
          {100, 50 - w + b / 2},
          {100 - b / 2, 50 - w + b}}},
        {kEndMarkNone, {1, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " (" << c.u.x << ", " << c.u.y << ")");
        GeomPoint out[4];
        // The function returns the number of corners and writes them to out, which has room for
        // the four that a square or a dart needs; kEndMarkNone gives 0. The corners are compared
        // by index, so their order counts: for a dart it is the tip, one wing, the notch and the
        // other wing.
        const int n = LocusEndMarkShape(p, c.kind, c.u, 1, out);
        ASSERT_EQ(size_t(n), c.want.size());
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(out[i].x, c.want[i].x, 1e-9) << i;
            EXPECT_NEAR(out[i].y, c.want[i].y, 1e-9) << i;
        }
    }
}

}  // namespace

namespace {

TEST_F(LocusDraw, AHandMadePlotDrawsItsSamples) {
    Canvas canvas(sketch, 1100, 100);
    traced = Point({0, 0});
    owner = Owner(traced, kClassSampled);
    auto* c = reinterpret_cast<SampledCurve*>(owner);
    ASSERT_TRUE(LocusSetSampleCount(owner, 1000) == 1 || c->domain.sampleCount > 0);
    c->instanceRow = 0;
    c->colourPerSample = 0;
    c->domain.discrete = 0;
    // The loop fills as many samples as the curve really has. The step 1000.0 / n keeps the run
    // between x = 10 and 1010 whatever that count is, so the pixel checked at x = 500 stays on the
    // line.
    const int n = c->domain.sampleCount;
    for (int i = 0; i < n; i++) {
        PlotSample* s = SampledCurveSample(c, i);
        *s = {10.0 + i * 1000.0 / n, 50, double(i), i ? kLinkJoined : kLinkPieceStart, 0};
    }
    plat::CallLog log;
    SampledCurveDrawCopies(&canvas.port, owner, 0);
    int points = 0;
    const auto lines = CallsNamed(log, "GdipDrawLines");
    for (const auto& l : lines) points += int(l.args[0]);
    ASSERT_FALSE(lines.empty());
    // Each polyline after the first restarts at the previous one's last point.
    EXPECT_EQ(points, n + int(lines.size()) - 1);
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 500, 50), kInk);
}

}  // namespace

namespace {

// --- Sampled curves: their own samples, and as traced objects (row 5) ---

std::vector<PlotSample> RunOf(int n, double x0, double dx, double y) {
    std::vector<PlotSample> s;
    // As in Line, the first sample begins a piece and the rest are joined, but the records are
    // PlotSample, the form a curve keeps for itself.
    for (int i = 0; i < n; i++) s.push_back({x0 + dx * i, y, double(i), i ? 2 : 1, 0});
    return s;
}

using SampledCurveCopies = ViewClassTest;

TEST_F(SampledCurveCopies, CopierCopiesFlagBoundsAndSamplesAndReallocates) {
    GObj* a = Curve(RunOf(10, 10, 5, 20));
    auto* c = reinterpret_cast<SampledCurve*>(a);
    const ViewClassRow& row = ViewClassTable[kViewSampled];
    int first = -1, size = 0;
    row.recordSize(0, a, &first, &size);
    EXPECT_EQ(size, int(sizeof(ViewCurveRecord)));
    ViewClassContext ctx{};
    ctx.recordSize = ctx.stride = size;
    const ViewClassCopier copy = row.snapshot(&ctx, a);
    ASSERT_NE(copy, nullptr);
    // The record has to start out as zeros: the copier looks at the block already held in order to
    // reuse or release it, and zero stands for holding none.
    std::vector<unsigned char> records(size_t(size), 0);
    auto* r = reinterpret_cast<ViewCurveRecord*>(records.data());
    // Checks that the record holds a block of its own with the source's bytes, and the source's
    // bounds and flag. It reads the curve as it is at the moment of the call, so it serves after
    // each change below.
    auto same = [&]() {
        EXPECT_EQ(r->bytes, c->domain.sampleCount * int(c->sampleSize));
        EXPECT_NE(r->samples, c->samples);
        EXPECT_EQ(std::memcmp(r->samples, c->samples, size_t(r->bytes)), 0);
        EXPECT_EQ(std::memcmp(&r->bounds, &a->bounds, sizeof(Rect16)), 0);
        EXPECT_EQ(r->defined, 1);
    };
    copy(&ctx, a, r);
    same();
    // The same size keeps the block; a new size reallocates it.
    void* block = r->samples;
    // One sample is altered without changing the size. The block may then stay, but its contents
    // must be written again; a copier that skipped equal sizes altogether would fail here.
    SampledCurveSample(c, 3)->y = 77;
    copy(&ctx, a, r);
    same();
    EXPECT_EQ(r->samples, block);
    SetSamples(a, RunOf(25, 0, 2, 40));
    copy(&ctx, a, r);
    same();
    // An undefined curve gives an undefined copy.
    a->defined = 0;
    copy(&ctx, a, r);
    EXPECT_EQ(r->defined, 0);
    a->defined = 1;
    {
        // Out of memory: the copy is undefined and holds nothing; nothing leaks.
        SetSamples(a, RunOf(30, 0, 2, 40));
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        copy(&ctx, a, r);
        EXPECT_EQ(r->defined, 0);
        EXPECT_EQ(r->bytes, 0);
        EXPECT_EQ(r->samples, nullptr);
    }
    // After a failed copy the record is an empty one again, so the next copy can fill it as if it
    // were new.
    copy(&ctx, a, r);
    same();
    // Freeing the array frees the copies (ASan would report a leak otherwise).
    void* array = ViewClassAllocSamples(kViewSampled, 1, size);
    // Moving the bytes hands the sample block over to the array, and ViewClassFreeSamples then
    // frees the block together with the array. The vector still holds the old address but releases
    // nothing except its own bytes.
    std::memcpy(array, records.data(), size_t(size));
    ViewClassFreeSamples(kViewSampled, array, 1, size);
}

// A locus of a text holds a tree per sample; a copy of that locus (an iteration's image of it)
// keeps trees of its own, so the locus sampling again, which frees the trees it replaces, leaves
// the copy readable. Copying again and freeing the copy free what it held (ASan checks both).
TEST_F(SampledCurveCopies, ACopyOfATextLocusKeepsItsTreesWhenTheLocusSamplesAgain) {
    GObj* a = Curve(RunOf(3, 10, 5, 20));
    auto* c = reinterpret_cast<SampledCurve*>(a);
    const auto sampleTexts = [&](const std::u16string& text) {
        // The old samples are released under the row they were made for, which is kViewPoints the
        // first time and kViewTexts later. The row and size fields change afterwards. For texts
        // this release also frees each sample's tree, the event the copy has to survive.
        ViewClassFreeSamples(c->instanceRow, c->samples, c->domain.sampleCount, c->sampleSize);
        c->instanceRow = kViewTexts;
        // The record size is rounded up to a multiple of 8 so that every record in the array
        // starts aligned: 33 to 40 all become 40, and a size that is already a multiple stays as
        // it is.
        c->sampleSize = uint16_t((sizeof(ViewTextRecord) + 7) & ~size_t(7));
        c->samples = ViewClassAllocSamples(kViewTexts, 3, c->sampleSize);
        ASSERT_NE(c->samples, nullptr);
        c->domain.sampleCount = 3;
        for (int i = 0; i < 3; ++i) {
            auto* t = reinterpret_cast<ViewTextRecord*>(static_cast<char*>(c->samples) +
                                                        size_t(i) * c->sampleSize);
            // Each sample gets a tree of two levels, a row with one text below it. A copy that
            // took over just the root and shared the child would read freed memory after the next
            // sampling.
            t->tree = MfsNewNode(kMfsRow, nullptr, 0);
            ASSERT_NE(t->tree, nullptr);
            ASSERT_NE(MfsNewTextNodeW(t->tree, text.data(), int32_t(text.size())), nullptr);
            t->defined = 1;
            t->bounds = {int16_t(10 * i), 0, int16_t(10 * i + 8), 8};
        }
    };
    const auto textOf = [](const ViewTextRecord* t) {
        // Gives the text of the first child, or an empty string when there is no tree or the child
        // is not a text. A lost tree therefore shows up as a wrong string and not as a crash.
        const MfsNode* leaf = t->tree ? t->tree->firstChild : nullptr;
        if (!leaf || leaf->type != kMfsText) return std::u16string();
        const auto* n = static_cast<const MfsTextNode*>(leaf);
        return std::u16string(n->text, size_t(n->length));
    };
    sampleTexts(u"AB");
    // The assertions inside sampleTexts end just the lambda. This check ends the test as well,
    // before it goes on with samples that were not made.
    ASSERT_FALSE(HasFatalFailure());
    const ViewClassRow& row = ViewClassTable[kViewSampled];
    int first = -1, size = 0;
    row.recordSize(0, a, &first, &size);
    ViewClassContext ctx{};
    ctx.recordSize = ctx.stride = size;
    const ViewClassCopier copy = row.snapshot(&ctx, a);
    ASSERT_NE(copy, nullptr);
    void* array = ViewClassAllocSamples(kViewSampled, 1, size);
    ASSERT_NE(array, nullptr);
    auto* r = static_cast<ViewCurveRecord*>(array);
    for (const char16_t* next : {u"CD", u"EF"}) {
        copy(&ctx, a, r);
        ASSERT_NE(r->samples, nullptr);
        ASSERT_EQ(r->bytes, 3 * int(c->sampleSize));
        // The text is read from the locus before it samples again, since that frees the trees the
        // string comes from. In the first round the copy must still read AB while the locus holds
        // CD; in the second it takes CD, giving up AB, and keeps it while the locus goes on to EF.
        const std::u16string was = textOf(static_cast<const ViewTextRecord*>(c->samples));
        sampleTexts(next);
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 3; ++i) {
            const auto* t = reinterpret_cast<const ViewTextRecord*>(
                static_cast<const char*>(r->samples) + size_t(i) * c->sampleSize);
            EXPECT_EQ(textOf(t), was) << "sample " << i;
            EXPECT_EQ(t->defined, 1);
            EXPECT_EQ(t->bounds.left, 10 * i);
        }
    }
    ViewClassFreeSamples(kViewSampled, array, 1, size);
}

TEST_F(SampledCurveCopies, ALocusOfACurveDrawsAndHitsItsCopiesThroughTheClassSlots) {
    Canvas canvas(sketch, 300, 200);
    // The traced curve: a horizontal run in its own look, at y = 150 after the copies are taken.
    GObj* a = Curve(RunOf(21, 50, 5, 20));
    a->colour = RGB(0, 200, 0);
    a->lineWidth = 2;
    auto* ac = reinterpret_cast<SampledCurve*>(a);
    // The traced curve has end marks and a look of its own. Neither should appear in the drawing:
    // the copies take the owner's ink, and the owner's arrows are off.
    ac->domain.arrows = 1;
    ac->endMark[0] = ac->endMark[1] = kEndMarkSquare;
    // Its locus: three copies at y = 20, 60 and 100.
    GObj* b = Owner(a, kClassSampled);
    auto* bc = reinterpret_cast<SampledCurve*>(b);
    // The owner's existing samples are released while its row, count and size still belong to
    // them. After the next lines the same fields describe an array of curve records.
    ViewClassFreeSamples(bc->instanceRow, bc->samples, bc->domain.sampleCount, bc->sampleSize);
    bc->instanceRow = kViewSampled;
    bc->tracedClass = kClassSampled;
    bc->colourPerSample = 0;
    bc->domain.discrete = 0;
    bc->domain.arrows = 0;
    bc->domain.domainKind = kCurveDomainBounded;
    bc->sampleSize = uint16_t((sizeof(ViewCurveRecord) + 7) & ~size_t(7));
    bc->samples = ViewClassAllocSamples(kViewSampled, 3, bc->sampleSize);
    bc->domain.sampleCount = 3;
    ViewClassContext ctx{};
    const ViewClassCopier copy = ViewClassTable[kViewSampled].snapshot(&ctx, a);
    for (int i = 0; i < 3; i++) {
        // The one traced curve is refilled for each copy, giving runs at y = 20, 60 and 100. Each
        // record keeps a block of its own, so refilling the curve does not disturb the copies
        // already made.
        SetSamples(a, RunOf(21, 50, 5, 20 + 40 * i));
        copy(&ctx, a, SampledCurveSample(bc, i));
    }
    SetSamples(a, RunOf(21, 50, 5, 150));
    // The owner's bounds are set by hand to cover the three copies and to leave out y = 150, where
    // the traced curve now stands.
    b->bounds = {50, 20, 150, 100};
    const auto before = Image(a);
    const int16_t nesting = KernelNestingCounter;
    sketch->redrawRect = {0, 0, 300, 200};

    {
        plat::CallLog log;
        ObjClassTable[kClassSampled].draw(&canvas.port, b);
        // One polyline per copy, no end marks (the locus's arrows are off), in the locus's look.
        EXPECT_EQ(CallsNamed(log, "GdipDrawLines").size(), 3u);
        EXPECT_TRUE(CallsNamed(log, "GdipFillPolygon").empty());
    }
    const auto v = canvas.View();
    for (int y : {20, 60, 100}) EXPECT_EQ(plattest::RgbAt(v, 100, y), kInk) << y;
    EXPECT_EQ(plattest::RgbAt(v, 100, 150), kBackground);
    EXPECT_EQ(plattest::RgbAt(v, 100, 40), kBackground);
    // The pass works through the traced curve, so its record and its samples must be the same
    // bytes afterwards. The image was taken after the last SetSamples and includes the address of
    // the sample block.
    EXPECT_EQ(Image(a), before);

    const ObjClassRow& cls = ObjClassTable[kClassSampled];
    EXPECT_EQ(cls.hitTest({100, 60}, b), 1);
    EXPECT_EQ(cls.hitTest({100, 80}, b), 0);
    EXPECT_EQ(cls.hitTest({100, 150}, b), 0);  // the traced curve itself is no copy
    // The first rectangle lies across the copy at y = 100. The second covers y = 75 to 85, inside
    // the owner's bounds but between the copies at 60 and 100, so a test of the bounds alone would
    // wrongly report a hit.
    const Rect16 onCopy = {95, 98, 105, 102}, between = {95, 75, 105, 85};
    EXPECT_EQ(cls.rectTest(&onCopy, b), 1);
    EXPECT_EQ(cls.rectTest(&between, b), 0);
    EXPECT_EQ(Image(a), before);
    EXPECT_EQ(KernelNestingCounter, nesting);
}

TEST_F(SampledCurveCopies, APlotDrawsAndHitsItsOwnSamplesThroughTheClassSlots) {
    Canvas canvas(sketch, 300, 100);
    GObj* plot = Curve(RunOf(41, 50, 5, 50));
    const ObjClassRow& cls = ObjClassTable[kClassSampled];
    {
        plat::CallLog log;
        cls.draw(&canvas.port, plot);
        ASSERT_EQ(CallsNamed(log, "GdipDrawLines").size(), 1u);
        // The run from x = 50 to 250 is one piece of 41 samples, well below the 400 points of a
        // polyline, so a single call has to carry them all.
        EXPECT_EQ(CallsNamed(log, "GdipDrawLines")[0].args[0], 41);
    }
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 150, 50), kInk);
    EXPECT_EQ(cls.hitTest({150, 50}, plot), 1);
    EXPECT_EQ(cls.hitTest({150, 80}, plot), 0);
    // Selected: the hollow band.
    {
        plat::CallLog log;
        cls.drawSelected(&canvas.port, plot);
        EXPECT_EQ(CallsNamed(log, "GdipDrawLines").size(), 2u);
    }
    // A curve without samples draws nothing and is hit nowhere; its rectangle test is its bounds.
    auto* c = reinterpret_cast<SampledCurve*>(plot);
    // The pointer is set aside and put back at the end, so the curve gets its block back. The
    // sample count stays at 41 meanwhile, which means the drawing must be stopped by the null
    // pointer itself.
    void* samples = c->samples;
    c->samples = nullptr;
    {
        plat::CallLog log;
        cls.draw(&canvas.port, plot);
        EXPECT_TRUE(CallsNamed(log, "GdipDrawLines").empty());
    }
    EXPECT_EQ(cls.hitTest({150, 50}, plot), 0);
    const Rect16 inside = {140, 45, 160, 55};
    EXPECT_EQ(cls.rectTest(&inside, plot), 1);
    c->samples = samples;
}

}  // namespace

namespace {

TEST_F(ViewClassHits, ConnectedCopiesAlongTheirJoinedSegments) {
    // 50 -> 100 joined; 150 passed over (type 3) inside 100 -> 200; a break at 250; 300 -> 350.
    std::vector<PlotSample> s = RunOf(7, 50, 50, 50);
    // The samples lie at x = 50, 100, ... 350. Sample 2, at 150, is in line with its neighbours,
    // sample 4, at 250, is undefined, and sample 5, at 300, begins a new piece that sample 6
    // joins.
    s[2].link = kLinkStraight;
    s[4].link = kLinkUndefined;
    s[5].link = kLinkPieceStart;
    GObj* curve = Curve(s);
    // A segment is hit up to one line width, rounded up, from its centre. The miss is placed 3
    // pixels farther out because the same position is also tested with a rectangle reaching 1
    // pixel to each side, which still has to stay clear.
    const int reach = int(std::ceil(LineStyleOf(curve->lineWidth).width));
    struct Case {
        Point16 pt;
        int hit;
    };
    const Case cases[] = {
        {{75, 50}, 1},
        {{75, int16_t(50 + reach)}, 1},
        {{75, int16_t(50 + reach + 3)}, 0},
        {{175, 50}, 1},  // the segment from 100 to 200 over the passed-over record
        {{225, 50}, 0},  // towards the break: nothing is joined
        {{275, 50}, 0},  // across the break
        {{325, 50}, 1},
        {{25, 50}, 0},
    };
    const ObjClassRow& cls = ObjClassTable[kClassSampled];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << ", " << c.pt.y);
        EXPECT_EQ(cls.hitTest(c.pt, curve), c.hit);
        const Rect16 around = {int16_t(c.pt.x - 1), int16_t(c.pt.y - 1), int16_t(c.pt.x + 1),
                               int16_t(c.pt.y + 1)};
        EXPECT_EQ(cls.rectTest(&around, curve), c.hit);
    }
    // Drawn as dots, the samples are hit by their dot and nothing between them.
    reinterpret_cast<SampledCurve*>(curve)->domain.discrete = 1;
    // Once the curve is drawn as dots there is nothing between the samples, so (75, 50), a hit
    // above, is now a miss. (101, 51) falls within the dot of the sample at 100.
    EXPECT_EQ(cls.hitTest({75, 50}, curve), 0);
    EXPECT_EQ(cls.hitTest({101, 51}, curve), 1);
    // Every defined sample is drawn as a dot, the one in line with its neighbours too.
    EXPECT_EQ(cls.hitTest({150, 50}, curve), 1);
}

// --- End marks drawn by the locus pass ---

TEST_F(LocusDraw, EndMarksOfACurveDrawnNormally) {
    struct Case {
        const char* what;
        int start, end;
        bool arrows, selected, traced, firstUndefined;
        size_t marks;
        bool square;  // the start square's pixel is inked
    };
    // A mark is drawn when the arrows are on and the pass is a normal one that leaves no trace.
    // Each end is decided separately: an undefined first sample loses the start mark, while the
    // mark at the other end remains.
    const Case cases[] = {
        {"square and dart", kEndMarkSquare, kEndMarkDart, true, false, false, false, 2, true},
        {"dart only", kEndMarkNone, kEndMarkDart, true, false, false, false, 1, false},
        {"both none", kEndMarkNone, kEndMarkNone, true, false, false, false, 0, false},
        {"arrows off", kEndMarkSquare, kEndMarkDart, false, false, false, false, 0, false},
        {"selected", kEndMarkSquare, kEndMarkDart, true, true, false, false, 0, false},
        {"leaving a trace", kEndMarkSquare, kEndMarkDart, true, false, true, false, 0, false},
        {"undefined first sample", kEndMarkSquare, kEndMarkDart, true, false, false, true, 1,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas canvas(sketch, 300, 100);
        std::vector<PlotSample> s = RunOf(21, 50, 5, 50);
        // The link has to be changed before Curve is called, because Curve copies the samples into
        // a block of its own.
        if (k.firstUndefined) s[0].link = kLinkUndefined;
        GObj* curve = Curve(s);
        auto* c = reinterpret_cast<SampledCurve*>(curve);
        c->domain.arrows = k.arrows;
        c->endMark[0] = k.start;
        c->endMark[1] = k.end;
        // The directions are set by hand and point outwards, to the left at the start and to the
        // right at the end. They give the marks the way they face.
        c->endDirection[0][0] = -1;
        c->endDirection[0][1] = 0;
        c->endDirection[1][0] = 1;
        c->endDirection[1][1] = 0;
        curve->traced = k.traced;
        plat::CallLog log;
        (k.selected ? ObjClassTable[kClassSampled].drawSelected
                    : ObjClassTable[kClassSampled].draw)(&canvas.port, curve);
        EXPECT_EQ(CallsNamed(log, "GdipFillPolygon").size(), k.marks);
        // The start square spans 2 x endDotRadius about (50, 50): pixel (49, 51) is off the line.
        EXPECT_EQ(plattest::RgbAt(canvas.View(), 49, 51), k.square ? kInk : kBackground);
    }
}

// --- Selecting many circle copies; arc interiors ---

TEST_F(ViewCopyDraw, SelectingSixteenHundredCircleCopiesDrawsSixteen) {
    GObj* circle = Circle({10, 50}, 3);
    ViewClassContext ctx{};
    auto records = Copies(circle, 1600, &ctx, [&](int i) {
        auto* c = reinterpret_cast<CircleObject*>(circle);
        // The copies form 4 rows of 400, with x from 5 to 2000 and y = 20, 40, 60 and 80. All of
        // them lie inside the redraw rectangle, so what is missing in the selected pass is missing
        // because of the thinning.
        c->centre[0] = 5 + (i % 400) * 5;
        c->centre[1] = 20 + (i / 400) * 20;
        CircleObjUpdateScreen(circle);
    });
    GObj* owner = Owner(circle, kClassSampled);
    reinterpret_cast<SampledCurve*>(owner)->domain.sampleCount = 1600;
    ViewClassArray array{records.data(), 1600, ctx.stride};
    ViewClassRecord view{ctx, kViewCircles};
    Canvas canvas(sketch, 2010, 100);
    sketch->redrawRect = {0, 0, 2010, 100};
    // The ellipses one circle draws, selected and not.
    auto ellipses = [&](ObjDrawFn slot) {
        // Counts the ellipses that one circle takes in the given slot. The expectations below are
        // multiples of this, so the test does not depend on how many strokes the class uses for
        // one circle.
        plat::CallLog log;
        slot(&canvas.port, circle);
        return CallsNamed(log, "GdipDrawEllipse").size();
    };
    const size_t selectedOne = ellipses(ObjClassTable[circle->objClass].drawSelected);
    const size_t plainOne = ellipses(ObjClassTable[circle->objClass].draw);
    ASSERT_GT(selectedOne, 0u);
    {
        plat::CallLog log;
        ViewClassTable[kViewCircles].drawSelected(&canvas.port, owner, &view, ViewClassEnumArray,
                                                  &array);
        EXPECT_EQ(CallsNamed(log, "GdipDrawEllipse").size(), 16 * selectedOne);  // step 100
    }
    EXPECT_EQ(canvas.port.everyNth.step, 0);
    EXPECT_EQ(canvas.port.everyNth.countdown, 0);
    EXPECT_EQ(canvas.port.everyNth.count, 0);
    // Drawn normally, every copy.
    {
        plat::CallLog log;
        ViewClassTable[kViewCircles].draw(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        EXPECT_EQ(CallsNamed(log, "GdipDrawEllipse").size(), 1600 * plainOne);
    }
}

TEST_F(ViewCopyDraw, StraightCopiesAtThePrintScaleDrawMappedScratchCopies) {
    Canvas canvas(sketch, 400, 200);
    GObj* segment = Straight(14, {10, 20}, {60, 20});
    GObj* owner = Owner(segment);
    ViewClassContext ctx{};
    ctx.mode = 1;
    // The copies are horizontal lines from x = 10 to 60 at y = 20 and 60. They are records in
    // sketch coordinates, and the print scale is set after they are taken.
    auto records = Copies(segment, 2, &ctx, [&](int i) {
        StraightObjSetPoints(segment, {10, 20.0 + 40 * i}, {60, 20.0 + 40 * i});
    });
    const auto before = records;
    ViewClassRecord view{ctx, kViewStraights};
    ViewClassArray array{records.data(), 2, ctx.stride};
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    PrintScale.origin = {10, 5};
    ViewClassTable[kViewStraights].drawScaled(&canvas.port, owner, &view, ViewClassEnumArray,
                                              &array);
    EXPECT_EQ(records, before);
    // (x + 10) * 2 and (y + 5) * 2: the copies run from x = 40 to 140 at y = 50 and 130.
    const auto v = canvas.View();
    for (int y : {50, 130}) {
        // At the mapped height it is enough that something other than background was drawn, since
        // the printed width is not the subject here. Six pixels higher the canvas has to be clear.
        EXPECT_NE(plattest::RgbAt(v, 90, y), kBackground) << y;
        EXPECT_EQ(plattest::RgbAt(v, 90, y - 6), kBackground) << y;
    }
    EXPECT_EQ(plattest::RgbAt(v, 35, 20), kBackground);  // where the unmapped copy would be
}

// --- The save hook asks the traced object's view class ---

TEST_F(ViewClassRows, LocusSaveHookAsksTheTracedViewClass) {
    GObj* point = Point({10, 10});
    GObj* text = gobjtest::FreeOfClass(kClassText, 0);
    struct Case {
        GObj* traced;
        int kindCode;
        int result;
    };
    // The answers agree with the table: the point's row accepts every file kind, and the text's
    // row accepts just 5, so kinds 1 and 4 give the code 13.
    const Case cases[] = {
        {point, 1, 0}, {point, 4, 0}, {point, 5, 0}, {text, 1, 13}, {text, 4, 13}, {text, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.traced->objClass << " " << c.kindCode);
        GObj* locus = Owner(c.traced, kClassSampled);
        locus->constraint = 42;
        int32_t state = 0;
        DocFormatDescriptor desc{};
        desc.fileKind = c.kindCode;
        // The second argument is the phase. In phase 0 a locus, recognised by constraint 42, asks
        // the traced object's row; in phase 1, or with constraint 86, the same text gives 0 even
        // for a kind that was refused before.
        EXPECT_EQ(SampledCurveSaveHook(locus, 0, &desc, 0, &state), c.result);
        // Only the locus construction asks; later phases never refuse.
        EXPECT_EQ(SampledCurveSaveHook(locus, 1, &desc, 0, &state), 0);
        locus->constraint = 86;
        EXPECT_EQ(SampledCurveSaveHook(locus, 0, &desc, 0, &state), 0);
    }
}

}  // namespace

namespace {

TEST_F(LocusDraw, SelectedDotsSpreadOverASampledCurve) {
    struct Case {
        const char* what;
        int count;
        int domainKind;
        Rect16 bounds;
        size_t dots;
    };
    // The counts are those of the multiples of the step below n, without zero: 9, 18, ... 99 makes
    // 11 and 10, 20, ... 90 makes 9. In the small case the step is 99 / 5 = 19, and 19, 38, 57, 76
    // and 95 make 5.
    const Case cases[] = {
        // e = 10: open curves step (n - 1) / 10, closed ones n / 10.
        {"open", 100, kCurveDomainBounded, {0, 0, 200, 100}, 11},  // step 9
        {"closed", 100, kCurveDomainClosed, {0, 0, 200, 100}, 9},  // step 10
        {"small: e = 5", 100, kCurveDomainBounded, {0, 0, 30, 10}, 5},
        {"tiny: e = 0, no dots", 100, kCurveDomainBounded, {0, 0, 2, 2}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas canvas(sketch, 300, 100);
        GObj* curve = Curve(RunOf(k.count, 10, 2, 50));
        auto* c = reinterpret_cast<SampledCurve*>(curve);
        c->domain.discrete = 1;
        c->domain.domainKind = k.domainKind;
        // The bounds replace those computed from the samples. All cases keep the same 100 samples,
        // so the difference in the number of dots comes from the bounds and the kind of domain.
        curve->bounds = k.bounds;
        ViewClassRecord view{{0, 0, int(sizeof(PlotSample)), int(sizeof(PlotSample)), 0},
                             kViewPoints};
        ViewClassArray array{c->samples, k.count, int(sizeof(PlotSample))};
        plat::CallLog log;
        ViewClassTable[kViewPoints].drawSelected(&canvas.port, curve, &view, ViewClassEnumArray,
                                                 &array);
        const auto dots = CallsNamed(log, "GdipFillEllipse");
        ASSERT_EQ(dots.size(), k.dots);
        if (!dots.empty()) {
            EXPECT_EQ(dots[0].args[2], 9);  // radius 4.5
        }
    }
}

TEST_F(LocusDraw, WidthsAndTheOutcodeRectangle) {
    // Widths: the line style's, 2 more when highlighted.
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        Canvas canvas(sketch, 300, 100);
        GObj* curve = Curve(RunOf(41, 50, 5, 50));
        curve->lineWidth = 2;
        curve->flags = highlighted ? 1 : 0;
        ObjClassTable[kClassSampled].draw(&canvas.port, curve);
        const auto v = canvas.View();
        const int half = int(LineStyleOf(2).width) / 2;  // 3 pixels wide: rows 49 ... 51
        const COLORREF ink = highlighted ? kSelection : kInk;
        EXPECT_EQ(plattest::RgbAt(v, 150, 50 - half), ink);
        // A width of 3 covers rows 49 to 51, so row 48 is already clear. Highlighted, the line is
        // 5 wide and covers 48 to 52, which makes row 48 ink and row 47 the first clear one.
        EXPECT_EQ(plattest::RgbAt(v, 150, 50 - half - 1), highlighted ? ink : kBackground);
        EXPECT_EQ(plattest::RgbAt(v, 150, 50 - half - 2), kBackground);
    }
    // A solid locus is cut by the visible rectangle, a dashed one by the clip rectangle: a run
    // leaving the clip rectangle ends its polyline at the first sample 5 pixels beyond it.
    for (int dash : {2, 0}) {
        SCOPED_TRACE(dash);
        Canvas canvas(sketch, 400, 100);
        // The clip rectangle ends at x = 200 although the canvas is 400 wide, so the two
        // rectangles give different cuts for the same run.
        canvas.port.clipRect = {0, 0, 200, 100};
        GObj* curve = Curve(RunOf(41, 100, 5, 50));  // 100 ... 300
        curve->lineDash = dash;
        plat::CallLog log;
        ObjClassTable[kClassSampled].draw(&canvas.port, curve);
        const auto lines = CallsNamed(log, "GdipDrawLines");
        ASSERT_EQ(lines.size(), 1u);
        // The samples lie at 100 + 5 * i. When dashed, the one at 205 still counts as near enough
        // and the one at 210 ends the polyline: (210 - 100) / 5 + 1 = 23 points. The solid run
        // stays in view up to 300 and keeps all 41.
        EXPECT_EQ(lines[0].args[0], dash == 2 ? 41 : 23);  // 100 ... 210 when dashed
    }
}

}  // namespace

namespace {

// The ellipse calls of a drawing.
std::vector<std::vector<double>> Ellipses(const plat::CallLog& log) {
    std::vector<std::vector<double>> out;
    for (const auto& c : CallsNamed(log, "GdipDrawEllipse")) out.push_back(c.args);
    return out;
}

TEST_F(ViewCopyDraw, GenericCopiesLookLikeTheTracedClassDrawnInTheOwnersStyle) {
    GObj* circle = Circle({60, 50}, 20);
    // The circle's own colour and width differ from the owner's, so copies drawn without the lent
    // look would not match the reference picture.
    circle->colour = RGB(0, 200, 0);
    circle->lineWidth = 1;
    ViewClassContext ctx{};
    ctx.mode = 1;
    auto records = Copies(circle, 2, &ctx, [&](int i) {
        reinterpret_cast<CircleObject*>(circle)->centre[0] = 60 + 100 * i;
        CircleObjUpdateScreen(circle);
    });
    GObj* owner = Owner(circle);
    owner->colour = RGB(200, 0, 0);
    owner->lineWidth = 3;
    owner->opacity = 0.5f;
    ViewClassRecord view{ctx, kViewCircles};
    ViewClassArray array{records.data(), 2, ctx.stride};
    Canvas copies(sketch, 260, 100);
    sketch->redrawRect = {0, 0, 260, 100};
    ViewClassTable[kViewCircles].draw(&copies.port, owner, &view, ViewClassEnumArray, &array);
    // The same circles drawn by their class with the owner's colour, width and opacity.
    Canvas reference(sketch, 260, 100);
    // The circle is about to take on the owner's look for the reference picture. Its bytes are
    // kept and put back afterwards, so that the print pass again starts with a traced object in
    // its own look.
    const std::vector<unsigned char> saved(
        reinterpret_cast<unsigned char*>(circle),
        reinterpret_cast<unsigned char*>(circle) + sizeof(CircleObject));
    circle->colour = owner->colour;
    circle->lineWidth = owner->lineWidth;
    circle->opacity = owner->opacity;
    for (double x : {60.0, 160.0}) {
        reinterpret_cast<CircleObject*>(circle)->centre[0] = x;
        CircleObjUpdateScreen(circle);
        ObjClassTable[circle->objClass].draw(&reference.port, circle);
    }
    std::memcpy(static_cast<void*>(circle), saved.data(), saved.size());
    const auto a = copies.View(), b = reference.View();
    // With radius 20 the circles cross x = 40 and 80, and 140 and 180, at their sides, and y = 30
    // and 70 at top and bottom. The rows one pixel to either side take in the edge of the stroke,
    // where a different width or opacity would show.
    for (int x : {40, 60, 80, 140, 160, 180})
        for (int y : {29, 30, 31, 49, 50, 51, 69, 70, 71})
            EXPECT_EQ(plattest::RgbAt(a, x, y), plattest::RgbAt(b, x, y)) << x << ", " << y;
    // Two empty pictures would also agree, so one pixel on the left side of the first circle has
    // to be drawn.
    EXPECT_NE(plattest::RgbAt(a, 40, 50), kBackground);

    // Mode 2 draws each copy through the class's print-scale slot.
    PrintScale.printing = 1;
    PrintScale.factor = 2;
    PrintScale.origin = {0, 0};
    plat::CallLog scaledCopies;
    ViewClassTable[kViewCircles].drawScaled(&copies.port, owner, &view, ViewClassEnumArray, &array);
    const auto viaRow = Ellipses(scaledCopies);
    std::vector<std::vector<double>> direct;
    // Just the width is lent here, because the comparison is between the arguments of the ellipse
    // calls, and those describe geometry and not colour.
    circle->lineWidth = owner->lineWidth;
    for (double x : {60.0, 160.0}) {
        reinterpret_cast<CircleObject*>(circle)->centre[0] = x;
        CircleObjUpdateScreen(circle);
        plat::CallLog log;
        ObjClassTable[circle->objClass].drawScaled(&reference.port, circle);
        for (auto& e : Ellipses(log)) direct.push_back(e);
    }
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(viaRow, direct);
    plat::CallLog plain;
    ObjClassTable[circle->objClass].draw(&reference.port, circle);
    // This keeps the comparison from being empty: if the print slot drew the same ellipses as the
    // plain one, the lists above could agree without any scaling having taken place.
    EXPECT_NE(Ellipses(plain).back(), direct.back());  // the print slot scales
}

}  // namespace

namespace {

TEST_F(ViewClassInstances, OwnersThatColourTheirCopies) {
    GObj* point = Point({5, 5});
    GObj* curve = Curve(RunOf(6, 10, 20, 50));
    GObj* image = Owner(point, kClassIterImage);
    EXPECT_FALSE(ViewClassOwnerColoursCopies(point));
    EXPECT_FALSE(ViewClassOwnerColoursCopies(curve));
    EXPECT_FALSE(ViewClassOwnerColoursCopies(image));
    // For an iterated image the answer follows its colourCopies field, and for a sampled curve its
    // colourPerSample field. A plain point has neither and does not colour copies.
    reinterpret_cast<IteratedImage*>(image)->colourCopies = 1;
    EXPECT_TRUE(ViewClassOwnerColoursCopies(image));
    // A curve with a colour per sample: 4 more bytes per sample, rounded to 8, read by the pass.
    auto* c = reinterpret_cast<SampledCurve*>(curve);
    const std::vector<PlotSample> plain = RunOf(6, 10, 20, 50);
    c->colourPerSample = 1;
    // The samples move to a larger stride with the colour directly behind each PlotSample. Size,
    // block and contents must change together, because SampledCurveSample finds a sample through
    // sampleSize.
    c->sampleSize = 40;
    KernelFree(c->samples);
    c->samples = ViewClassAllocSamples(kViewPoints, 6, 40);
    for (int i = 0; i < 6; i++) {
        std::memcpy(SampledCurveSample(c, i), &plain[size_t(i)], sizeof(PlotSample));
        const uint32_t colour = RGB(0, 40 * i, 0);
        std::memcpy(reinterpret_cast<char*>(SampledCurveSample(c, i)) + sizeof(PlotSample), &colour,
                    4);
    }
    EXPECT_TRUE(ViewClassOwnerColoursCopies(curve));
    Canvas canvas(sketch, 200, 100);
    plat::CallLog log;
    ObjClassTable[kClassSampled].draw(&canvas.port, curve);
    EXPECT_EQ(CallsNamed(log, "GdipDrawLines").size(), 5u);
    // The pixel at x = 100 lies on the segment between sample 4 at 90 and sample 5 at 110. A
    // segment takes the colour of the sample it ends at, here RGB(0, 200, 0).
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 100, 50), RGB(0, 40 * 5, 0));  // 90 ... 110
}

}  // namespace

namespace {

// --- Failed pens and brushes; the miter limit; arc interiors ---

// Disarms the layer's creation faults on every exit of a test.
struct GdipFaultScope {
    // Declaring the deleted copy constructor suppresses the implicit default constructor, so it
    // has to be asked for. Copying is ruled out because each copy would clear the faults when it
    // is destroyed, possibly while a test still needs them.
    GdipFaultScope() = default;
    GdipFaultScope(const GdipFaultScope&) = delete;
    GdipFaultScope& operator=(const GdipFaultScope&) = delete;
    ~GdipFaultScope() { plat::GdipFaultClear(); }
};

TEST_F(ViewCopyDraw, AFailedPenOrBrushDrawsWhatItCan) {
    // The scope is the first local of the test, so it is destroyed last and also covers a test
    // that ends early while a fault is armed.
    GdipFaultScope faults;
    Canvas canvas(sketch, 300, 100);
    GObj* triangle = Polygon({{10, 10}, {40, 10}, {25, 40}});
    ViewClassContext ctx{};
    ctx.mode = 1;
    auto plain = Copies(triangle, 3, &ctx, [&](int i) {
        auto* p = reinterpret_cast<PolygonObject*>(triangle);
        for (int k = 0; k < 3; k++) p->vertices[k].x += i ? 60 : 0;
    });
    const int stride = ctx.recordSize + 4;
    std::vector<unsigned char> coloured(3 * stride);
    for (int i = 0; i < 3; i++) {
        std::memcpy(&coloured[i * stride], &plain[i * ctx.recordSize], ctx.recordSize);
        const uint32_t c = RGB(10 * i, 0, 0);
        std::memcpy(&coloured[i * stride + ctx.recordSize], &c, 4);
    }
    GObj* owner = Owner(triangle);
    struct Case {
        const char* what;
        plat::GdipFault fails;
        bool highlighted, selected, colours;
        size_t fills, outlines;
    };
    // Fill and outline fail independently: without a brush the outlines are still drawn, and
    // without a pen the fills are. With copy colours the one brush is shared by all copies, so a
    // single failed creation loses all three fills.
    const Case cases[] = {
        {"highlighted, no brush: outlines only", plat::GdipFault::Brush, true, false, false, 0, 3},
        {"highlighted, no pen: fills only", plat::GdipFault::Pen, true, false, false, 3, 0},
        {"copy colours, no brush", plat::GdipFault::Brush, false, false, true, 0, 0},
        {"selected, no hatch", plat::GdipFault::Brush, false, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewClassContext vc = ctx;
        vc.copyColours = c.colours;
        vc.stride = c.colours ? stride : ctx.recordSize;
        ViewClassRecord view{vc, kViewPolygons};
        ViewClassArray array{c.colours ? coloured.data() : plain.data(), 3, vc.stride};
        owner->flags = c.highlighted ? 1 : 0;
        const long live = plat::GdipLiveObjects();
        // The second argument says which creation of that kind fails, counted from here; 1 is the
        // next one. The count of live objects is taken just before, and must be the same after the
        // pass whichever object could not be made.
        plat::GdipFaultArm(c.fails, 1);
        {
            plat::CallLog log;
            (c.selected ? ViewClassTable[3].drawSelected : ViewClassTable[3].draw)(
                &canvas.port, owner, &view, ViewClassEnumArray, &array);
            EXPECT_EQ(CallsNamed(log, "GdipFillPolygon").size(), c.fills);
            EXPECT_EQ(CallsNamed(log, "GdipDrawPolygon").size(), c.outlines);
        }
        plat::GdipFaultClear();
        EXPECT_EQ(plat::GdipLiveObjects(), live);
    }
    owner->flags = 0;

    // Straight copies without their pen draw nothing, and the pass ends cleanly.
    GObj* segment = Straight(14, {0, 0}, {10, 0});
    GObj* straightOwner = Owner(segment, kClassSampled);
    reinterpret_cast<SampledCurve*>(straightOwner)->domain.sampleCount = 2;
    // The second copy is oblique, which rules out the LineTo path and makes the pass depend on the
    // pen that is about to fail. Neither kind of line may then appear in the log.
    std::vector<ViewStraightRecord> copies = {{{10, 10, 90, 10}, {}, 1}, {{10, 20, 90, 40}, {}, 1}};
    ViewClassRecord view{
        {1, 0, int(sizeof(ViewStraightRecord)), int(sizeof(ViewStraightRecord)), 0},
        kViewStraights};
    ViewClassArray array{copies.data(), 2, int(sizeof(ViewStraightRecord))};
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "straights selected" : "straights");
        const long live = plat::GdipLiveObjects();
        plat::GdipFaultArm(plat::GdipFault::Pen, 1);
        plat::CallLog log;
        (selected ? ViewClassTable[1].drawSelected : ViewClassTable[1].draw)(
            &canvas.port, straightOwner, &view, ViewClassEnumArray, &array);
        plat::GdipFaultClear();
        EXPECT_TRUE(CallsNamed(log, "GdipDrawLine").empty());
        EXPECT_TRUE(CallsNamed(log, "LineTo").empty());
        EXPECT_EQ(plat::GdipLiveObjects(), live);
        // The counters for thinning selected copies must be cleared on the way out even though the
        // pass had no pen and drew nothing.
        EXPECT_EQ(canvas.port.everyNth.step, 0);
    }
}

TEST_F(LocusDraw, AFailedPenOrBrushLosesOnlyItsOwnStroke) {
    GdipFaultScope faults;
    // The second polyline's pen fails: the first and third are drawn.
    {
        Canvas canvas(sketch, 1100, 100);
        Samples(Line(1000, 10, 1));
        plat::GdipFaultArm(plat::GdipFault::Pen, 2);
        // Polylines of 400, 400 and 202 points each get a pen of their own. The second pen fails,
        // so the middle 400 are missing while the third still starts at the right sample.
        EXPECT_EQ(Polylines(canvas), (std::vector<double>{400, 202}));
    }
    // Copy colours: the pass's one segment pen fails at first and is made at the next segment.
    {
        Canvas canvas(sketch, 400, 100);
        bytes.clear();
        Samples(Line(6, 10, 20), true);
        plat::GdipFaultArm(plat::GdipFault::Pen, 1);
        // Six coloured samples make five segments. The first is lost with the failed pen; the pen
        // is then tried again for the second segment, and four are drawn.
        EXPECT_EQ(Polylines(canvas), (std::vector<double>{2, 2, 2, 2}));
    }
    // Dots of an unconnected owner: the third dot's brush fails.
    {
        Canvas canvas(sketch, 400, 100);
        traced = Point({0, 0});
        // The fixture still holds the connected owner from the blocks above, and Samples would
        // keep it. Both pointers are replaced so that this part runs with an owner that draws
        // dots.
        owner = Owner(traced, kClassIterImage);
        Samples(Line(7, 10, 40));
        plat::GdipFaultArm(plat::GdipFault::Brush, 3);
        plat::CallLog log;
        ViewClassTable[0].draw(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        const auto dots = CallsNamed(log, "GdipFillEllipse");
        ASSERT_EQ(dots.size(), 6u);
        // The brush for the third dot, at x = 90, fails, so six of seven dots remain. The third
        // one logged is then that of sample 3, at 10 + 3 * 40 = 130.
        EXPECT_EQ(dots[2].args[0] + PointStyleOf(owner->pointSize).dotRadius, 130);
    }
}

TEST_F(LocusDraw, MiterLimitIsSevenPixelsOverThePenWidth) {
    const double w = LineStyleOf(2).width;
    // A selected stroke's centre is two pixels wider than the line, and its edge two wider again.
    // For a line of width 3 the strokes are 7 and then 5 wide, or 8 and 6 when highlighted as
    // well.
    const double band = w + 2;
    struct Case {
        const char* what;
        bool highlighted, selected, printing;
        std::vector<double> widths;  // of the strokes, in order
    };
    const Case cases[] = {
        {"plain", false, false, false, {w}},
        {"highlighted", true, false, false, {w + 2}},
        {"selected: the band's edge, then its centre", false, true, false, {band + 2, band}},
        {"selected and highlighted", true, true, false, {band + 3, band + 1}},
        {"printing at factor 2", false, false, true, {w}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas canvas(sketch, 300, 100);
        Samples(Line(50, 10, 2));
        owner->lineWidth = 2;
        owner->flags = c.highlighted ? 1 : 0;
        PrintScale.printing = c.printing;
        PrintScale.factor = c.printing ? 2 : 1;
        PrintScale.origin = {0, 0};
        plat::CallLog log;
        const ViewClassRow& row = ViewClassTable[0];
        (c.printing   ? row.drawScaled
         : c.selected ? row.drawSelected
                      : row.draw)(&canvas.port, owner, &view, ViewClassEnumArray, &array);
        // Printing is switched off again before the next case, so a failed expectation below does
        // not leave a print scale in force for the cases that follow.
        PrintScale.printing = 0;
        // Each stroke's pen gets its limit just before the stroke.
        std::vector<std::string> expected;
        // The expected order alternates between limit and stroke. The limit depends on the pen's
        // width, so the two strokes of a selected band cannot share one limit set at the start.
        for (size_t i = 0; i < c.widths.size(); i++) {
            expected.push_back("GdipSetPenMiterLimit");
            expected.push_back("GdipDrawLines");
        }
        EXPECT_EQ(CallNames(log, {"GdipSetPenMiterLimit", "GdipDrawLines"}), expected);
        const auto limits = CallsNamed(log, "GdipSetPenMiterLimit");
        ASSERT_EQ(limits.size(), c.widths.size());
        for (size_t i = 0; i < limits.size(); i++)
            EXPECT_NEAR(limits[i].args[0], 7.0 * (c.printing ? 2 : 1) / c.widths[i], 1e-5) << i;
    }
    owner->flags = 0;
}

TEST_F(ViewCopyDraw, ArcInteriorsAreAllDrawnSelected) {
    // A sampled-curve owner of 1,600 samples thins selected copies to every 100th; 400 copies of
    // the same arc give 4 thinned copies, while sectors and arc segments draw all 400.
    struct Case {
        const char* what;
        int genus;
        size_t drawn;
    };
    // Thinning to every 100th copy leaves copies 0, 100, 200 and 300 of the plain arc, which makes
    // 4. Genus 26 and 27 are in the same row as 24, so the row has to tell them apart by the
    // object and not by its own number.
    const Case cases[] = {{"arc", 24, 4}, {"sector", 26, 400}, {"arc segment", 27, 400}};
    Canvas canvas(sketch, 200, 200);
    sketch->redrawRect = {0, 0, 200, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* arc = c.genus == 24 ? Arc({100, 100}, 40, 0.3, 2.0)
                                  : ArcInterior(c.genus, {100, 100}, 40, 0.3, 2.0);
        ASSERT_EQ(ViewClassRowOf(arc), &ViewClassTable[kViewArcs]);
        arc->defined = 1;
        ArcFinishCompute(arc, 1);  // screen fields, measures and bounds from the angles
        // An undefined arc would give records that are not drawn, and the counts below would say
        // nothing about thinning. The test therefore ends here if the computation did not succeed.
        ASSERT_TRUE(arc->defined);
        ViewClassContext ctx{};
        auto records = Copies(arc, 400, &ctx, [](int) {});
        GObj* owner = Owner(arc, kClassSampled);
        reinterpret_cast<SampledCurve*>(owner)->domain.sampleCount = 1600;
        ViewClassArray array{records.data(), 400, ctx.stride};
        ViewClassRecord view{ctx, kViewArcs};
        // Counts every logged call whose name begins with GdipDraw or GdipFill, since the three
        // shapes are drawn with different calls. rfind with position 0 looks for the prefix at the
        // very start of the name.
        auto strokes = [](const plat::CallLog& log) {
            size_t n = 0;
            for (const auto& r : log.Records())
                if (r.name.rfind("GdipDraw", 0) == 0 || r.name.rfind("GdipFill", 0) == 0) n++;
            return n;
        };
        size_t one = 0;
        {
            plat::CallLog log;
            ObjClassTable[arc->objClass].drawSelected(&canvas.port, arc);
            one = strokes(log);
        }
        ASSERT_GT(one, 0u);
        plat::CallLog log;
        ViewClassTable[kViewArcs].drawSelected(&canvas.port, owner, &view, ViewClassEnumArray,
                                               &array);
        EXPECT_EQ(strokes(log), c.drawn * one);
        EXPECT_EQ(canvas.port.everyNth.step, 0);
        EXPECT_EQ(canvas.port.everyNth.count, 0);
    }
}

}  // namespace

namespace {

// --- The seam of a closed curve: drawing and hit testing walk the same runs ---

using ClosedCurveSeam = ViewClassTest;

// A closed loop of six samples whose top edge runs through the seam: 4 (0, 50), 5 (100, 50),
// 0 (200, 50), 1 (300, 50), then down to 2 (300, 150), across to 3 (0, 150) and back up. The
// steps into and out of samples 5 and 0 are equal, so the joining pass may flag either 3.
std::vector<PlotSample> SeamLoop(int32_t firstFlag, int32_t lastFlag) {
    // Samples 0 and 5 take their flags from the caller, so a test can run through the combinations
    // at the seam; samples 1 to 4 are joined throughout. The loop is not closed by a repeated
    // sample: the step from 5 back to 0 exists just through the closed domain.
    std::vector<PlotSample> s = {{200, 50, 0, firstFlag, 0},    {300, 50, 1, kLinkJoined, 0},
                                 {300, 150, 2, kLinkJoined, 0}, {0, 150, 3, kLinkJoined, 0},
                                 {0, 50, 4, kLinkJoined, 0},    {100, 50, 5, lastFlag, 0}};
    return s;
}

// Whether a polyline the call log holds passes through both points on one of its segments.
bool PolylineHolds(const plat::CallLog& log, GeomPoint a, GeomPoint b) {
    auto on = [](GeomPoint p, GeomPoint s, GeomPoint e) {
        // The point lies on the segment when the cross product is zero and it falls within the
        // segment's box. The exact comparison with zero works because the coordinates used here
        // are whole numbers.
        const double cross = (e.x - s.x) * (p.y - s.y) - (e.y - s.y) * (p.x - s.x);
        return cross == 0 && p.x >= std::min(s.x, e.x) && p.x <= std::max(s.x, e.x) &&
               p.y >= std::min(s.y, e.y) && p.y <= std::max(s.y, e.y);
    };
    for (const auto& call : CallsNamed(log, "GdipDrawLines")) {
        const auto& v = call.args;
        // The first argument is the point count, so the coordinates begin at index 1 and advance
        // in pairs. Both points must lie on the same segment. If samples 5 and 0 are passed over,
        // one segment from (0, 50) to (300, 50) contains both (100, 50) and (200, 50), and the
        // seam still counts as drawn.
        for (size_t i = 1; i + 3 < v.size(); i += 2) {
            const GeomPoint s = {v[i], v[i + 1]}, e = {v[i + 2], v[i + 3]};
            if (on(a, s, e) && on(b, s, e)) return true;
        }
    }
    return false;
}

TEST_F(ClosedCurveSeam, TheSeamIsDrawnAndHitWhateverTheFlagsOfItsEnds) {
    // Each point is the middle of one stretch, away from its samples, so a pixel or a hit there
    // can come just from the segment itself.
    const Point16 lastToFirst = {150, 50}, firstToSecond = {250, 50}, upEdge = {0, 100};
    struct Case {
        int32_t first, last;
        bool seamJoined;  // sample 0 is joined to the last sample
    };
    // Sample 0 flagged 1 begins a piece: the pass found the step from the last sample a jump, so
    // the seam is not joined; the first point of the run is drawn all the same.
    const Case cases[] = {
        {kLinkPieceStart, kLinkJoined, false}, {kLinkPieceStart, kLinkStraight, false},
        {kLinkJoined, kLinkJoined, true},      {kLinkJoined, kLinkStraight, true},
        {kLinkStraight, kLinkJoined, true},    {kLinkStraight, kLinkStraight, true},
    };
    const ObjClassRow& cls = ObjClassTable[kClassSampled];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sample 0 " << c.first << ", last " << c.last);
        Canvas canvas(sketch, 400, 200);
        GObj* loop = Curve(SeamLoop(c.first, c.last));
        // Curve makes a bounded domain. The change to a closed one is what makes the walk continue
        // from the last sample to the first.
        reinterpret_cast<SampledCurve*>(loop)->domain.domainKind = kCurveDomainClosed;
        sketch->redrawRect = {0, 0, 400, 200};
        {
            plat::CallLog log;
            cls.draw(&canvas.port, loop);
            EXPECT_EQ(PolylineHolds(log, {100, 50}, {200, 50}), c.seamJoined) << "last -> 0";
            EXPECT_TRUE(PolylineHolds(log, {200, 50}, {300, 50})) << "0 -> 1";
            EXPECT_TRUE(PolylineHolds(log, {0, 50}, {100, 50})) << "4 -> 5";
        }
        const auto v = canvas.View();
        EXPECT_EQ(plattest::RgbAt(v, firstToSecond.x, firstToSecond.y), kInk) << "0 -> 1";
        EXPECT_EQ(plattest::RgbAt(v, upEdge.x, upEdge.y), kInk) << "3 -> 4";
        EXPECT_EQ(plattest::RgbAt(v, 50, 50), kInk) << "4 -> 5";
        EXPECT_EQ(plattest::RgbAt(v, lastToFirst.x, lastToFirst.y),
                  c.seamJoined ? kInk : kBackground)
            << "last -> 0";
        EXPECT_EQ(cls.hitTest(firstToSecond, loop), 1);
        EXPECT_EQ(cls.hitTest(lastToFirst, loop), c.seamJoined ? 1 : 0);
        EXPECT_EQ(cls.hitTest({50, 50}, loop), 1);
        const Rect16 onSeam = {148, 48, 152, 52};
        // Drawing, point test and rectangle test have to agree on the seam for every combination
        // of flags. Where the seam is a jump, the stretch from (100, 50) to (200, 50) is neither
        // inked nor hit.
        EXPECT_EQ(cls.rectTest(&onSeam, loop), c.seamJoined ? 1 : 0);
        EXPECT_EQ(cls.hitTest({150, 100}, loop), 0) << "nothing inside the loop";
    }
}

TEST_F(ClosedCurveSeam, StraightSamplesOfAnOpenCurveAreStillLeftOut) {
    Canvas canvas(sketch, 400, 100);
    // 50 ... 350 in steps of 50: the five inner samples are in line with their neighbours.
    std::vector<PlotSample> s = RunOf(7, 50, 50, 50);
    for (int i = 1; i <= 5; i++) s[size_t(i)].link = kLinkStraight;
    GObj* run = Curve(s);
    const ObjClassRow& cls = ObjClassTable[kClassSampled];
    sketch->redrawRect = {0, 0, 400, 100};
    {
        plat::CallLog log;
        cls.draw(&canvas.port, run);
        const auto lines = CallsNamed(log, "GdipDrawLines");
        ASSERT_EQ(lines.size(), 1u);
        // Samples 1 to 5 add nothing to the shape and are left out, so the polyline has 2 points
        // in place of 7. The pixels checked below show that the line still runs the whole way.
        EXPECT_EQ(lines[0].args[0], 2) << "the first and the last sample only";
    }
    for (int x : {60, 200, 340}) EXPECT_EQ(plattest::RgbAt(canvas.View(), x, 50), kInk) << x;
    EXPECT_EQ(plattest::RgbAt(canvas.View(), 30, 50), kBackground);
    EXPECT_EQ(cls.hitTest({200, 50}, run), 1);
    EXPECT_EQ(cls.hitTest({30, 50}, run), 0);
    // A straight sample that ends the walk (no later sample joins past it) is drawn.
    s[6].link = kLinkStraight;
    // The curve holds its own copy of the samples, so the changed flag has to be stored again.
    // With the last sample also flagged as in line, a walk that simply left out such samples would
    // end at the first point and draw nothing.
    SetSamples(run, s);
    {
        plat::CallLog log;
        cls.draw(&canvas.port, run);
        const auto lines = CallsNamed(log, "GdipDrawLines");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].args[0], 2);
    }
    EXPECT_EQ(cls.hitTest({340, 50}, run), 1);
}

}  // namespace
