// Update rectangles and the content extent: the union and its "everything" value, object
// invalidation, the extent options, the extent with an editor and while printing, the resize
// task armed by a changed extent, and clearing the traces.
#include "kernel/update.h"

#include <gtest/gtest.h>

#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/idletask.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"

// Found by argument-dependent lookup, so beside Rect16; inline, as other suites may print it too.
inline std::ostream& operator<<(std::ostream& os, const Rect16& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Both pointers hold plain addresses with no object behind them, so the tests may pass and compare
// them but must not read through them.
CDVNAppDoc* const kShellDoc = reinterpret_cast<CDVNAppDoc*>(0x5000);
CDVNView* const kView = reinterpret_cast<CDVNView*>(0x6000);

bool same(const Rect16& a, const Rect16& b) {
    return Rect16Equal(&a, &b);
}

// Label rectangles by object: set per test, read by the text service below.
GObj* labelled = nullptr;
Rect16 labelRect{};
// Answers 1 and fills the rectangle for the one labelled object. For others it answers 0 and
// leaves the caller's rectangle untouched, so with labelled null no real object has a label.
int labelGetRect(GObj* obj, Rect16* rect) {
    if (obj != labelled) return 0;
    *rect = labelRect;
    return 1;
}

// Gives each test a document with one current sketch whose update rectangle starts empty. The
// service guards are members, so they outlive TearDown and are still there when DocFree runs.
class UpdateRect : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceLog().Clear();
        text_.record().LabelGetRect = labelGetRect;
        labelled = nullptr;
        // These globals are changed by some tests. They are saved before the first ASSERT because
        // TearDown also runs after a failed SetUp and would otherwise write back the defaults of
        // the fixture.
        savedPrint_ = PrintScale;
        savedDpi_ = ScreenDpi;
        ASSERT_EQ(DocCreate(&doc, kShellDoc), 0);
        ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &sketch, nullptr, 0), 0);
        SketchSetCurrent(sketch, nullptr);
        Rect16SetEmpty(&sketch->updateRect);
    }
    void TearDown() override {
        // Done before DocFree, so the current sketch does not point into a document that is gone.
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc);
        PrintScale = savedPrint_;
        ScreenDpi = savedDpi_;
        labelled = nullptr;
    }

    // A defined, shown object of the class with its bounds, inserted.
    GObj* Obj(int objClass, Rect16 bounds) {
        GObj* obj = gobjtest::FreeOfClass(objClass, 0);
        // ASSERT_NE would not compile here, as it returns void and this method returns a pointer.
        EXPECT_NE(obj, nullptr);
        obj->bounds = bounds;
        obj->defined = 1;
        return obj;
    }

    TextServicesGuard text_{RecordingTextServices()};
    ToolServicesGuard tools_{RecordingToolServices()};
    ShellServicesGuard shell_{RecordingShellServices()};
    gobjtest::ClassTableGuard classes_;
    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;
    PrintScaleRecord savedPrint_{};
    int savedDpi_ = 96;
};

TEST_F(UpdateRect, UnionAndEverything) {
    const Rect16 a = {10, 20, 30, 40};
    SketchUnionUpdateRect(&a);
    EXPECT_TRUE(same(sketch->updateRect, a));
    const Rect16 b = {-5, 25, 12, 50};
    SketchUnionUpdateRect(&b);
    // The smaller left and top and the larger right and bottom win: left min(10, -5) = -5, top
    // min(20, 25) = 20, right max(30, 12) = 30, bottom max(40, 50) = 50.
    EXPECT_TRUE(same(sketch->updateRect, (Rect16{-5, 20, 30, 50})));
    const Rect16 inverted = {100, 100, 90, 90};  // empty, though not the sentinel
    // Taking minima and maxima without an emptiness check would stretch the result to {-5, 20, 90,
    // 90}.
    SketchUnionUpdateRect(&inverted);
    EXPECT_TRUE(same(sketch->updateRect, (Rect16{-5, 20, 30, 50})));
    // Null replaces the rectangle, even a larger one.
    sketch->updateRect = {-32640, -32640, 32639, 32639};
    SketchUnionUpdateRect(nullptr);
    EXPECT_TRUE(same(sketch->updateRect, (Rect16{-20000, -20000, 20000, 20000})));
    // Without a current sketch nothing happens.
    SketchSetCurrent(nullptr, nullptr);
    SketchUnionUpdateRect(&a);
    SketchUnionUpdateRect(nullptr);
    SketchSetCurrent(sketch, nullptr);
    // Read from the sketch that was current before, which shows that neither call reached it
    // through a leftover pointer.
    EXPECT_TRUE(same(sketch->updateRect, (Rect16{-20000, -20000, 20000, 20000})));
}

