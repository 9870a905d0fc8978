// The transformation commands: the construction a dialog record names, the sources and refusals of
// a build, the images made, the live preview while a dialog is up, and hover picking of sources.
// The dialogs run through the recording shell's UiRunDialog, whose scripted edits change the
// record and call the dialog's callback after each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

#include "draw/render.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/xformcmd.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/undo_reader.h"
#include "tools/status.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

// The tests build this row from three points with the corner given second.
constexpr int kRowAngleMark = 116;

// A measurement of the genus (43 distance, 44 angle, 46 ratio) holding a value.
GObj* Measure(int genus, double value) {
    // The value is given directly and the genus is overwritten afterwards, so no measured objects
    // are needed and even NaN can be held.
    GObj* obj = geomtest::ValueObject(value);
    obj->genus = genus;
    return obj;
}

// The recording services, a sketch measuring in degrees and pixels, an empty dialog script.
struct Fixture {
    // Members are destroyed in reverse order, so the sketch is still there while the three service
    // guards are taken down.
    calctest::CalcSketch sketch{1, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    ToolServicesGuard tools{RecordingToolServices()};
    TextServicesGuard text{RecordingTextServices()};
    Fixture() {
        // The call log and the edit script outlive a single test, so both start empty here;
        // otherwise calls or edits of an earlier test would be counted.
        ServiceLog().Clear();
        UiRunDialogScript().clear();
    }
    // Edits often capture locals of a test by reference, so they are dropped before a later test
    // could run them.
    ~Fixture() { UiRunDialogScript().clear(); }
    // The record lives in the sketch, so a test can preset a field before Run, and the dialog
    // works on that same record.
    XformDialogRecord& record() { return sketch->xformDialog; }
    // Runs the command with the dialog answering ok (1) or Cancel (0) after the edits.
    int Run(int type, int ok, std::vector<std::function<void(void*)>> edits = {}) {
        // One answer is queued for each run. Reflection does not depend on it:
        // Run(kXformCmdReflect, 0) still builds its image.
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        UiRunDialogScript() = std::move(edits);
        return XformCommand(type);
    }
};

// An undone record moves to the redo side and still holds its objects. Clearing that side releases
// them, so the next step starts with no redo. The freed size must be received but is of no
// interest here.
void DropRedo() {
    size_t freed = 0;
    UndoClearRedo(CurrentSketch, &freed);
}

// Pointers in list order, so comparing two results checks both which objects exist and their
// order.
std::vector<GObj*> Objects() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// The chain is threaded through the objects' own chainNext, so it is copied into a vector that can
// be compared later.
std::vector<GObj*> Selected() {
    std::vector<GObj*> out;
    for (GObj* o = SelBuildChain(); o; o = o->chainNext) out.push_back(o);
    return out;
}

int PreviewImages() {
    int n = 0;
    for (GObj* o : Objects()) n += (o->flags & kRenderFlagPreview) != 0;
    return n;
}

// For an image, parent 0 is the object it was made from; for a rotation, parent 1 is the centre.
GObj* FirstParent(GObj* obj) {
    return GObjListAt(obj->parents, 0);
}

// --- Commands ---

TEST(XformCommand, ChooseConstructionCoversEveryRow) {
    Fixture f;
    // The same objects serve every case. What varies is which slots hold them and which flags are
    // set, since the choice of row depends on these.
    GObj* angleMeasure = Measure(44, 30);
    GObj* mark = Build(kRowAngleMark, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
    GObj* ratio = Measure(46, 2);
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(3, 0)});
    GObj* point = FreePoint(5, 5);
    // Slots to fill before choosing.
    enum Slots { kNone = 0, kAngleMeasure = 1, kMark = 2, kThree = 4, kRatio = 8, kSegment = 16 };
    // Kind 2 is the marked vector, 1 rectangular and 0 polar. The rectangular rows are 21 +
    // yMarked + 2 * lengthMarked, so both marked give 24. When several sources are present, a
    // measured angle beats three points in a rotation, and three points beat an angle mark; in a
    // dilation a measured ratio beats segments, and segments beat three points.
    const struct {
        int type, kind, angleMarked, lengthMarked, yMarked, rotationMarked, ratioMarked;
        int slots;
        int row;
    } cases[] = {
        {0, 2, 0, 0, 0, 0, 0, kNone, 20},
        {0, 1, 0, 0, 0, 0, 0, kNone, 21},
        {0, 1, 0, 0, 1, 0, 0, kNone, 22},
        {0, 1, 0, 1, 0, 0, 0, kNone, 23},
        {0, 1, 0, 1, 1, 0, 0, kNone, 24},
        {0, 0, 0, 0, 0, 0, 0, kNone, 25},
        {0, 0, 1, 0, 0, 0, 0, kThree, 26},
        {0, 0, 1, 0, 0, 0, 0, kAngleMeasure, 27},
        {0, 0, 1, 0, 0, 0, 0, kMark, 28},
        {0, 0, 0, 1, 0, 0, 0, kNone, 29},
        {0, 0, 1, 1, 0, 0, 0, kThree, 30},
        {0, 0, 1, 1, 0, 0, 0, kAngleMeasure, 31},
        {0, 0, 1, 1, 0, 0, 0, kMark | kThree, 32},
        {1, 0, 0, 0, 0, 0, 0, kAngleMeasure, 33},
        {1, 0, 0, 0, 0, 1, 0, kThree | kMark, 34},
        {1, 0, 0, 0, 0, 1, 0, kAngleMeasure | kThree, 35},
        {1, 0, 0, 0, 0, 1, 0, kMark, 36},
        {2, 0, 0, 0, 0, 0, 0, kRatio, 37},
        {2, 0, 0, 0, 0, 0, 1, kSegment | kThree, 38},
        {2, 0, 0, 0, 0, 0, 1, kThree, 39},
        {2, 0, 0, 0, 0, 0, 1, kRatio | kSegment, 40},
        // Marked, with no slot holding a source: the last alternative.
        {0, 0, 1, 0, 0, 0, 0, kNone, 26},
        {0, 0, 1, 1, 0, 0, 0, kNone, 30},
        {1, 0, 0, 0, 0, 1, 0, kNone, 36},
        {2, 0, 0, 0, 0, 0, 1, kNone, 39},
    };
    for (const auto& c : cases) {
        // All cases share one sketch, so each slot that a case may fill is emptied first; a
        // leftover angle measurement would turn row 26 into 27.
        for (int slot : {6, 7, 8, 12, 13, 14, 16, 17, 19, 20, 21}) MarkClear(slot);
        const struct {
            int bit, slot;
            GObj* obj;
        } fills[] = {{kAngleMeasure, 12, angleMeasure},
                     {kMark, 13, mark},
                     {kRatio, 14, ratio},
                     {kSegment, 16, segment}};
        for (const auto& fill : fills) {
            // The slots value is a set of bits: kMark | kThree is 6, which fills slot 13 here and
            // slots 6 and 19 below, but leaves 12, 14 and 16 empty.
            if (c.slots & fill.bit) {
                ASSERT_TRUE(MarkSetSlot(fill.slot, fill.obj, nullptr, 0)) << fill.slot;
            }
        }
        // One point in slot 6 stands for the angle's three points and one in slot 19 for the
        // ratio's; the choice is expected to need no more than that.
        if (c.slots & kThree) {
            ASSERT_TRUE(MarkSetSlot(6, point, nullptr, 0));
            ASSERT_TRUE(MarkSetSlot(19, point, nullptr, 0));
        }
        // Starting from zero keeps typed values of one case out of the next.
        XformDialogRecord r = {};
        r.type = c.type;
        r.translateKind = c.kind;
        r.angleMarked = c.angleMarked;
        r.lengthMarked = c.lengthMarked;
        r.yMarked = c.yMarked;
        r.rotationMarked = c.rotationMarked;
        r.ratioMarked = c.ratioMarked;
        EXPECT_EQ(XformChooseConstruction(&r), c.row) << c.row;
    }
    // Reflection has no dialog; every other image row is chosen by some record.
}

