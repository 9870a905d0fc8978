// Coordinate and equation texts: the form chosen for each object, the numbers written into the
// value slots, rebuilding on an angle-unit change, and the old text kept when building fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/coordsys.h"
#include "calc/locus.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "geometry/viewclass.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_fonts.h"
#include "tests/support/undo_reader.h"
#include "tests/text/markup_fixture.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "tools/command.h"

namespace {

// These numbers are what geomtest::Build takes as its row and what the finished object carries in
// its constraint field, which is how the command tests recognise the objects they find in the
// sketch.
constexpr int kRowCoords = 57;
constexpr int kRowLineEquation = 58;
constexpr int kRowCircleEquation = 59;
constexpr int kRowPolarCoords = 88;

// The cast checks nothing, so it may be given only objects built as texts; the tests reach tree
// and refs through it.
TextObject* T(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// What follows the "name: " head.
std::string Body(GObj* obj) {
    // Only the first ": " counts, and a text without one comes back whole: "A: (2.00, 3.00)" gives
    // "(2.00, 3.00)".
    const std::string s = PlainTextOf(obj);
    const size_t colon = s.find(": ");
    return colon == std::string::npos ? s : s.substr(colon + 2);
}

// Each test gets its own sketch with one square coordinate system, and the document settings
// pinned so that the expected strings are exact. The helpers take axis coordinates and turn them
// into screen points, so a test can be read in the numbers its text should show.
class CoordTexts : public DrawFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        DrawFixture::SetUp();
        settings_ = SketchCurrentSettings();
        ASSERT_NE(settings_, nullptr);
        // The whole block is copied before any field changes, so TearDown can put back every
        // setting, including those a test alters itself.
        saved_ = *settings_;
        settings_->italicMathLabels = 0;
        // Unit 1 writes angles in degrees and 0 in radians; a text remembers the unit it was built
        // with, so the setting must be in place before the first text is made.
        settings_->angleUnit = 1;
        settings_->precisions[0] = 2;
        settings_->precisions[1] = 2;
        settings_->precisions[2] = 2;
        // The program's own system, its axes named x and y.
        sys_.cs = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 1, 0, 0);
        ASSERT_NE(sys_.cs, nullptr);
        // Origin and scale are read back from the system rather than assumed, so At stays right
        // wherever the axes were placed.
        origin_ = {cstest::CS(sys_).origin[0], cstest::CS(sys_).origin[1]};
        unit_ = cstest::CS(sys_).unit[0];
        // At multiplies by this scale; with zero every point would fall on the origin and the
        // lines and circles would have no extent.
        ASSERT_GT(unit_, 0);
    }
    void TearDown() override {
        *settings_ = saved_;
        DrawFixture::TearDown();
        // The fonts are released last, after the base class has taken down its part, the reverse
        // of the order in SetUp.
        fonts_.reset();
    }

  public:
    // Screen position of axis coordinates (x, y).
    GeomPoint At(double x, double y) const {
        // Screen y grows downwards and axis y upwards, hence the minus: with a unit of 20, At(2,
        // 3) lies 40 right of the origin and 60 above it.
        return {origin_.x + x * unit_, origin_.y - y * unit_};
    }
    // A null name leaves the point without a typed label; a given name becomes the head of its
    // text, as in "A: (2.00, 3.00)".
    GObj* Point(double x, double y, const char16_t* name) {
        const GeomPoint p = At(x, y);
        GObj* pt = geomtest::FreePoint(p.x, p.y);
        if (pt && name) LabelSetTextUser(pt, name, 0);
        return pt;
    }
    GObj* Line(double x1, double y1, double x2, double y2) {
        return geomtest::Build(kRowLine, {Point(x1, y1, nullptr), Point(x2, y2, nullptr)});
    }
    GObj* Circle(double cx, double cy, double r) {
        // Row 3 builds a circle from its centre and a point on it, so the second point is placed r
        // units to the right of the centre.
        return geomtest::Build(3, {Point(cx, cy, nullptr), Point(cx + r, cy, nullptr)});
    }
    // The parent order matters: the described object is first and the system second, the same
    // order the command tests check on the objects a command makes.
    GObj* Text(int row, GObj* described) { return geomtest::Build(row, {described, sys_.cs}); }

  protected:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    ScopedSketch sketch;
    DocSettingsBlock* settings_ = nullptr;
    DocSettingsBlock saved_{};
    cstest::Sys sys_{};
    GeomPoint origin_{};
    double unit_ = 0;
};

}  // namespace

