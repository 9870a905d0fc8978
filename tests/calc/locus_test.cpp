// Loci made by the user: the chain from the driver to the traced object, creation of loci and
// images, the locus command and its background menu check, remembered value domains and private
// chain copies.
#include "calc/locus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "calc/calcobj.h"
#include "calc/sampled.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/nesting.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/track_script.h"
#include "text/label.h"
#include "tools/menu.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

std::vector<GObj*> ListOf(ArenaList list) {
    std::vector<GObj*> out;
    for (int i = 0; i < ArenaCountOf(list); ++i) out.push_back(GObjListAt(list, i));
    return out;
}

std::vector<GObj*> Listed() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// A circle about (0, 0) of radius 100, a point D on it, a fixed point F at (200, 0), the chord DF
// and its midpoint M: the locus of M driven by D is the circle about (100, 0) of radius 50.
struct Scene {
    Scene() {
        sketch->window = {-300, -300, 500, 300};
        centre = FreePoint(0, 0);
        circle = Build(kRowCircle, {centre, FreePoint(100, 0)});
        driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
        fixed = FreePoint(200, 0);
        chord = Build(kRowSegment, {fixed, driver});
        mid = Build(kRowMidpoint, {chord});
        EXPECT_TRUE(mid && mid->defined);
    }
    // Every defined sample of a point locus lies on the circle about (cx, cy) of radius r.
    void ExpectOnCircle(GObj* locus, double cx, double cy, double r) {
        SampledCurve* c = SampledAsCurve(locus);
        int defined = 0;
        for (int i = 0; i < c->domain.sampleCount; ++i) {
            const PlotSample* s = SampledCurveSample(c, i);
            if (s->link == kLinkUndefined) continue;
            ++defined;
            EXPECT_NEAR(std::hypot(s->x - cx, s->y - cy), r, 1e-6) << i;
        }
        EXPECT_GT(defined, 10);
    }
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj *centre = nullptr, *circle = nullptr, *driver = nullptr, *fixed = nullptr;
    GObj *chord = nullptr, *mid = nullptr;
};

}  // namespace

// --- Creating ---