TEST(XformCommand, OnlyTheCentreOrMirrorSelectedIsRefused) {
    Fixture f;
    GObj* centre = FreePoint(10, 10);
    // Slot 0 holds the centre and slot 1 the mirror.
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    SelAddObject(centre);
    // Taken after the setup, so any object the refused command left behind would show as a
    // difference.
    const auto before = Objects();
    EXPECT_EQ(f.Run(kXformCmdRotate, 1), 124);
    EXPECT_EQ(Objects(), before);

    GObj* mirror = Build(kRowLine, {FreePoint(0, 0), FreePoint(10, 5)});
    ASSERT_TRUE(MarkSetSlot(1, mirror, nullptr, 0));
    // The centre is still selected from the first half. With it in the selection the mirror would
    // not be alone, and the reflection would have something to do.
    SelClearSelection();
    SelAddObject(mirror);
    const auto withMirror = Objects();
    EXPECT_EQ(f.Run(kXformCmdReflect, 0), 125);
    EXPECT_EQ(Objects(), withMirror);
    EXPECT_FALSE(ServiceLog().Calls("UiErrorDialog").empty());
}

TEST(XformCommand, ReflectWithoutAStraightAndWithTheNearestOne) {
    Fixture f;
    GObj* p = FreePoint(30, 40);
    SelAddObject(p);
    // No straight object exists yet, so there is nothing to mark as the mirror, and the command
    // ends with 106 without creating anything.
    EXPECT_EQ(f.Run(kXformCmdReflect, 0), 106);
    EXPECT_EQ(Objects().size(), 1u);
    // Without a marked mirror the nearest straight object is marked and used.
    GObj* mirror = Build(kRowLine, {FreePoint(0, 0), FreePoint(100, 0)});
    // The selection is made afresh so that p alone is reflected and exactly one image is expected.
    SelClearSelection();
    SelAddObject(p);
    EXPECT_EQ(f.Run(kXformCmdReflect, 0), 0);
    EXPECT_EQ(MarkSlotObjectRaw(1), mirror);
    const auto sel = Selected();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0]->constraint, kRowReflection);
    // The mirror lies on the x axis, so (30, 40) goes to y = -40.
    EXPECT_EQ(Pos(sel[0]).y, -40);
}