TEST_F(UpdateRect, InvalidateObject) {
    struct Case {
        int defined, hidden;
        bool label;
        Rect16 after;
    };
    // The value Rect16SetEmpty stores; a row that expects it says the object added nothing.
    const Rect16 empty = {0x7fff, 0x7fff, -0x8000, -0x8000};
    // In the second row the bounds join the label {30, -5, 40, 0}, giving {10, -5, 40, 20}. The
    // later rows show that an undefined object, or one with hidden at 1, 2 or 4, adds nothing, and
    // that a label does not bring it back.
    const Case cases[] = {
        {1, 0, false, {10, 10, 20, 20}},
        {1, 0, true, {10, -5, 40, 20}},
        {0, 0, true, empty},
        {1, 1, true, empty},
        {1, 4, false, empty},
        {1, 2, false, empty},
    };
    for (const Case& c : cases) {
        GObj* obj = Obj(11, {10, 10, 20, 20});
        obj->defined = c.defined;
        obj->hidden = c.hidden;
        labelled = c.label ? obj : nullptr;
        labelRect = {30, -5, 40, 0};
        // The union only grows, so without this reset a row would still hold the area of the row
        // before.
        Rect16SetEmpty(&sketch->updateRect);
        SketchInvalidateObject(obj);
        EXPECT_TRUE(same(sketch->updateRect, c.after))
            << "defined " << c.defined << " hidden " << c.hidden << ": " << sketch->updateRect;
    }
}