TEST(LocusCreate, AMidpointLocusIsACircleOfHalfTheRadius) {
    Scene s;
    const size_t before = Listed().size();
    GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    EXPECT_EQ(locus->constraint, kRowLocus);
    EXPECT_TRUE(GObjIsListed(locus));
    EXPECT_EQ(Listed().size(), before + 1);
    // Traced, path, driver, then the chain after the driver in sketch order, the traced last.
    EXPECT_EQ(ListOf(locus->parents),
              (std::vector<GObj*>{s.mid, s.circle, s.driver, s.chord, s.mid}));
    ASSERT_EQ(locus->defined, 1);
    s.ExpectOnCircle(locus, 100, 0, 50);
    // The closed circle joins its last sample to the first.
    EXPECT_EQ(SampledAsCurve(locus)->endMark[0], kEndMarkNone);
    // Moving the centre (the rim point stays: radius 60) moves the locus.
    geomtest::Move(s.centre, 40, 0);
    s.ExpectOnCircle(locus, 120, 0, 30);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

namespace {

struct UpdateSeen {
    GObj* driver = nullptr;
    std::vector<GeomPoint> driverAt;
    std::vector<int> nesting;
};
UpdateSeen& Seen() {
    static UpdateSeen seen;
    return seen;
}
LabelDependencyOps RecordDriverAtUpdate(GObj*) {
    return {[](GObj*, int) { return 1; },
            [](GObj*) {
                Seen().driverAt.push_back(PointObjPosition(Seen().driver));
                Seen().nesting.push_back(KernelNestingCounter);
            }};
}

}  // namespace

// A text renamed while the driver stands at a sample updates once the driver is back where it
// was, not when the sample's nesting ends with the driver still held: an update there would read
// (and a table would keep) values that exist only at the sample.
TEST(LocusCreate, TextsRenamedAtASampleUpdateWithTheDriverBack) {
    Scene s;
    GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    const GeomPoint rest = PointObjPosition(s.driver);
    Seen() = UpdateSeen{};
    Seen().driver = s.driver;
    LabelDependencyOverride(RecordDriverAtUpdate);
    {
        LocusDriverScope hold(locus);
        ASSERT_TRUE(hold.held());
        {
            NestingScope sample;
            PointObjSetValue(s.driver, 0, 100, 1, nullptr, 0);
            LabelSetTextUser(s.fixed, u"F", 0);
        }
        EXPECT_TRUE(Seen().nesting.empty()) << "updated with the driver at the sample";
    }
    LabelDependencyOverride(nullptr);
    // The fixed point, the chord, its midpoint and the locus, each once.
    ASSERT_EQ(Seen().nesting.size(), 4u);
    for (size_t i = 0; i < Seen().nesting.size(); ++i) {
        EXPECT_EQ(Seen().nesting[i], 0) << i;
        EXPECT_EQ(Seen().driverAt[i].x, rest.x) << i;
        EXPECT_EQ(Seen().driverAt[i].y, rest.y) << i;
    }
}

// The construction by what drives the traced object and what is carried.
TEST(LocusCreate, TheConstructionFollowsTheDriverAndTheTransformation) {
    Scene s;
    CustomXformRecord xform = {};
    // A value locus: a point whose place a parameter gives.
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 100)});
    GObj* plotted = Build(kRowPlottedValue, {parameter, segment});
    GObj* value = LocusCreate(nullptr, plotted, parameter, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->constraint, kRowValueLocus);
    EXPECT_EQ(ListOf(value->parents), (std::vector<GObj*>{plotted, parameter, plotted}));
    EXPECT_EQ(value->defined, 1);
    // The image of a point under the map P -> midpoint of P and F, P free.
    GObj* pre = FreePoint(10, 10);
    GObj* preChord = Build(kRowSegment, {s.fixed, pre});
    GObj* preMid = Build(kRowMidpoint, {preChord});
    GObj* source = FreePoint(-100, 40);
    GObj* image = LocusCreate(source, preMid, pre, &xform);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->constraint, kRowMapPointImage);
    EXPECT_EQ(ListOf(image->parents), (std::vector<GObj*>{preMid, source, pre, preChord, preMid}));
    ASSERT_EQ(image->defined, 1);
    EXPECT_NEAR(Pos(image).x, 50, 1e-9);
    EXPECT_NEAR(Pos(image).y, 20, 1e-9);
    // The pre-image and the chain are as before.
    EXPECT_NEAR(Pos(preMid).x, 105, 1e-9);
    EXPECT_NEAR(Pos(preMid).y, 5, 1e-9);
    // The image of a segment is a path image whose samples are segments.
    GObj* carried = Build(kRowSegment, {FreePoint(0, 100), FreePoint(0, 200)});
    GObj* pathImage = LocusCreate(carried, preMid, pre, &xform);
    ASSERT_NE(pathImage, nullptr);
    EXPECT_EQ(pathImage->constraint, kRowMapPathImage);
    EXPECT_EQ(pathImage->defined, 1);
    // A parameter driver is refused with a transformation it cannot carry, and a point driver
    // without a path makes nothing.
    EXPECT_EQ(LocusCreate(nullptr, s.mid, s.driver, nullptr), nullptr);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(LocusCreate, UnconnectedPairsAndDependentPathsMakeNothing) {
    Scene s;
    GObj* other = FreePoint(10, 10);
    const SketchSnapshot before = TakeSketchSnapshot();
    // The traced object does not depend on the driver.
    EXPECT_EQ(LocusCreate(s.circle, other, s.driver, nullptr), nullptr);
    EXPECT_EQ(LocusCreate(s.circle, s.centre, s.driver, nullptr), nullptr);
    // The path depends on the driver.
    EXPECT_EQ(LocusCreate(s.chord, s.mid, s.driver, nullptr), nullptr);
    EXPECT_EQ(LocusFindPath(s.chord, s.driver, s.mid, 1), 0);
    EXPECT_EQ(LocusFindPath(s.chord, s.driver, s.mid, 0), 1);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

// The chain: the driver first, then what lies between it and the traced object in list order;
// side branches (objects depending on the driver that the traced object does not read) stay out.
TEST(LocusCreate, TheChainHoldsOnlyObjectsBetweenDriverAndTraced) {
    Scene s;
    GObj* side = Build(kRowMidpoint, {Build(kRowSegment, {s.driver, s.centre})});
    GObj* far = Build(kRowSegment, {s.mid, FreePoint(-50, -50)});
    ASSERT_NE(side, nullptr);
    ASSERT_EQ(LocusFindPath(s.circle, s.driver, far, 1), 1);
    std::vector<GObj*> chain;
    for (GObj* o = s.driver; o; o = o->chainNext) chain.push_back(o);
    EXPECT_EQ(chain, (std::vector<GObj*>{s.driver, s.chord, s.mid, far}));
}

// The walk from the driver does not pass through a locus of the same traced object and driver:
// that locus may serve as the path of another, and objects on it still reach other pairs.
TEST(LocusCreate, TheWalkSkipsALocusOfTheSamePair) {
    Scene s;
    GObj* first = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LocusFindPath(first, s.driver, s.mid, 1), 1);
    GObj* onLocus = Build(kRowPointOnPath, {first}, {0.25, 0.0});
    ASSERT_NE(onLocus, nullptr);
    EXPECT_EQ(LocusFindPath(nullptr, s.driver, onLocus, 0), 1);
    // A second locus of the same pair: its chain does not hold the first.
    GObj* second = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(second, nullptr);
    for (GObj* o : ListOf(second->parents)) EXPECT_NE(o, first);
}