TEST(XformCommand, SourcesAmongTheSelectionAreTheirOwnImages) {
    Fixture f;
    GObj* start = FreePoint(0, 0);
    GObj* end = FreePoint(10, 5);
    // Slot 3 holds the end of the vector and slot 4 its start, so the translation is by (10, 5).
    ASSERT_TRUE(MarkSetSlot(3, end, nullptr, 0));
    ASSERT_TRUE(MarkSetSlot(4, start, nullptr, 0));
    f.record().translateKind = 2;
    SelAddObject(start);
    const size_t count = Objects().size();
    EXPECT_EQ(f.Run(kXformCmdTranslate, 1), 0);
    // Moving start by the vector lands exactly on end. No second point is made there; the existing
    // end is selected as the result, so the object count stays the same.
    EXPECT_EQ(Objects().size(), count);
    EXPECT_EQ(Selected(), std::vector<GObj*>{end});

    // The centre of a rotation maps to itself; the other point gets a new image.
    GObj* centre = FreePoint(50, 50);
    GObj* other = FreePoint(60, 50);
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    SelClearSelection();
    SelAddObject(centre);
    SelAddObject(other);
    // No edit sets the angle, so the record's starting rotation applies, which is a quarter turn.
    EXPECT_EQ(f.Run(kXformCmdRotate, 1), 0);
    const auto sel = Selected();
    ASSERT_EQ(sel.size(), 2u);
    // The order of the selection chain is not relied on: the centre may come first or second, and
    // the image is whichever remains.
    EXPECT_TRUE(sel[0] == centre || sel[1] == centre);
    GObj* image = sel[0] == centre ? sel[1] : sel[0];
    EXPECT_EQ(FirstParent(image), other);
    EXPECT_EQ(Pos(image).x, 50);  // a quarter turn of (60, 50) about (50, 50)
    EXPECT_EQ(Pos(image).y, 40);
}

TEST(XformCommand, MarksAndTextsAreNeverTransformed) {
    Fixture f;
    GObj* p = FreePoint(1, 2);
    GObj* mark = Build(kRowAngleMark, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
    GObj* caption = gobjtest::FreeOfClass(kClassText, kGenusText);
    // The caption is created without a construction that would define it, so it is marked defined
    // by hand; it must be left out because of its class, not for being undefined.
    caption->defined = 1;
    for (GObj* o : {p, mark, caption}) SelAddObject(o);
    f.record().translateKind = 1;
    EXPECT_EQ(f.Run(kXformCmdTranslate, 1), 0);
    const auto sel = Selected();
    // Three objects are selected but one image comes out. The other two are passed over without
    // making the command fail.
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(FirstParent(sel[0]), p);
    // The whole sketch is searched, not just the selection, so an image of the mark or caption
    // that was made but left unselected is found too.
    for (GObj* o : Objects()) {
        if (o->constraint >= 20 && o->constraint <= 41) {
            EXPECT_NE(FirstParent(o), mark);
            EXPECT_NE(FirstParent(o), caption);
        }
    }
}

TEST(XformCommand, ConfirmedBuildsAlertAndAsk) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The answer is scripted in every case, but a zero angle, numerator or denominator is refused
    // outright. Only an unusable measured angle asks first: no gives 118 and no object, yes gives
    // 0 and one image.
    const struct {
        const char* what;
        int type;
        std::function<void(XformDialogRecord*)> edit;
        int answer;  // to a confirmation
        int result;
        int created;
    } cases[] = {
        {"typed rotation of 0", 1,
         [](XformDialogRecord* r) {
             r->rotationMarked = 0;
             r->rotation = 0;
         },
         1, 115, 0},
        {"numerator 0", 2, [](XformDialogRecord* r) { r->numerator = 0; }, 1, 116, 0},
        {"denominator 0", 2, [](XformDialogRecord* r) { r->denominator = 0; }, 1, 117, 0},
        {"unusable angle, no", 1, [](XformDialogRecord* r) { r->rotationMarked = 1; }, 0, 118, 0},
        {"unusable angle, yes", 1, [](XformDialogRecord* r) { r->rotationMarked = 1; }, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps the marks, record and call log of one case out of the
        // next.
        Fixture f;
        GObj* centre = FreePoint(0, 0);
        ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
        // The angle source is a measurement holding NaN. It matters only when an edit sets
        // rotationMarked; the typed rotation of 0 clears that flag first.
        ASSERT_TRUE(MarkSetSlot(12, Measure(44, kNaN), nullptr, 0));
        SelAddObject(FreePoint(5, 5));
        // Counted after the centre, the measurement and the point exist, so the difference is what
        // the command made.
        const size_t count = Objects().size();
        ServiceLog().Script("UiMessageBox", int64_t{c.answer});
        auto edit = c.edit;
        EXPECT_EQ(f.Run(c.type, 1, {[edit](void* d) { edit(static_cast<XformDialogRecord*>(d)); }}),
                  c.result)
            << c.what;
        EXPECT_EQ(Objects().size(), count + size_t(c.created)) << c.what;
        // Results 0 and 118 are the two answers to the question, so exactly one box was shown; the
        // other results come from refusals that never ask.
        EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(),
                  c.result == 0 || c.result == 118 ? 1u : 0u)
            << c.what;
        EXPECT_EQ(SketchCheckInvariants(), "") << c.what;
    }
}

TEST(XformCommand, ImagesAreSelectedAsOneUndoRecordWithLabels) {
    for (int labels : {0, 1}) {
        Fixture f;
        f.sketch->settings.labelNewPoints = labels;
        GObj* a = FreePoint(1, 1);
        GObj* b = FreePoint(2, 2);
        GObj* s = Build(kRowSegment, {a, b});
        for (GObj* o : {a, b, s}) SelAddObject(o);
        // Taken just before the command, so the growth by one below is the command's own record.
        const auto history = UndoHistory();
        f.record().translateKind = 1;
        ASSERT_EQ(f.Run(kXformCmdTranslate, 1), 0);
        const auto sel = Selected();
        // Two points and a segment give three images, all in the first entry of a single record,
        // so they can be undone together.
        EXPECT_EQ(sel.size(), 3u);
        for (GObj* o : sel) EXPECT_EQ(o->flags & kRenderFlagPreview, 0);
        const auto after = UndoHistory();
        ASSERT_EQ(after.size(), history.size() + 1) << labels;
        EXPECT_EQ(ReadUndoRecord(after.back()).entries[0].objects.size(), 3u);
        EXPECT_EQ(CurrentSketch->redoTop, nullptr);
        EXPECT_EQ(UndoCheckHistory(), "");
        // The two point images are labelled when the sketch labels new points.
        EXPECT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), labels ? 2u : 0u);
        // One undo takes every image away.
        EXPECT_EQ(UndoStep(1), 0);
        EXPECT_EQ(Objects().size(), 3u);
    }
}