TEST_F(CoordTexts, FormsOfPointsLinesAndCircles) {
    GObj* a = Point(2, 3, u"A");
    GObj* coords = Text(kRowCoords, a);
    ASSERT_NE(coords, nullptr);
    EXPECT_EQ(PlainTextOf(coords), "A: (2.00, 3.00)");
    EXPECT_EQ(coords->defined, 1);

    struct Case {
        const char* what;
        int row;
        // The test body belongs to a class derived from CoordTexts, and through a plain CoordTexts
        // pointer it can reach only public members. That is why the building helpers are public
        // while the data stays protected.
        GObj* (*make)(CoordTexts*);
        int form;
        const char* body;
    };
    // The form says which terms appear. Lines use 2 for a slope, 3 for vertical and 4 for
    // horizontal; circles use 5 with both shifts, 6 with y only, 7 with x only and 8 with none. A
    // slope 1e-12 away from -1 snaps to it, so the factor is dropped and "–x" is written.
    const Case cases[] = {
        {"polar of the origin", kRowPolarCoords,
         [](CoordTexts* f) { return f->Point(0, 0, nullptr); }, 1, "(0.00, 0.00°)"},
        {"y = x + 1", kRowLineEquation, [](CoordTexts* f) { return f->Line(0, 1, 1, 2); }, 2,
         "y = x + 1.00"},
        {"horizontal", kRowLineEquation, [](CoordTexts* f) { return f->Line(0, 1, 2, 1); }, 4,
         "y = 1.00"},
        {"vertical", kRowLineEquation, [](CoordTexts* f) { return f->Line(1, 0, 1, 5); }, 3,
         "x = 1.00"},
        {"slope near -1", kRowLineEquation,
         [](CoordTexts* f) { return f->Line(0, 0, 1, -1 + 1e-12); }, 2, "y = –x"},
        {"circle with both shifts", kRowCircleEquation,
         [](CoordTexts* f) { return f->Circle(2, -1, 3); }, 5,
         "((x – 2.00)^2) + ((y + 1.00)^2) = (3.00^2)"},
        {"circle at the origin", kRowCircleEquation,
         [](CoordTexts* f) { return f->Circle(0, 0, 3); }, 8, "(x^2) + (y^2) = (3.00^2)"},
        {"circle, y shift only", kRowCircleEquation,
         [](CoordTexts* f) { return f->Circle(0, 2, 1); }, 6, "(x^2) + ((y – 2.00)^2) = (1.00^2)"},
        {"circle, x shift only", kRowCircleEquation,
         [](CoordTexts* f) { return f->Circle(-1, 0, 1); }, 7, "((x + 1.00)^2) + (y^2) = (1.00^2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GObj* described = c.make(this);
        ASSERT_NE(described, nullptr);
        GObj* text = Text(c.row, described);
        ASSERT_NE(text, nullptr);
        double values[4] = {};
        // The form is asked for directly as well as read from the text, so a wrong choice can be
        // told from a number badly written.
        EXPECT_EQ(CoordTextForm(described, &cstest::CS(sys_), c.row, values), c.form);
        EXPECT_EQ(Body(text), c.body) << PlainTextOf(text);
    }
}

TEST_F(CoordTexts, UnequalAxisScalesGiveTheEllipseForm) {
    constexpr double kUnit = 20;
    // Replacing sys_ makes Text use the new system, but origin_ and unit_ still describe the old
    // one. The points are therefore placed from cstest::kOrigin and not through At.
    sys_ = cstest::MakeSys(kUnit, 2 * kUnit, kCoordSysRectangular, 0, 0);
    // The centre is 40 and the rim point 80 right of the origin, a screen radius of 40: 40 / 20 =
    // 2 in x units and 40 / 40 = 1 in y units.
    GObj* c = geomtest::Build(3, {geomtest::FreePoint(cstest::kOrigin.x + 2 * kUnit, 100),
                                  geomtest::FreePoint(cstest::kOrigin.x + 4 * kUnit, 100)});
    GObj* text = Text(kRowCircleEquation, c);
    ASSERT_NE(text, nullptr);
    double values[4] = {};
    EXPECT_EQ(CoordTextForm(c, &cstest::CS(sys_), kRowCircleEquation, values), 9);
    EXPECT_DOUBLE_EQ(values[2], 2.0);  // the radius in x units
    EXPECT_DOUBLE_EQ(values[3], 1.0);  // and in y units
    EXPECT_NE(Body(text).find("= 1"), std::string::npos) << Body(text);
    // The root of the tree counts its alternatives from 1 within its own row: circle forms begin
    // at 5, so form 9 is alternative 9 - 5 + 1 = 5.
    EXPECT_EQ(T(text)->tree->typeParam, 5);
}

TEST_F(CoordTexts, SnappingAndTheEllipseThreshold) {
    // The first argument is the target and the second the value. A value within the tolerance, on
    // either side, becomes exactly the target; one 2e-10 away comes back untouched.
    EXPECT_EQ(SnapToValue(1, 1 + 5e-11), 1);
    EXPECT_EQ(SnapToValue(1, 1 + 2e-10), 1 + 2e-10);
    EXPECT_EQ(SnapToValue(0, -5e-11), 0);
    // Scales closer than 1e-13 draw a circle.
    GObj* c = Circle(0, 0, 1);
    // A copy is changed, so the sketch's own system keeps its equal scales.
    CoordSystem system = cstest::CS(sys_);
    system.unit[1] = system.unit[0] + 5e-14;
    double values[4] = {};
    EXPECT_EQ(CoordTextForm(c, &system, kRowCircleEquation, values), 8);
    system.unit[1] = system.unit[0] + 2e-13;
    EXPECT_EQ(CoordTextForm(c, &system, kRowCircleEquation, values), 9);
}

TEST_F(CoordTexts, PolarAnglesInRadiansAndUnitSwitches) {
    settings_->angleUnit = 0;
    GObj* p = Point(0, 2, u"P");
    GObj* polar = Text(kRowPolarCoords, p);
    ASSERT_NE(polar, nullptr);
    EXPECT_EQ(Body(polar), "(2.00, (π/2) radijani)");
    MfsNode* tree = T(polar)->tree;
    // The slot's subMode keeps the angle unit the text was built for, which lets a later recompute
    // see that the setting has moved on.
    EXPECT_EQ(T(polar)->refs->slots[kCoordSlotAngleUnit].subMode, 0);
    // Switching the sketch to degrees rebuilds the text with its new unit.
    settings_->angleUnit = 1;
    GObjRecompute(polar, nullptr, 0);
    // A failed build must leave the old tree in place, so the new one is made while the old still
    // exists and cannot share its address. Comparing pointers is therefore a sound sign of a
    // rebuild.
    EXPECT_NE(T(polar)->tree, tree);
    EXPECT_EQ(T(polar)->refs->slots[kCoordSlotAngleUnit].subMode, 1);
    EXPECT_EQ(Body(polar), "(2.00, 90.00°)");
}

TEST_F(CoordTexts, ADraggedPointRewritesOnlyTheSlots) {
    GObj* a = Point(1, 1, u"A");
    GObj* text = Text(kRowCoords, a);
    ASSERT_NE(text, nullptr);
    MfsNode* tree = T(text)->tree;
    NodeSlotList* slots = T(text)->refs;
    // The node that holds the number is remembered too: a drag has to rewrite its content in
    // place, because the slots point straight at it.
    MfsNode* number = slots->slots[kCoordSlotFirstValue].node;
    // Both coordinates are exact at two decimals, so the expected text does not depend on
    // rounding.
    const GeomPoint to = At(-4.5, 0.25);
    geomtest::Move(a, to.x, to.y);
    EXPECT_EQ(T(text)->tree, tree);
    EXPECT_EQ(T(text)->refs, slots);
    EXPECT_EQ(slots->slots[kCoordSlotFirstValue].node, number);
    EXPECT_EQ(PlainTextOf(text), "A: (–4.50, 0.25)");
    // A line turning vertical only switches the form of its choice.
    GObj* p = Point(0, 0, nullptr);
    GObj* q = Point(1, 2, nullptr);
    GObj* line = geomtest::Build(kRowLine, {p, q});
    GObj* eq = Text(kRowLineEquation, line);
    ASSERT_NE(eq, nullptr);
    MfsNode* choice = T(eq)->tree;
    EXPECT_EQ(Body(eq), "y = 2.00x");
    // Both points now have x = 0, so the line is vertical. Line forms begin at 2, which makes form
    // 3 alternative 3 - 2 + 1 = 2 of the same choice node.
    const GeomPoint up = At(0, 3);
    geomtest::Move(q, up.x, up.y);
    EXPECT_EQ(T(eq)->tree, choice);
    EXPECT_EQ(choice->typeParam, 2);
    EXPECT_EQ(Body(eq), "x = 0.00");
}

TEST_F(CoordTexts, AFailedBuildKeepsTheOldText) {
    GObj* a = Point(2, 3, u"A");
    GObj* text = Text(kRowCoords, a);
    ASSERT_NE(text, nullptr);
    MfsNode* tree = T(text)->tree;
    NodeSlotList* slots = T(text)->refs;
    // The point moves before any build fails, so the text holds refreshed numbers and a kept text
    // can be told from one reset to its first values.
    const GeomPoint to = At(5, 6);
    geomtest::Move(a, to.x, to.y);
    ASSERT_EQ(PlainTextOf(text), "A: (5.00, 6.00)");
    // Every allocation of a rebuild fails in turn: the text keeps its tree, slots and numbers.
    for (long step = 0;; ++step) {
        SCOPED_TRACE(step);
        long requests = 0;
        int built = 0;
        {
            FailingAllocator fake;
            // The guard covers only the build; the checks after the block read the text with the
            // normal allocator and cannot fail for want of memory.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(step);
            built = CoordTextBuild(text);
            requests = fake.requests();
            // A failed build must have returned every block it took. After a successful one the
            // new tree lives in such blocks, so the count is compared with itself.
            EXPECT_EQ(fake.liveBlocks(), built ? fake.liveBlocks() : 0u);
        }
        if (built) {
            EXPECT_NE(T(text)->tree, tree);
            break;
        }
        EXPECT_EQ(T(text)->tree, tree);
        EXPECT_EQ(T(text)->refs, slots);
        EXPECT_EQ(PlainTextOf(text), "A: (5.00, 6.00)");
        // The loop normally ends at the first step beyond the build's last allocation; the limit
        // stops it if the build never succeeds.
        ASSERT_LT(step, 500) << requests;
    }
    // The rebuilt text fills as before.
    GObjRecompute(text, nullptr, 0);
    EXPECT_EQ(PlainTextOf(text), "A: (5.00, 6.00)");
}

TEST_F(CoordTexts, EquationCommandMakesOneTextPerLineAndCircleInOneBatch) {
    GObj* line = Line(0, 1, 1, 2);
    GObj* circle = Circle(2, -1, 3);
    GObj* point = Point(4, 4, nullptr);
    MarkSetSlot(kMarkSlotCoordSystem, sys_.cs, nullptr, 0);
    SelClearSelection();
    // The point stands between the two describable objects, so passing over it must not end the
    // walk through the selection.
    for (GObj* o : {line, point, circle}) SelAddObject(o);
    UndoRecord* undoBefore = CurrentSketch->undoTop;
    ASSERT_EQ(CmdEquation(0), 0);
    ASSERT_NE(CurrentSketch->undoTop, undoBefore);
    int lines = 0, circles = 0;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o->constraint == kRowLineEquation) {
            ++lines;
            EXPECT_EQ(GObjListAt(o->parents, 0), line);
            EXPECT_EQ(GObjListAt(o->parents, 1), sys_.cs);
            EXPECT_EQ(Body(o), "y = x + 1.00");
        }
        if (o->constraint == kRowCircleEquation) {
            ++circles;
            EXPECT_EQ(GObjListAt(o->parents, 0), circle);
            EXPECT_EQ(Body(o), "((x – 2.00)^2) + ((y + 1.00)^2) = (3.00^2)");
        }
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(circles, 1);
    // One undo takes both away.
    UndoStep(1);
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        EXPECT_TRUE(o->constraint != kRowLineEquation && o->constraint != kRowCircleEquation);
    // Nothing to describe: nothing built.
    SelClearSelection();
    SelAddObject(point);
    // The command returns 1 when the selection gives it nothing to build, and 0 after it has made
    // something.
    EXPECT_EQ(CmdEquation(0), 1);
}