// Out of memory at any request leaves the sketch as it was; with enough memory the locus is made.
TEST(LocusCreate, OutOfMemoryAtEveryStepLeavesTheSketch) {
    Scene s;
    const SketchSnapshot before = TakeSketchSnapshot();
    FailingAllocator fake;
    bool made = false;
    for (long k = 0; k < 400 && !made; ++k) {
        GObj* locus = nullptr;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
            fake.SucceedAlways();
        }
        if (locus) {
            made = true;
            EXPECT_EQ(locus->defined, 1) << k;
            break;
        }
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = before.arenaWords;
        EXPECT_EQ(after, before) << "failing from request " << k;
        EXPECT_EQ(SketchCheckInvariants(), "") << k;
    }
    EXPECT_TRUE(made);
}

// A new image point shows its label when new points show labels.
TEST(LocusCreate, ANewImagePointShowsItsLabelByTheSetting) {
    for (int labels : {0, 1}) {
        SCOPED_TRACE(labels);
        Scene s;
        TextServicesGuard text{RecordingTextServices()};
        ServiceLog().Clear();
        s.sketch->settings.labelNewPoints = labels;
        CustomXformRecord xform = {};
        GObj* pre = FreePoint(10, 10);
        GObj* preMid = Build(kRowMidpoint, {Build(kRowSegment, {s.fixed, pre})});
        GObj* image = LocusCreate(FreePoint(0, 50), preMid, pre, &xform);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), 1u);
        GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
        ASSERT_NE(locus, nullptr);
        EXPECT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), 1u);
    }
}

// A page and a clip holding a locus, a value locus and an image point, at each save type, read
// back: the loci are there with their parent lists (the oldest form may leave some out).
TEST(LocusCreate, LociSaveAndReadBack) {
    ASSERT_EQ(StreamTableInit(), 0);
    Scene s;
    GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* plotted = Build(kRowPlottedValue, {parameter, Build(kRowSegment, {s.centre, s.fixed})});
    GObj* value = LocusCreate(nullptr, plotted, parameter, nullptr);
    ASSERT_TRUE(locus && value);
    auto count = [](SketchRecord* sketch, int construction) {
        int n = 0;
        for (GObj* o = sketch->firstObject; o; o = o->listNext) n += o->constraint == construction;
        return n;
    };
    for (int form : {0, 1}) {
        for (int saveType = 0; saveType < 3; ++saveType) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", save type " << saveType);
            StreamHandle h = 0;
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
            const int rc = SketchFileWrite(h, CurrentSketch, form, 0, saveType, nullptr);
            EXPECT_TRUE(rc == 0 || rc == 13) << rc;
            uint32_t length = 0;
            void* block = StreamCloseMemory(h, &length);
            ASSERT_NE(block, nullptr);
            std::vector<uint8_t> bytes(static_cast<uint8_t*>(block),
                                       static_cast<uint8_t*>(block) + length);
            KernelFree(block);
            DocFormatDescriptor desc;
            DocFormatDescriptorFill(&desc, form == 1 ? 1 : 2, saveType);
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
            StreamWrite(uint32_t(bytes.size()), bytes.data(), h);
            StreamSeek(h, 0, 0);
            SketchRecord* read = nullptr;
            const int readRc = SketchFileRead(&desc, h, &read, nullptr, nullptr, 0, nullptr, 0);
            StreamRelease(h);
            ASSERT_NE(read, nullptr) << readRc;
            SketchRecord* previous = nullptr;
            SketchSetCurrent(read, &previous);
            EXPECT_EQ(SketchCheckInvariants(), "");
            if (rc == 0) {
                EXPECT_EQ(count(read, kRowLocus), 1);
                EXPECT_EQ(count(read, kRowValueLocus), 1);
            }
            for (GObj* o = read->firstObject; o; o = o->listNext) {
                if (o->constraint == kRowLocus) {
                    EXPECT_EQ(ArenaCountOf(o->parents), 5);
                }
            }
            SketchDestroy(read);
            SketchSetCurrent(previous, nullptr);
        }
    }
    StreamTableFree();
}