TEST_F(UpdateRect, ComputeExtentOptions) {
    classes_[2].secondRectExtent = 1;
    classes_[6].layer = 6;
    sketch->window = {0, 0, 400, 300};
    GObj* a = Obj(1, {0, 0, 10, 10});
    labelled = a;
    labelRect = {0, -10, 8, -2};
    GObj* b = Obj(2, {20, 20, 30, 30});
    // Only this rectangle reaches down to 200, so a bottom of 200 in the table means the second
    // rectangle was used, and 110 means it was not.
    b->extent = {15, 15, 60, 200};
    GObj* c = Obj(1, {100, 100, 110, 110});
    c->selNext = nullptr;  // the only selected object
    sketch->selection = c;
    // This object and the undefined one below lie far outside the others, so counting either would
    // push an edge to -900 or 910.
    Obj(1, {-900, -900, -800, -800})->hidden = 4;
    Obj(1, {900, 900, 910, 910})->defined = 0;
    GObj* curve =
        Obj(6, {-400, 0, 400, 5});  // 800 wide; sampled curves draw their second rectangle
    curve->extent = curve->bounds;
    struct Case {
        int selectedOnly, useExtent, clipOversized, dpi;
        Rect16 out;
    };
    // The limit is 672 at 96 dpi and 840 at 120. When cut, the curve {-400, 0, 400, 5} becomes {0,
    // 0, 400, 5}, so the left edge moves to 0 while the label of a still sets the top to -10.
    const Case cases[] = {
        {0, 0, 0, 96, {-400, -10, 400, 110}},  {0, 1, 0, 96, {-400, -10, 400, 200}},
        {0, 0, 1, 96, {0, -10, 400, 110}},      // 800 > 7 x 96: cut to the window
        {0, 0, 1, 120, {-400, -10, 400, 110}},  // 800 <= 7 x 120: kept
        {0, 1, 1, 96, {0, -10, 400, 200}},     {1, 1, 1, 96, {100, 100, 110, 110}},
    };
    for (const Case& k : cases) {
        ScreenDpi = k.dpi;
        // Filled with junk to show that the old content is overwritten. In the selected-only row a
        // union with it would give {1, 2, 110, 110}.
        Rect16 out = {1, 2, 3, 4};
        SketchComputeExtent(k.selectedOnly, k.useExtent, k.clipOversized, &out);
        EXPECT_TRUE(same(out, k.out))
            << k.selectedOnly << k.useExtent << k.clipOversized << " dpi " << k.dpi << ": " << out;
    }
    // An oversized curve wholly outside the window adds nothing.
    ScreenDpi = 96;
    curve->bounds = {1000, 1000, 2000, 1005};
    Rect16 out;
    SketchComputeExtent(0, 0, 1, &out);
    // The right edge drops from 400 to 110, the right side of c, as the curve no longer counts.
    EXPECT_TRUE(same(out, (Rect16{0, -10, 110, 110})));
    // No objects: the empty rectangle.
    SketchSetCurrent(nullptr, nullptr);
    SketchComputeExtent(0, 0, 0, &out);
    EXPECT_TRUE(Rect16IsEmpty(&out));
    SketchSetCurrent(sketch, nullptr);
}

TEST_F(UpdateRect, UpdateExtentWithEditorAndWhilePrinting) {
    sketch->window = {0, 0, 400, 300};
    Obj(1, {10, 10, 20, 20});
    SketchUpdateExtent(0);
    EXPECT_TRUE(same(sketch->contentExtent, (Rect16{10, 10, 20, 20})));

    text_.record().MfsEditorFrameBox = [](MfsEditor*, Rect16* box) {
        *box = {500, 500, 600, 520};
        return 1;
    };
    sketch->textEditor = reinterpret_cast<MfsEditor*>(0x9000);
    SketchUpdateExtent(0);
    // The editor's frame {500, 500, 600, 520} joins the object's bounds.
    EXPECT_TRUE(same(sketch->contentExtent, (Rect16{10, 10, 600, 520})));
    // Cleared as soon as it has served, since no editor lives at that address and later steps
    // expect the objects alone.
    sketch->textEditor = nullptr;

    sketch->tracedArea = {350, 250, 450, 350};
    SketchUpdateExtent(0);
    // The extent is built anew on each call, so it shrinks back once the editor is gone. The
    // traced area is ignored until printing is set.
    EXPECT_TRUE(same(sketch->contentExtent, (Rect16{10, 10, 20, 20})));
    PrintScale.printing = 1;
    SketchUpdateExtent(0);
    // The traced area is first cut to the window, {350, 250, 400, 300}, and then joined with {10,
    // 10, 20, 20}.
    EXPECT_TRUE(same(sketch->contentExtent, (Rect16{10, 10, 400, 300})));
    sketch->tracedArea = {500, 500, 600, 600};  // outside the window
    SketchUpdateExtent(0);
    EXPECT_TRUE(same(sketch->contentExtent, (Rect16{10, 10, 20, 20})));
}