TEST(XformCommand, AllocationFailureCreatesNothing) {
    Fixture f;
    GObj* p1 = FreePoint(1, 1);
    GObj* p2 = FreePoint(2, 2);
    f.record().type = kXformCmdDilate;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    // The reference state is taken once, before the loop. Each failed attempt must come back to
    // it, or the next one would start from a damaged sketch.
    const SketchSnapshot before = TakeSketchSnapshot();
    const auto history = UndoHistory();
    bool built = false;
    // The failure starts one request later on each turn, so each allocation of the build gets its
    // turn to be the first to fail. The loop ends at the first success, or after 40 turns.
    for (long from = 0; from < 40 && !built; from++) {
        // The batch carries its own copy of the selection, so the two points are selected and
        // copied again for each attempt.
        SelClearSelection();
        SelAddObject(p1);
        SelAddObject(p2);
        XformBatchRecord batch = {};
        // Row 37 is the dilation whose ratio is not marked, so slot 0 is the one mark the test has
        // to fill.
        batch.row = 37;
        int result = 0;
        ASSERT_TRUE(XformBuildFromDialog(&batch, &f.record(), 0, &result));
        int count = 0;
        // The batch is prepared while memory is still available, so that the failures fall within
        // XformApplyToSelection alone.
        ASSERT_TRUE(SelCopyToArenaList(0, &count, 1, nullptr, &batch.selection));
        ASSERT_EQ(count, 2);
        bool ok;
        {
            // The inner scope gives the working allocator back before the checks, which allocate
            // for their snapshots. The guard is declared after the fake and so goes first, while
            // the fake still exists.
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(from);
            ok = XformApplyToSelection(&batch);
        }
        if (ok) {
            // Enough memory at last: two images on one record.
            EXPECT_EQ(Objects().size(), before.order.size() + 2);
            // The successful build is undone and dropped as well, so the final invariant check
            // sees the sketch without the images.
            EXPECT_EQ(UndoStep(1), 0);
            DropRedo();
            built = true;
            continue;
        }
        // Neither a half-made set of images nor an empty record may remain after a failure.
        EXPECT_EQ(TakeSketchSnapshot().order, before.order) << from;
        EXPECT_EQ(UndoHistory(), history) << from;
    }
    // Without this, a build that failed on all 40 turns would pass the test.
    EXPECT_TRUE(built);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(XformCommand, DialogCallsAndUnits) {
    Fixture f;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    for (int type : {0, 1, 2}) {
        // The log is emptied on each turn so that exactly one dialog call is expected for each
        // type.
        ServiceLog().Clear();
        f.Run(type, 0);
        const auto calls = ServiceLog().Calls("UiRunDialog");
        ASSERT_EQ(calls.size(), 1u) << type;
        // The dialog gets the command type in argument 2, the sketch's own record in 3 and 2 +
        // type in 4, so a dilation passes 4. Argument 1 is not compared.
        EXPECT_EQ(calls[0].args[0], FakeArg{int64_t{1}});
        EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{type}});
        EXPECT_EQ(calls[0].args[3], FakeArg{static_cast<const void*>(&f.record())});
        EXPECT_EQ(calls[0].args[4], FakeArg{int64_t{2 + type}});
    }
    // Display units: degrees for units 1 and 2, lengths in the distance unit; dilation as is.
    const struct {
        int type, angleUnit, distanceUnit;
        double angle, rotation, length;  // shown
    } cases[] = {
        {0, 1, 0, 90, 1.5707963267948966, 96},
        {0, 2, 2, 90, 1.5707963267948966, 1},
        {0, 0, 1, 1.5707963267948966, 1.5707963267948966, 96 / calctest::kPixelsPerCm},
        {0, 3, 0, 0, 1.5707963267948966, 96},
        {1, 1, 2, 1.5707963267948966, 90, 96},
        {2, 1, 2, 1.5707963267948966, 1.5707963267948966, 96},
    };
    for (const auto& c : cases) {
        f.sketch.SetUnits(c.angleUnit, c.distanceUnit);
        XformDialogRecord r = {};
        r.angle = r.rotation = 1.5707963267948966;
        r.length = r.y = 96;
        // The second argument gives the direction: 1 from internal to display units, 0 back again.
        // The round trip must return pi / 2 and 96.
        XformDialogUnits(&r, 1, c.type);
        EXPECT_NEAR(r.angle, c.angle, 1e-12) << c.type << c.angleUnit;
        EXPECT_NEAR(r.rotation, c.rotation, 1e-12) << c.type << c.angleUnit;
        EXPECT_NEAR(r.length, c.length, 1e-12) << c.type << c.distanceUnit;
        EXPECT_NEAR(r.y, c.length, 1e-12);
        if (c.angleUnit == 3) continue;  // the way back of an unknown unit keeps 0
        XformDialogUnits(&r, 0, c.type);
        EXPECT_NEAR(r.angle, 1.5707963267948966, 1e-12);
        EXPECT_NEAR(r.rotation, 1.5707963267948966, 1e-12);
        EXPECT_NEAR(r.length, 96, 1e-12);
    }
    f.sketch.SetUnits(1, 0);
}

// --- Preview ---