// A locus of a line takes the traced line's pen when made; the pen it has when saved (the traced
// line restyled since, or the locus itself) is the one it reads back with, in both forms.
TEST(LocusCreate, LociOfLinesReadBackWithThePenTheyWereSavedWith) {
    ASSERT_EQ(StreamTableInit(), 0);
    Scene s;
    CustomXformRecord xform = {};
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* plotted = Build(kRowPlottedValue, {parameter, Build(kRowSegment, {s.centre, s.fixed})});
    GObj* byValue = Build(kRowSegment, {plotted, FreePoint(0, 150)});
    GObj* pre = FreePoint(10, 10);
    GObj* preChord = Build(kRowSegment, {s.fixed, pre});
    struct Case {
        const char* name;
        GObj* traced;
        GObj* locus;
    } cases[] = {
        {"locus", s.chord, LocusCreate(s.circle, s.chord, s.driver, nullptr)},
        {"value locus", byValue, LocusCreate(nullptr, byValue, parameter, nullptr)},
        {"path image", preChord,
         LocusCreate(Build(kRowSegment, {FreePoint(0, 100), FreePoint(0, 200)}), preChord, pre,
                     &xform)},
    };
    const int rows[] = {kRowLocus, kRowValueLocus, kRowMapPathImage};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_NE(cases[i].locus, nullptr) << cases[i].name;
        ASSERT_EQ(cases[i].locus->constraint, rows[i]) << cases[i].name;
        // Made with the traced line's pen; then the traced line gets another.
        EXPECT_EQ(cases[i].locus->lineWidth, cases[i].traced->lineWidth) << cases[i].name;
        cases[i].locus->lineWidth = 0;
        cases[i].locus->lineDash = 0;
        cases[i].traced->lineWidth = 3;
        cases[i].traced->lineDash = 2;
    }
    for (int form : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "form " << form);
        StreamHandle h = 0;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        ASSERT_EQ(SketchFileWrite(h, CurrentSketch, form, 0, 2, nullptr), 0);
        uint32_t length = 0;
        void* block = StreamCloseMemory(h, &length);
        ASSERT_NE(block, nullptr);
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, form == 1 ? 1 : 2, 2);
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        StreamWrite(length, block, h);
        KernelFree(block);
        StreamSeek(h, 0, 0);
        SketchRecord* read = nullptr;
        const int readRc = SketchFileRead(&desc, h, &read, nullptr, nullptr, 0, nullptr, 0);
        StreamRelease(h);
        ASSERT_NE(read, nullptr) << readRc;
        EXPECT_EQ(readRc, 0);
        for (const int row : rows) {
            SCOPED_TRACE(testing::Message() << "row " << row);
            GObj* back = nullptr;
            for (GObj* o = read->firstObject; o; o = o->listNext)
                if (o->constraint == row) back = o;
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->lineWidth, 0);
            EXPECT_EQ(back->lineDash, 0);
        }
        SketchRecord* previous = nullptr;
        SketchSetCurrent(read, &previous);
        SketchDestroy(read);
        SketchSetCurrent(previous, nullptr);
    }
    StreamTableFree();
}

// --- Remembered value domains ---