// The coordinates command: two measurements per selected point in the marked system, made as one
// batch (one undo takes them all), rectangular or polar by the argument's bit 0; other objects
// are passed over.
TEST_F(CoordTexts, CoordinatesCommandMakesTwoMeasurementsPerPointInOneBatch) {
    GObj* a = Point(2, 3, u"A");
    GObj* b = Point(0, -4, u"B");
    GObj* line = Line(0, 1, 1, 2);
    MarkSetSlot(kMarkSlotCoordSystem, sys_.cs, nullptr, 0);
    // Rows 73 and 74 are x and y, 75 and 76 distance and angle. For A at (2, 3) the polar pair is
    // about 3.606 and 56.31 degrees; for B at (0, -4) it is 4 and -90.
    const struct {
        int argument;
        int first;
        double values[2][2];  // per point: the two measured values
    } cases[] = {
        {0, 73, {{2, 3}, {0, -4}}},
        {1, 75, {{std::sqrt(13.0), std::atan2(3.0, 2.0) * 180 / M_PI}, {4, -90}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        SelClearSelection();
        for (GObj* o : {a, line, b}) SelAddObject(o);
        UndoRecord* undoBefore = CurrentSketch->undoTop;
        ASSERT_EQ(CmdCoordinates(c.argument), 0);
        std::vector<GObj*> made;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->constraint >= 73 && o->constraint <= 76) made.push_back(o);
        ASSERT_EQ(made.size(), 4u);
        // Counted by point and by measurement: a total of four would also fit two x values for one
        // point and no y.
        int seen[2][2] = {};
        for (GObj* m : made) {
            GObj* point = GObjListAt(m->parents, 0);
            ASSERT_TRUE(point == a || point == b);
            EXPECT_EQ(GObjListAt(m->parents, 1), sys_.cs);
            const int p = point == a ? 0 : 1;
            const int which = m->constraint - c.first;
            // This guards the array index as well as the kind: a row 73 made by the polar command
            // would give 73 - 75 = -2.
            ASSERT_TRUE(which == 0 || which == 1) << m->constraint;
            ++seen[p][which];
            double v = 0;
            ASSERT_EQ(CalcObjValue(m, &v), 1);
            EXPECT_NEAR(v, c.values[p][which], 1e-9) << p << " " << which;
        }
        for (const auto& point : seen)
            for (int n : point) EXPECT_EQ(n, 1) << "one of each per point";
        UndoStep(1);
        // The same record on top as before the command means that nothing of the batch is left,
        // and the next case starts from a clean sketch.
        EXPECT_EQ(CurrentSketch->undoTop, undoBefore) << "one undo step";
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            EXPECT_FALSE(o->constraint >= 73 && o->constraint <= 76);
    }
    // No point selected: nothing built.
    SelClearSelection();
    SelAddObject(line);
    EXPECT_EQ(CmdCoordinates(0), 1);
}

namespace {

// The texts a locus's samples draw, written plain; "" for an undefined sample.
std::vector<std::string> SampleTexts(GObj* locus) {
    // The result keeps one entry per sample, so an index in it is the sample's number even where a
    // sample is undefined.
    std::vector<std::string> out;
    const SampledCurve* c = SampledAsCurve(locus);
    for (int i = 0; i < c->domain.sampleCount; ++i) {
        // Records lie sampleSize bytes apart, so the address is worked out in bytes and cast only
        // afterwards.
        const auto* r = reinterpret_cast<const ViewTextRecord*>(
            static_cast<const char*>(c->samples) + size_t(i) * c->sampleSize);
        MfsWriteContext ctx{};
        ctx.flags = kMfsWritePlain | kMfsWriteChoicesResolved;
        ctx.encoding = 8;
        out.push_back(r->defined && r->tree ? WriteA(r->tree, &ctx) : "");
    }
    return out;
}

}  // namespace

// A locus of a coordinate text holds the text of each sample: the coordinates the driver has
// there. A table made of the text afterwards, and the whole page computed again as a reopened
// document is, leave the samples as they were.
TEST_F(CoordTexts, ALocusOfCoordinatesHoldsEachSamplesValue) {
    GObj* circle = Circle(0, 0, 3);
    GObj* driver = geomtest::Build(kRowPointOnPath, {circle}, {0.0, 1.0});
    ASSERT_TRUE(driver && driver->defined);
    LabelSetTextUser(driver, u"D", 0);
    GObj* coords = Text(kRowCoords, driver);
    ASSERT_NE(coords, nullptr);
    // The text is kept from before the locus exists, because sampling evaluates it at other driver
    // positions and must leave it as it was.
    const std::string shown = PlainTextOf(coords);
    GObj* locus = LocusCreate(circle, coords, driver, nullptr);
    ASSERT_NE(locus, nullptr);
    ASSERT_EQ(locus->constraint, kRowLocus);
    ASSERT_EQ(locus->defined, 1);
    const std::vector<std::string> texts = SampleTexts(locus);
    ASSERT_GE(texts.size(), 5u);
    // Every sample reads a point of the circle of radius 3 about the origin (two decimals), and
    // the samples are not one text repeated.
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        double x = 0, y = 0;
        std::string s = t;
        // sscanf knows only the ASCII minus, so each typographic one is replaced before the
        // numbers are read.
        for (const char* minus : {"–", "−"})
            for (size_t at; (at = s.find(minus)) != std::string::npos;)
                s.replace(at, std::strlen(minus), "-");
        ASSERT_EQ(std::sscanf(s.c_str(), "D: (%lf, %lf)", &x, &y), 2);
        // Each coordinate is rounded by at most 0.005, which moves the distance by at most about
        // 0.0071, inside the tolerance of 0.01.
        EXPECT_NEAR(std::hypot(x, y), 3, 0.01);
    }
    // Some samples may round to the same text, so only more than half of them have to differ.
    EXPECT_GT(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size() / 2);
    // The text itself shows the driver where it stands.
    EXPECT_EQ(PlainTextOf(coords), shown);

    GObj* table = geomtest::Build(kRowValueTable, {coords});
    ASSERT_NE(table, nullptr);
    // Recomputing everything evaluates the locus again with the table also depending on the text;
    // both the samples and the text must come out as before.
    SketchRecomputeAll(0);
    EXPECT_EQ(SampleTexts(locus), texts);
    EXPECT_EQ(PlainTextOf(coords), shown);
}