TEST_F(UpdateRect, CheckExtentChangedArmsTheResizeOnce) {
    FakeClock clock;
    // Static because a lambda without captures, as a plain function pointer needs, can reach it
    // only that way. It keeps its state between runs, hence the reset below.
    static IdleTask resize;
    resize = IdleTask{};
    shell_.record().AppDocResizeTask = [](CDVNAppDoc* d) {
        return d == kShellDoc ? &resize : nullptr;
    };
    GObj* p = Obj(1, {10, 10, 20, 20});

    // Without a view nothing is armed, though the extent follows.
    SketchCheckExtentChanged();
    EXPECT_TRUE(same(sketch->contentExtent, p->bounds));
    EXPECT_FALSE(resize.installed);

    sketch->view = kView;
    p->bounds = {10, 10, 30, 20};
    SketchCheckExtentChanged();
    ASSERT_TRUE(resize.installed);
    EXPECT_EQ(resize.priority, 5);
    EXPECT_EQ(resize.callback, UiDocResizeTask);
    ClockStamp due;
    // The fake clock has not moved since the task was armed, so an exact match proves a delay of
    // 500 ms.
    ClockDeadline(&due, 500);
    EXPECT_EQ(resize.deadline, due);

    // While armed, another change leaves it as it is.
    clock.AdvanceMs(200);
    p->bounds = {10, 10, 40, 20};
    SketchCheckExtentChanged();
    // Arming again would have moved the deadline 200 ms later.
    EXPECT_EQ(resize.deadline, due);
    // Unchanged: nothing armed.
    IdleTaskRemove(&resize);
    SketchCheckExtentChanged();
    EXPECT_FALSE(resize.installed);
    // A document without a resize task: nothing to arm.
    shell_.record().AppDocResizeTask = [](CDVNAppDoc*) -> IdleTask* { return nullptr; };
    p->bounds = {0, 0, 1, 1};
    SketchCheckExtentChanged();
    EXPECT_FALSE(resize.installed);
    sketch->view = nullptr;
}

TEST_F(UpdateRect, ClearTraces) {
    SketchRecord* other = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &other, nullptr, 0), 0);
    SketchActivateFront();  // sketch is the front sketch
    // The current sketch differs from the one to be cleared, so the test can see the switch during
    // the callback and the return to other afterwards.
    SketchSetCurrent(other, nullptr);
    sketch->window = {0, 0, 400, 300};
    sketch->tracedArea = {350, -20, 450, 100};
    static SketchRecord* currentDuringClear;
    shell_.record().AppDocClearTraces = [](CDVNAppDoc* d) {
        ServiceLog().Record("AppDocClearTraces", {ToFakeArg(d)});
        currentDuringClear = CurrentSketch;
    };
    // Drops what the setup above may have logged, so the counts below belong to SketchClearTraces
    // alone.
    ServiceLog().Clear();
    SketchClearTraces(sketch);
    EXPECT_EQ(CurrentSketch, other);
    EXPECT_EQ(currentDuringClear, sketch);
    ASSERT_EQ(ServiceLog().Calls("AppDocClearTraces").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("AppDocClearTraces")[0].args[0],
              FakeArg{static_cast<const void*>(kShellDoc)});
    auto marks = ServiceLog().Calls("MenuMarkGroupDirty");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].args[0], FakeArg{int64_t(13)});
    EXPECT_TRUE(Rect16IsEmpty(&sketch->tracedArea));
    // The traced area {350, -20, 450, 100} is cut to the window before it joins the empty update
    // rectangle, while the traced area itself is emptied whole.
    EXPECT_TRUE(same(sketch->updateRect, (Rect16{350, 0, 400, 100})));

    // Another sketch marks no menu group; a traced area outside the window adds nothing.
    ServiceLog().Clear();
    other->tracedArea = {-100, -100, -50, -50};
    other->window = {0, 0, 10, 10};
    Rect16SetEmpty(&other->updateRect);
    // Here the sketch is current but not the front one, which shows that the menu mark depends on
    // being in front.
    SketchClearTraces(other);
    EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 0u);
    EXPECT_TRUE(Rect16IsEmpty(&other->tracedArea));
    EXPECT_TRUE(Rect16IsEmpty(&other->updateRect));
    SketchSetCurrent(sketch, nullptr);
}

}  // namespace