TEST(LocusCreate, ValueLociStartWithTheRememberedDomainOfTheirKind) {
    Scene s;
    LocusResetRememberedDomains();
    struct Case {
        int genus;
        double minimum, maximum;
    };
    const double unit = LocusValueUnitDomain();
    const Case cases[] = {
        {kGenusNumberParam, 0, 1},
        {kGenusAngleParam, 0, kNumTwoPi},
        {kGenusDistanceParam, 0, unit},
    };
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 100)});
    std::vector<GObj*> loci;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genus);
        GObj* parameter = calctest::MakeParameter(0.5, 1, c.genus);
        GObj* plotted = Build(kRowPlottedValue, {parameter, segment});
        GObj* locus = LocusCreate(nullptr, plotted, parameter, nullptr);
        ASSERT_NE(locus, nullptr);
        EXPECT_EQ(SampledAsCurve(locus)->domain.minimum, c.minimum);
        EXPECT_NEAR(SampledAsCurve(locus)->domain.maximum, c.maximum, 1e-12);
        loci.push_back(locus);
    }
    EXPECT_GT(unit, 0);
    // Remembering a domain changes only its own kind; a distance domain of one unit stays "one
    // unit" (it follows a change of unit).
    SampledAsCurve(loci[0])->domain.minimum = -2;
    SampledAsCurve(loci[0])->domain.maximum = 3;
    LocusRememberDomain(loci[0]);
    LocusRememberDomain(loci[2]);
    double lo = 0, hi = 0;
    LocusValueDomain(kLocusNumberKind, &lo, &hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 3);
    LocusValueDomain(kLocusAngleKind, &lo, &hi);
    EXPECT_EQ(hi, kNumTwoPi);
    LocusValueDomain(kLocusDistanceKind, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, unit);
    SampledAsCurve(loci[2])->domain.maximum = 2 * unit;
    LocusRememberDomain(loci[2]);
    LocusValueDomain(kLocusDistanceKind, &lo, &hi);
    EXPECT_EQ(hi, 2 * unit);
    LocusResetRememberedDomains();
    LocusValueDomain(kLocusNumberKind, &lo, &hi);
    EXPECT_EQ(hi, 1);
}

// --- Chain copies ---

TEST(LocusChainClone, ACopyOfSegmentAndMidpointReadsItself) {
    Scene s;
    GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    ASSERT_EQ(LocusChainIsCurrent(locus), 1);
    const size_t listed = Listed().size();
    ArenaList copy = LocusChainClone(locus);
    ASSERT_NE(copy, 0u);
    const std::vector<GObj*> items = ListOf(copy);
    ASSERT_EQ(items.size(), 5u);
    GObj* chordCopy = items[3];
    GObj* midCopy = items[4];
    EXPECT_EQ(items[0], midCopy);
    EXPECT_EQ(items[1], s.circle);
    EXPECT_EQ(items[2], s.driver);
    EXPECT_NE(chordCopy, s.chord);
    EXPECT_NE(midCopy, s.mid);
    EXPECT_FALSE(GObjIsListed(chordCopy));
    EXPECT_EQ(Listed().size(), listed);
    // The copied midpoint reads the copied chord, which reads the real driver and F.
    EXPECT_EQ(GObjListAt(midCopy->parents, 0), chordCopy);
    EXPECT_EQ(ListOf(chordCopy->parents), (std::vector<GObj*>{s.fixed, s.driver}));
    // Moving the driver and recomputing the copies moves the copied midpoint only.
    const GeomPoint was = Pos(s.mid);
    auto* d = reinterpret_cast<PointObject*>(s.driver);
    const GeomPoint driverWas = Pos(s.driver);
    d->x = 0;
    d->y = 100;
    GObjRecompute(chordCopy, nullptr, 0);
    GObjRecompute(midCopy, nullptr, 0);
    EXPECT_NEAR(Pos(midCopy).x, 100, 1e-9);
    EXPECT_NEAR(Pos(midCopy).y, 50, 1e-9);
    EXPECT_EQ(Pos(s.mid).x, was.x);
    d->x = driverWas.x;
    d->y = driverWas.y;
    LocusChainFree(locus, &copy);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(LocusChainClone, ClassesWithoutDuplicateAndUnrepeatableConstructionsAreNotCurrent) {
    Scene s;
    // A plotted value: its calculation parent is in the chain of a value locus.
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* twice = calctest::MakeCalculation("$0*2", {parameter});
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(200, 100)});
    GObj* plotted = Build(kRowPlottedValue, {twice, segment});
    GObj* value = LocusCreate(nullptr, plotted, parameter, nullptr);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(GObjListAt(value->parents, 2), twice);
    auto copyable = [](std::initializer_list<GObj*> objs) {
        for (GObj* o : objs)
            if (!ObjClassTable[o->objClass].duplicate ||
                !(ConstraintTable[o->constraint].flags & kConstraintRepeatable))
                return 0;
        return 1;
    };
    EXPECT_EQ(LocusChainIsCurrent(value), copyable({twice, plotted}));
    // A circle through the driver: circles are not duplicated.
    GObj* round = Build(kRowCircle, {s.fixed, s.driver});
    GObj* onRound = Build(kRowPointOnPath, {round}, {0.5, 0.0});
    GObj* locus = LocusCreate(s.circle, onRound, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    EXPECT_EQ(LocusChainIsCurrent(locus), copyable({round, onRound}));
    if (!LocusChainIsCurrent(locus)) {
        EXPECT_EQ(LocusChainClone(locus), 0u);
    }
}