TEST(XformPreview, OneSetOfPreviewImagesThenNothingOnCancel) {
    Fixture f;
    GObj* centre = FreePoint(0, 0);
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    GObj* a = FreePoint(10, 0);
    GObj* b = FreePoint(0, 10);
    Build(kRowSegment, {a, b});
    Build(kRowSegment, {centre, a});  // every object involved has its children list already
    // A user record before the command.
    GObj* made = gobjtest::Make(0, {}, 0, 0, 1);
    ASSERT_NE(made, nullptr);
    made->defined = 1;
    SelAddObject(a);
    SelAddObject(b);
    const SketchSnapshot before = TakeSketchSnapshot();
    const auto history = UndoHistory();
    const auto selection = Selected();
    // A copy of the whole slot array, since the preview must not leave any mark changed after
    // Cancel.
    std::vector<MarkedSlot> slots(CurrentSketch->marked, CurrentSketch->marked + kMarkedSlotCount);
    std::vector<std::function<void(void*)>> edits;
    int seen = 0;
    // Each edit runs before the dialog's callback, so a check placed in an edit sees the preview
    // made after the edit before it.
    auto check = [&](void*) {
        // Exactly one set of preview images, none selected, on one record over the saved head.
        EXPECT_EQ(PreviewImages(), 2);
        EXPECT_EQ(Selected(), selection);
        EXPECT_EQ(UndoHistory().size(), history.size() + 1);
        // The preview's record must sit directly on the user's last one; refreshes may not pile up
        // records between them.
        EXPECT_EQ(UndoRecordPrevious(CurrentSketch->undoTop), history.back());
        ++seen;
    };
    for (double degrees : {10.0, 20.0, 30.0, 40.0, 50.0})
        edits.push_back([&, degrees](void* d) {
            // The first edit makes no check. The edits for 20, 30, 40 and 50 each check the angle
            // before, and the separate check after them covers 50, which gives the 5 counted
            // below.
            if (degrees > 10) check(d);
            static_cast<XformDialogRecord*>(d)->rotation = degrees;
        });
    edits.push_back(check);
    // A rotation of 0 takes the preview away and shows none.
    edits.push_back([](void* d) { static_cast<XformDialogRecord*>(d)->rotation = 0; });
    // This runs after the callback for the 0, so the images and their record must both be gone
    // while the dialog is still open.
    edits.push_back([&](void*) {
        EXPECT_EQ(PreviewImages(), 0);
        EXPECT_EQ(UndoHistory(), history);
    });
    EXPECT_EQ(f.Run(kXformCmdRotate, 0, edits), 0);
    EXPECT_EQ(seen, 5);
    // Cancel must restore the sketch, the selection, the history and the marks, not just hide the
    // preview.
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_EQ(Selected(), selection);
    EXPECT_EQ(UndoHistory(), history);
    EXPECT_EQ(CurrentSketch->redoTop, nullptr);
    for (int i = 0; i < kMarkedSlotCount; i++) {
        EXPECT_EQ(CurrentSketch->marked[i].obj, slots[size_t(i)].obj) << i;
        EXPECT_EQ(CurrentSketch->marked[i].state, slots[size_t(i)].state) << i;
    }
    EXPECT_EQ(UndoCheckHistory(), "");
    // Redo after Cancel has nothing to bring back.
    EXPECT_EQ(UndoStep(0), 101);
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

TEST(XformPreview, NoPreviewWhileTheLastSaveFoundAnUnreadableValue) {
    Fixture f;
    GObj* centre = FreePoint(0, 0);
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    SelAddObject(FreePoint(10, 0));
    const auto history = UndoHistory();
    // Each count is taken at the start of the following edit, so it shows the outcome of the
    // change before it: 1 after the rotation, 0 while valid is 0, and 1 once it is 1 again.
    std::vector<int> previews;
    std::vector<std::function<void(void*)>> edits = {
        [&](void* d) { static_cast<XformDialogRecord*>(d)->rotation = 30; },
        [&](void* d) {
            previews.push_back(PreviewImages());
            static_cast<XformDialogRecord*>(d)->valid = 0;  // a typed value did not read
        },
        [&](void* d) {
            previews.push_back(PreviewImages());
            EXPECT_EQ(UndoHistory(), history);  // the preview was taken back
            static_cast<XformDialogRecord*>(d)->valid = 1;
        },
        [&](void*) { previews.push_back(PreviewImages()); },
    };
    EXPECT_EQ(f.Run(kXformCmdRotate, 0, edits), 0);
    EXPECT_EQ(previews, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(UndoHistory(), history);
}

TEST(XformPreview, ARemovedPreviewRecordUndoesNothingOfTheUsers) {
    Fixture f;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    // Three user records lie under the preview. If a refresh undid by position instead of checking
    // that its own record is on top, it would take one of these.
    for (int i = 0; i < 3; i++) {
        GObj* p = gobjtest::Make(0, {}, 0, 0, 1);
        ASSERT_NE(p, nullptr);
        p->defined = 1;
    }
    SelAddObject(FreePoint(10, 0));
    const auto history = UndoHistory();
    // The points made by FreePoint leave no record, so only the three made above count.
    ASSERT_EQ(history.size(), 3u);
    // Another path takes the preview's record away.
    auto remove = [](void*) {
        // An image is there even at the first edit, since the starting rotation is already
        // previewed. The second run of this step meets the one made by the refresh after the first
        // removal.
        ASSERT_EQ(PreviewImages(), 1);
        ASSERT_EQ(UndoStep(1), 0);
        DropRedo();
    };
    EXPECT_EQ(f.Run(kXformCmdRotate, 0, {remove, remove}), 0);
    // Two removals from outside, the refreshes between them and the final Cancel must leave the
    // three user records as they were.
    EXPECT_EQ(UndoHistory(), history);
    EXPECT_EQ(PreviewImages(), 0);
}

// --- GeomFaultRows ---

// A raw allocator that hands one chosen block, once freed, to the next request of its size, as a
// heap reusing a freed address would.
struct Recycler {
    // Sizes of the blocks handed out through this allocator. A block from before the guard is not
    // listed and so can never become the spare.
    std::unordered_map<void*, size_t> sizes;
    void* target = nullptr;  // the block to keep when it is freed
    void* spare = nullptr;
    size_t spareSize = 0;
    // Frees the kept block if no request of its size came; after a reuse spare is null and this
    // does nothing.
    ~Recycler() { std::free(spare); }
    static Recycler* of(void* c) { return static_cast<Recycler*>(c); }
    static void* allocate(void* c, size_t n) {
        Recycler* r = of(c);
        void* b = nullptr;
        // The size must match exactly, and the spare is given out once, then forgotten; other
        // requests go to the heap as usual.
        if (r->spare && n == r->spareSize) {
            b = r->spare;
            r->spare = nullptr;
        } else {
            // A request for 0 bytes may give null from malloc, which would look like a failure, so
            // at least 1 byte is asked for.
            b = std::malloc(n ? n : 1);
        }
        if (b) r->sizes[b] = n;
        return b;
    }
    static void* reallocate(void* c, void* block, size_t n) {
        void* b = std::realloc(block, n ? n : 1);
        // When realloc fails the old block is still valid, so its size entry must stay; it is
        // replaced only on success.
        if (b) {
            of(c)->sizes.erase(block);
            of(c)->sizes[b] = n;
        }
        return b;
    }
    static void release(void* c, void* block) {
        Recycler* r = of(c);
        // The target is held back instead of freed, so the heap cannot give its address to anyone
        // else. Clearing target makes this happen once, and a later release of the reused block
        // goes to free.
        if (block && block == r->target && r->sizes.count(block)) {
            r->spare = block;
            r->spareSize = r->sizes[block];
            r->target = nullptr;
            return;
        }
        r->sizes.erase(block);
        std::free(block);
    }
    // The record points at this object, so the Recycler must stay in place as long as the guard
    // uses it.
    KernelRawAllocator Record() { return {allocate, reallocate, release, this}; }
};

// The preview's record is taken away by another path and a user's record lands at its very
// address: the next refresh must know the record by its serial and leave the user's alone.
TEST(GeomFaultRows, PreviewRecordFreedAndItsAddressReused) {
    Fixture f;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    SelAddObject(FreePoint(10, 0));
    const auto history = UndoHistory();
    // Declared outside the guard's scope so that it outlives the guard.
    Recycler recycler;
    UndoRecord* reused = nullptr;
    {
        RawAllocatorGuard guard(recycler.Record());
        auto replace = [&](void*) {
            ASSERT_EQ(PreviewImages(), 1);
            UndoRecord* preview = CurrentSketch->undoTop;
            // The target is named before the undo, because the undo only moves the record to the
            // redo side and DropRedo is what frees it.
            recycler.target = preview;
            ASSERT_EQ(UndoStep(1), 0);
            DropRedo();
            ASSERT_EQ(recycler.spare, preview);
            // The user makes a point: one entry naming one object, a record of the preview
            // record's size.
            GObj* made = gobjtest::Make(0, {}, 0, 0, 0);
            ASSERT_NE(made, nullptr);
            made->defined = 1;
            // The list passed to UndoRecordObjectList runs through chainNext, so the link is ended
            // here to hold this one object.
            made->chainNext = nullptr;
            const UndoDescriptor made1 = {kUndoActionConstruct, -2, 0, nullptr};
            ASSERT_EQ(UndoRecordObjectList(&made1, made, 0), 0);
            reused = CurrentSketch->undoTop;
            ASSERT_EQ(reused, preview);  // the user's record stands at the preview's address
        };
        // The refresh after this edit, and then Cancel, find a record at the remembered address
        // that is not theirs. Comparing addresses alone would undo the user's point.
        EXPECT_EQ(f.Run(kXformCmdRotate, 0, {replace}), 0);
    }
    // A failed ASSERT inside the lambda leaves only the lambda, so this makes sure that the
    // replacement really took place.
    ASSERT_NE(reused, nullptr);
    // The user's record is still the last done one, its object still listed.
    const auto after = UndoHistory();
    ASSERT_EQ(after.size(), history.size() + 1);
    EXPECT_EQ(after.back(), reused);
    EXPECT_EQ(CurrentSketch->redoTop, nullptr);
    EXPECT_EQ(PreviewImages(), 0);
    EXPECT_EQ(UndoCheckHistory(), "");
}

TEST(XformPreview, ConfirmedDialogBuildsTheFinalImagesOnce) {
    Fixture f;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    SelAddObject(FreePoint(10, 0));
    const auto history = UndoHistory();
    // The edit types degrees, as the dialog shows them. The preview is taken away on OK before the
    // final image is built, so the history grows by one record, not two.
    EXPECT_EQ(f.Run(kXformCmdRotate, 1,
                    {[](void* d) { static_cast<XformDialogRecord*>(d)->rotation = 45; }}),
              0);
    EXPECT_EQ(PreviewImages(), 0);
    EXPECT_EQ(UndoHistory().size(), history.size() + 1);
    const auto sel = Selected();
    ASSERT_EQ(sel.size(), 1u);
    // Turning (10, 0) by 45 degrees gives about (7.07, -7.07); y is negative because screen y
    // grows downward.
    EXPECT_NEAR(Pos(sel[0]).x, 10 * std::cos(0.7853981633974483), 1e-9);
    EXPECT_NEAR(Pos(sel[0]).y, -10 * std::sin(0.7853981633974483), 1e-9);
    // Back in internal units.
    EXPECT_NEAR(f.record().rotation, 45 * 0.017453292519943334, 1e-12);
}

// --- Hover ---

struct HoverCallbacks {
    HoverAcceptFn accept = nullptr;
    HoverPickFn pick = nullptr;
    HoverChangeFn change = nullptr;
    void* user = nullptr;
};

HoverCallbacks Registered() {
    HoverCallbacks h;
    const auto calls = ServiceLog().Calls("HoverBeginTracking");
    // Reads the latest registration from the log, so it has to be called before a test clears the
    // log.
    EXPECT_FALSE(calls.empty());
    if (calls.empty()) return h;
    const auto& a = calls.back().args;
    // The log keeps the callbacks as plain pointers, so each is cast back to its function type
    // before it can be called.
    h.accept = reinterpret_cast<HoverAcceptFn>(const_cast<void*>(std::get<const void*>(a[0])));
    h.pick = reinterpret_cast<HoverPickFn>(const_cast<void*>(std::get<const void*>(a[1])));
    h.change = reinterpret_cast<HoverChangeFn>(const_cast<void*>(std::get<const void*>(a[2])));
    EXPECT_EQ(std::get<const void*>(a[3]), nullptr);
    h.user = const_cast<void*>(std::get<const void*>(a[4]));
    return h;
}

int LastPrompt() {
    const auto calls = ServiceLog().Calls("StatusSetToolPrompt");
    // Returns 0 when no prompt was set since the log was last cleared, which matches the 0 that
    // stands for a refusal in the table.
    return calls.empty() ? 0 : int(std::get<int64_t>(calls.back().args[0]));
}

TEST(XformHover, AcceptTablePerDialog) {
    Fixture f;
    GObj* centre = FreePoint(0, 0);
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    // The only selected object. As the centre it would leave nothing to transform, so rotation and
    // dilation refuse it.
    GObj* only = FreePoint(1, 1);
    SelAddObject(only);
    GObj* point = FreePoint(5, 5);
    GObj* end = FreePoint(6, 6);
    GObj* distance = Measure(43, 3);
    GObj* marked = Measure(43, 4);
    GObj* angle = Measure(44, 30);
    GObj* mark = Build(kRowAngleMark, {FreePoint(10, 0), FreePoint(0, 0), FreePoint(0, 10)});
    GObj* ratio = Measure(46, 2);
    GObj* segment = Build(kRowSegment, {FreePoint(0, 0), FreePoint(3, 0)});
    GObj* preview = FreePoint(7, 7);
    // A preview image is refused as a source, since it disappears at the next refresh. The second
    // flagged point is accepted because slot 30 holds it.
    preview->flags |= kRenderFlagPreview;
    GObj* pickable = FreePoint(8, 8);
    pickable->flags |= kRenderFlagPreview;
    ASSERT_TRUE(MarkSetSlot(30, pickable, nullptr, 0));
    const struct {
        int type;
        GObj* obj;
        int prompt;  // 0 refused
    } cases[] = {
        {0, point, 46},  {0, end, 0},     {0, distance, 48}, {0, marked, 0},   {0, angle, 47},
        {0, mark, 47},   {0, preview, 0}, {0, pickable, 46}, {1, point, 49},   {1, centre, 0},
        {1, only, 0},    {1, angle, 50},  {1, mark, 50},     {1, distance, 0}, {1, segment, 0},
        {2, point, 51},  {2, centre, 0},  {2, only, 0},      {2, ratio, 53},   {2, segment, 52},
        {2, preview, 0},
    };
    for (int type : {0, 1, 2}) {
        std::vector<std::function<void(void*)>> edits = {[&](void*) {
            // The point in slot 3 and the distance in slot 22 are then already in use as sources,
            // so a translation refuses both while it accepts their unmarked twins.
            ASSERT_TRUE(MarkSetSlot(3, end, nullptr, 0));
            ASSERT_TRUE(MarkSetSlot(22, marked, nullptr, 0));
            const HoverCallbacks h = Registered();
            EXPECT_EQ(h.user, &f.record());
            EXPECT_EQ(HoverActive, 1);
            for (const auto& c : cases) {
                if (c.type != type) continue;
                // Clearing here makes LastPrompt answer for this one accept call; the callbacks
                // were read from the log before that.
                ServiceLog().Clear();
                EXPECT_EQ(h.accept(c.obj, 0, h.user), c.prompt != 0) << type << " " << c.prompt;
                EXPECT_EQ(LastPrompt(), c.prompt) << type;
            }
        }};
        ServiceLog().Clear();
        f.Run(type, 0, edits);
        // Closing the dialog must end the tracking exactly once, also after Cancel.
        EXPECT_EQ(HoverActive, 0);
        EXPECT_EQ(ServiceLog().Calls("HoverCancelTracking").size(), 1u);
    }
}

TEST(XformHover, ClicksFillTheSlotsAndRefreshThePreview) {
    Fixture f;
    GObj* centre = FreePoint(0, 0);
    ASSERT_TRUE(MarkSetSlot(0, centre, nullptr, 0));
    GObj* pre = FreePoint(10, 0);
    SelAddObject(pre);
    GObj* p1 = FreePoint(1, 0);
    GObj* p2 = FreePoint(4, 4);
    GObj* distance = Measure(43, 5);
    GObj* angle = Measure(44, 90);
    GObj* s1 = Build(kRowSegment, {FreePoint(0, 0), FreePoint(6, 0)});
    GObj* s2 = Build(kRowSegment, {FreePoint(0, 1), FreePoint(0, 4)});
    // The image of pre in the preview, or null.
    auto previewImage = [&]() -> GObj* {
        // Each refresh replaces the images, so the current one is looked up again after a pick and
        // a pointer from before it is never reused.
        for (GObj* o : Objects())
            if ((o->flags & kRenderFlagPreview) && FirstParent(o) == pre) return o;
        return nullptr;
    };
    // Translate: two points make the marked vector; a distance goes to 22 (or 23 when
    // rectangular); an angle makes the kind polar.
    f.Run(kXformCmdTranslate, 0, {[&](void* d) {
              auto* r = static_cast<XformDialogRecord*>(d);
              const HoverCallbacks h = Registered();
              h.pick(p1, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(3), p1);
              // One point alone is no vector yet, so the kind stays as it was until the second
              // pick.
              EXPECT_NE(r->translateKind, 2);
              h.pick(p2, nullptr, 0, h.user, nullptr);
              // The new point takes slot 3 and pushes the earlier one to slot 4, so the vector
              // runs from p1 to p2: (4 - 1, 4 - 0) = (3, 4), which takes (10, 0) to (13, 4).
              EXPECT_EQ(MarkSlotObjectRaw(3), p2);
              EXPECT_EQ(MarkSlotObjectRaw(4), p1);
              EXPECT_EQ(r->translateKind, 2);
              GObj* image = previewImage();
              ASSERT_NE(image, nullptr);
              EXPECT_EQ(Pos(image).x, 13);
              EXPECT_EQ(Pos(image).y, 4);
              h.pick(distance, nullptr, 0, h.user, nullptr);
              // Picking a distance leaves the marked vector for the polar kind, as a vector has no
              // separate length to fill.
              EXPECT_EQ(r->translateKind, 0);
              EXPECT_EQ(MarkSlotObjectRaw(22), distance);
              r->translateKind = 1;
              // The measurement is taken out of slot 22 first, so that the same object can be
              // picked again and its way to slot 23 observed.
              MarkClear(22);
              h.pick(distance, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(23), distance);
              h.pick(angle, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(12), angle);
              EXPECT_EQ(r->translateKind, 0);
          }});
    // Rotate: a point becomes the centre, an angle measurement marks the angle.
    f.Run(kXformCmdRotate, 0, {[&](void* d) {
              auto* r = static_cast<XformDialogRecord*>(d);
              const HoverCallbacks h = Registered();
              h.pick(p1, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(0), p1);
              GObj* image = previewImage();
              ASSERT_NE(image, nullptr);
              EXPECT_EQ(GObjListAt(image->parents, 1), p1);
              // The flag is cleared first so that the pick itself is seen to set it. Row 35 is the
              // rotation by a measured angle.
              r->rotationMarked = 0;
              h.pick(angle, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(r->rotationMarked, 1);
              image = previewImage();
              ASSERT_NE(image, nullptr);
              EXPECT_EQ(image->constraint, 35);
          }});
    // Dilate: a measurement marks the ratio; segments shift from 16 to 17.
    f.Run(kXformCmdDilate, 0, {[&](void* d) {
              auto* r = static_cast<XformDialogRecord*>(d);
              const HoverCallbacks h = Registered();
              h.pick(centre, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(0), centre);
              h.pick(s1, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(16), s1);
              // One segment gives no ratio, so it is not marked until the second pick moves s1 to
              // slot 17.
              EXPECT_EQ(r->ratioMarked, 0);
              h.pick(s2, nullptr, 0, h.user, nullptr);
              EXPECT_EQ(MarkSlotObjectRaw(16), s2);
              EXPECT_EQ(MarkSlotObjectRaw(17), s1);
              EXPECT_EQ(r->ratioMarked, 1);
              GObj* image = previewImage();
              ASSERT_NE(image, nullptr);
              EXPECT_EQ(image->constraint, 38);
              // The lengths are 6 and 3, so the point at (10, 0) goes to (20, 0) from the centre
              // at the origin.
              EXPECT_NEAR(Pos(image).x, 20, 1e-12);  // ratio |s1| / |s2| = 2
              r->ratioMarked = 0;
              // The two segments stay marked, yet the measured ratio takes precedence and row 40
              // replaces row 38.
              h.pick(Measure(46, 3), nullptr, 0, h.user, nullptr);
              EXPECT_EQ(r->ratioMarked, 1);
              image = previewImage();
              ASSERT_NE(image, nullptr);
              EXPECT_EQ(image->constraint, 40);
          }});
    EXPECT_EQ(PreviewImages(), 0);
}

TEST(XformHover, LeavingRestoresTheStatusLine) {
    Fixture f;
    ASSERT_TRUE(MarkSetSlot(0, FreePoint(0, 0), nullptr, 0));
    GObj* a = FreePoint(1, 1);
    GObj* b = FreePoint(2, 2);
    f.Run(kXformCmdRotate, 0, {[&](void*) {
              const HoverCallbacks h = Registered();
              StatusSetToolPromptBody(49);
              ServiceLog().Clear();
              // Passing straight from one object to another keeps the prompt, so nothing is
              // scheduled. Only leaving for no object, with null as the new one, restores the
              // line.
              h.change(a, b, 0, h.user);
              EXPECT_TRUE(ServiceLog().Calls("UiStatusTextSchedule").empty());
              h.change(b, nullptr, 0, h.user);
              const auto calls = ServiceLog().Calls("UiStatusTextSchedule");
              ASSERT_EQ(calls.size(), 1u);
              EXPECT_EQ(calls[0].args[0], FakeArg{int64_t{0}});
          }});
}

}  // namespace