TEST(LocusChainClone, AnArcAndATwoCircleIntersectionAreNotCurrent) {
    Scene s;
    constexpr int kRowArcThreePoints = 93, kRowCirclesFirstCrossing = 13;
    ASSERT_EQ(LocusChainIsCurrent(LocusCreate(s.circle, s.mid, s.driver, nullptr)), 1);
    // An arc through the driver: arcs (class 12) have no duplicate operation.
    GObj* arc = Build(kRowArcThreePoints, {s.fixed, s.driver, FreePoint(100, 150)});
    ASSERT_EQ(arc->objClass, kClassArc);
    EXPECT_EQ(ObjClassTable[kClassArc].duplicate, nullptr);
    GObj* onArc = Build(kRowPointOnPath, {arc}, {0.5, 0.0});
    GObj* locus = LocusCreate(s.circle, onArc, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    EXPECT_EQ(LocusChainIsCurrent(locus), 0);
    EXPECT_EQ(LocusChainClone(locus), 0u);
    // A crossing of two circles: a point, whose class duplicates, but construction 13 may not be
    // repeated on copies (no bit 22).
    GObj* round = Build(kRowCircle, {s.fixed, s.driver});
    GObj* other = Build(kRowCircle, {FreePoint(150, 0), FreePoint(150, 120)});
    GObj* crossing = Build(kRowCirclesFirstCrossing, {round, other});
    ASSERT_EQ(crossing->objClass, kClassPoint);
    EXPECT_NE(ObjClassTable[kClassPoint].duplicate, nullptr);
    EXPECT_EQ(ConstraintTable[kRowCirclesFirstCrossing].flags & kConstraintRepeatable, 0u);
    EXPECT_NE(ConstraintTable[kRowCircle].flags & kConstraintRepeatable, 0u);
    GObj* crossed = LocusCreate(s.circle, crossing, s.driver, nullptr);
    ASSERT_NE(crossed, nullptr);
    EXPECT_EQ(LocusChainIsCurrent(crossed), 0);
    EXPECT_EQ(LocusChainClone(crossed), 0u);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// Failure at every allocation of the copy destroys the copies made so far (the allocator sees
// every block freed).
TEST(LocusChainClone, FailureAtEveryAllocationDestroysTheCopies) {
    Scene s;
    GObj* locus = LocusCreate(s.circle, s.mid, s.driver, nullptr);
    ASSERT_NE(locus, nullptr);
    const SketchSnapshot before = TakeSketchSnapshot();
    FailingAllocator fake;
    bool made = false;
    for (long k = 0; k < 200 && !made; ++k) {
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(k);
        ArenaList copy = LocusChainClone(locus);
        fake.SucceedAlways();
        if (copy) {
            made = true;
            LocusChainFree(locus, &copy);
        }
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
        SketchSnapshot after = TakeSketchSnapshot();
        after.arenaWords = before.arenaWords;
        EXPECT_EQ(after, before) << k;
    }
    EXPECT_TRUE(made);
}

// --- The command and the menu check ---

namespace {

// The harness's row 20 item after the idle passes: enabled or not.
int RowEnabled() {
    int item = -1;
    if (!MenuFirstItemOfRow(20, &item)) return -1;
    const MenuItem* it = MenuItemAt(item);
    return it ? it->enabled : -1;
}

// The palette scene in the harness: #1 centre, #2 circle point, #3 circle, #4 D on the circle,
// #5 F, #6 chord, #7 M.
struct HarnessScene {
    HarnessScene() {
        LocusMenuCheckReset();
        LocusResetRememberedDomains();
        h.sketch()->window = {0, 0, 240, 160};
        centre = FreePoint(60, 80);
        GObj* rim = FreePoint(100, 80);
        circle = Build(kRowCircle, {centre, rim});
        driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
        fixed = FreePoint(200, 80);
        chord = Build(kRowSegment, {fixed, driver});
        mid = Build(kRowMidpoint, {chord});
        h.NameNewObjects();
    }
    ~HarnessScene() { LocusMenuCheckReset(); }
    TrackHarness h;
    GObj *centre, *circle, *driver, *fixed, *chord, *mid;
};

}  // namespace

TEST(LocusCommand, TheCheckEnablesTheRowForAPairInEitherOrder) {
    HarnessScene s;
    for (const char* select : {"select #4 #7", "select #7 #4"}) {
        SCOPED_TRACE(select);
        ASSERT_EQ(s.h.Run(std::string(select) + "; expect menu 20 \"Lokus\" 1 0; tick 6"), "");
        EXPECT_EQ(RowEnabled(), 1);
        GObj *traced, *driver, *path;
        ASSERT_EQ(LocusMenuCheckResult(&traced, &driver, &path), 1);
        EXPECT_EQ(traced, s.mid);
        EXPECT_EQ(driver, s.driver);
        EXPECT_EQ(path, s.circle);
    }
    // Unrelated objects: the check ends with none and disables the row.
    ASSERT_EQ(s.h.Run("select #1 #5; expect menu 20 \"Lokus\" 1 0; tick 6"), "");
    EXPECT_EQ(RowEnabled(), 0);
    GObj *traced, *driver, *path;
    EXPECT_EQ(LocusMenuCheckResult(&traced, &driver, &path), 0);
    // A recompute of the same state gives the result again without a new search.
    ASSERT_EQ(s.h.Run("expect menu 20 \"Lokus\" 1 0; tick"), "");
    EXPECT_EQ(RowEnabled(), 0);
}

TEST(LocusCommand, AParameterAndAPointDependingOnIt) {
    HarnessScene s;
    GObj* parameter = calctest::MakeParameter(0.5);
    GObj* segment = Build(kRowSegment, {s.centre, s.fixed});
    GObj* plotted = Build(kRowPlottedValue, {parameter, segment});
    ASSERT_TRUE(plotted && plotted->defined);
    s.h.NameNewObjects();  // #8 parameter, #9 segment, #10 plotted
    ASSERT_EQ(s.h.Run("select #8 #10; expect menu 20 \"Lokus\" 1 0; tick 6"), "");
    EXPECT_EQ(RowEnabled(), 1);
    ASSERT_EQ(s.h.Run("menu 20; expect objects 11; expect selection #11; expect alert none"), "");
    GObj* locus = s.h.Obj(11);
    ASSERT_EQ(locus->constraint, kRowValueLocus);
    EXPECT_EQ(locus->defined, 1);
}

// The sketch changes during the search: it stops with none before reading a candidate, so a
// destroyed candidate is never touched.
TEST(LocusCommand, TheCheckStopsWhenTheSketchChanges) {
    HarnessScene s;
    ASSERT_EQ(s.h.Run("select #4 #7; expect menu 20 \"Lokus\" 1 0; tick"), "");
    // The candidates are sorted; now M goes away.
    GObjRemoveFromSketch(s.mid);
    GObjDestroy(s.mid, 0, 1);
    IdleTask* head = IdleTaskListHead();
    bool pending = false;
    for (IdleTask* t = head; t; t = t->next) pending = pending || t->callback == LocusMenuCheckStep;
    EXPECT_TRUE(pending);
    ASSERT_EQ(s.h.Run("tick 6"), "");
    EXPECT_EQ(RowEnabled(), 0);
    GObj *traced, *driver, *path;
    EXPECT_EQ(LocusMenuCheckResult(&traced, &driver, &path), 0);
}

// The command: the new locus is the only selected object and one undo step; no pair: alert 113.
TEST(LocusCommand, MakesOneUndoStepAndSelectsTheLocus) {
    HarnessScene s;
    ASSERT_EQ(s.h.Run("select #4 #7; menu 20; expect objects 8; expect selection #8; "
                      "expect alert none; expect defined #8 1"),
              "");
    GObj* locus = s.h.Obj(8);
    EXPECT_EQ(locus->constraint, kRowLocus);
    ASSERT_EQ(s.h.Run("undo; expect objects 7; redo; expect objects 8; undo; expect objects 7"),
              "");
    EXPECT_FALSE(GObjIsListed(locus));
    ASSERT_EQ(s.h.Run("select #1 #5; menu 20; expect alert 113; expect objects 7"), "");
}

// "Lokus…": the property sheet opens on the new locus; Cancel leaves no object and no undo step,
// OK keeps the locus as one step and remembers a value locus's domain.
TEST(LocusCommand, TheSheetVariantCancelsWithoutTrace) {
    HarnessScene s;
    GObj* parameter = calctest::MakeParameter(0.5, 1, kGenusDistanceParam);
    GObj* segment = Build(kRowSegment, {s.centre, s.fixed});
    GObj* plotted = Build(kRowPlottedValue, {parameter, segment});
    ASSERT_TRUE(plotted && plotted->defined);
    s.h.NameNewObjects();  // #8 parameter, #9 segment, #10 plotted
    ASSERT_EQ(s.h.Run("select #8 #10; tick 6"), "");
    const UndoRecord* top = s.h.sketch()->undoTop;
    const size_t listed = Listed().size();
    // Cancel.
    ServiceLog().Script("UiRunDialog", int64_t{0});
    LocusCommand(2);
    EXPECT_EQ(Listed().size(), listed);
    EXPECT_EQ(s.h.sketch()->undoTop, top);
    ASSERT_EQ(s.h.Run("expect selection #10 #8"), "");
    // OK: the locus stays as one step; its domain (one distance unit) is remembered as such.
    ServiceLog().Script("UiRunDialog", int64_t{1});
    LocusCommand(2);
    ASSERT_EQ(Listed().size(), listed + 1);
    GObj* locus = Listed().back();
    EXPECT_EQ(locus->constraint, kRowValueLocus);
    EXPECT_NE(s.h.sketch()->undoTop, top);
    EXPECT_EQ(SampledAsCurve(locus)->domain.minimum, 0);
    EXPECT_EQ(SampledAsCurve(locus)->domain.maximum, LocusValueUnitDomain());
}

// Argument 1: the first selected object coloured by a parameter whose source is a point on an
// object: its locus driven by that point along the point's path, each sample with its colour
// after the record (stride: record + 4 rounded up to 8).
TEST(LocusCommand, ArgumentOneTracesAColourImageAlongItsSourcesPath) {
    HarnessScene s;
    GObj* parameter = calctest::MakeParameter(0.25);
    GObj* coloured = geomtest::ParamColoured(s.driver, {parameter}, 0x10, 0.0, 1.0);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(LocusColourDriver(coloured, 17), s.driver);
    EXPECT_EQ(LocusColourDriver(coloured, 18), nullptr);
    EXPECT_EQ(LocusColourDriver(s.mid, 17), nullptr);
    s.h.NameNewObjects();  // #8 parameter, #9 coloured
    ASSERT_EQ(s.h.Run("select #9; expect objects 9"), "");
    LocusCommand(1);
    ASSERT_EQ(s.h.Run("expect objects 10; expect selection #10"), "");
    GObj* locus = s.h.Obj(10);
    ASSERT_EQ(locus->constraint, kRowLocus);
    EXPECT_EQ(ListOf(locus->parents), (std::vector<GObj*>{coloured, s.circle, s.driver, coloured}));
    SampledCurve* c = SampledAsCurve(locus);
    ASSERT_EQ(c->colourPerSample, 1);
    const ViewClassRow* row = ViewClassRowOf(coloured);
    ASSERT_NE(row, nullptr);
    int firstValue = 0, size = 0;
    row->recordSize(0, coloured, &firstValue, &size);
    EXPECT_EQ(c->sampleSize, (size + 4 + 7) / 8 * 8);
    ASSERT_EQ(locus->defined, 1);
    for (int i = 0; i < c->domain.sampleCount; i += 7) {
        uint32_t colour = 0;
        std::memcpy(&colour,
                    static_cast<const char*>(c->samples) + size_t(i) * c->sampleSize + size,
                    sizeof colour);
        EXPECT_EQ(colour, coloured->colour) << i;
    }
    // Nothing coloured selected: alert 113.
    ASSERT_EQ(s.h.Run("select #7"), "");
    LocusCommand(1);
    ASSERT_EQ(s.h.Run("expect alert 113; expect objects 10"), "");
}
