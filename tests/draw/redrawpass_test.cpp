// The redraw pass through recording class slots: ring order, held-back highlighted objects, the
// selection modes and their marks bracket, culling by the grown rectangle, labels, traces, the
// scaled and selected modes with group markers, and the content extent with the resize task.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "draw/layer.h"
#include "draw/offscreen_view.h"
#include "draw/plainport.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "kernel/idletask.h"
#include "kernel/loadstore.h"
#include "kernel/rect16.h"
#include "kernel/update.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "tests/draw/paint_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"

namespace {

using painttest::Step;
using painttest::Steps;

int32_t I32(const BYTE* p) {
    return int32_t(LoadLe(p, 4));
}

class RedrawPass : public painttest::PaintFixture {
  protected:
    void SetUp() override {
        painttest::PaintFixture::SetUp();
        port_ = std::make_unique<CanvasPort>(64, 64);
    }
    void TearDown() override {
        port_.reset();
        painttest::PaintFixture::TearDown();
    }
    DrawPort* Port() { return &port_->port; }

    // Runs the pass and returns the slot calls with the named drawing-layer calls.
    std::vector<Step> Pass(Rect16 rect, int mode = kPassScreen,
                           std::initializer_list<const char*> also = {}) {
        plat::CallLog log;
        SketchUpdatePass(Port(), &rect, mode, nullptr);
        return Steps(log, also);
    }

    void Select(GObj* obj) {
        obj->selNext = sketch->selection;
        sketch->selection = obj;
    }

    std::unique_ptr<CanvasPort> port_;
};

std::vector<Step> draws(std::initializer_list<int> ids) {
    std::vector<Step> out;
    for (int id : ids) out.push_back({"Draw", id});
    return out;
}

constexpr Rect16 kEverywhere = {-1000, -1000, 1000, 1000};

TEST_F(RedrawPass, RingOrderOverCategoriesOneToEleven) {
    // Made in scrambled order of categories; each ring is walked from its head.
    const int order[] = {7, 0, 11, 3, 1, 9, 5, 2, 10, 4, 8, 6};
    for (int category : order) RingOf(category, {100 + category, 200 + category});
    std::vector<Step> expected;
    for (int category = 1; category < 12; ++category)
        for (int id : {100 + category, 200 + category}) expected.push_back({"Draw", id});
    EXPECT_EQ(Pass(kEverywhere), expected);
    EXPECT_EQ(Port()->mode, 2);
}

TEST_F(RedrawPass, TwoHighlightedObjectsAreHeldBackTheThirdIsNot) {
    std::vector<GObj*> ring = RingOf(11, {1, 2, 3, 4, 5, 6});
    for (int i : {0, 2, 4}) ring[size_t(i)]->flags = kGObjFlagHighlighted | 0x40;
    RingOf(10, {7})[0]->flags = kGObjFlagHighlighted;
    // Ring 10 first (its own held-back object), then ring 11: 1 and 3 held back, 5 in order;
    // the last held back comes first, so 1 ends on top.
    EXPECT_EQ(Pass(kEverywhere), draws({7, 2, 4, 5, 6, 3, 1}));
}

TEST_F(RedrawPass, SelectionModesAndTheMarksBracket) {
    // Category 4 marks first; category 1 marks after; category 3 selected objects only as marks.
    for (int category : {4, 1, 3}) {
        const int base = category * 10;
        std::vector<GObj*> ring = RingOf(category, {base + 1, base + 2, base + 3});
        Select(ring[0]);
        Select(ring[2]);
    }
    // clang-format off
    const std::vector<Step> expected = {
        // category 1: objects, then one bracket of marks
        {"Draw", 11}, {"Draw", 12}, {"Draw", 13},
        {"SaveDC", 0}, {"Mark", 11}, {"Mark", 13}, {"RestoreDC", 0},
        // category 3: the unselected object, then the marks
        {"Draw", 32},
        {"SaveDC", 0}, {"Mark", 31}, {"Mark", 33}, {"RestoreDC", 0},
        // category 4: marks first
        {"SaveDC", 0}, {"Mark", 41}, {"Mark", 43}, {"RestoreDC", 0},
        {"Draw", 41}, {"Draw", 42}, {"Draw", 43},
    };
    // clang-format on
    EXPECT_EQ(Pass(kEverywhere, kPassScreen, {"SaveDC", "RestoreDC"}), expected);
    EXPECT_EQ(Port()->mode, 2);
    EXPECT_EQ(Port()->dc, nullptr);

    // Marks keep to the rectangle; with none of them inside, no bracket is opened.
    const Rect16 far = {500, 500, 510, 510};
    Obj(4, far, 44);
    EXPECT_EQ(Pass(far, kPassScreen, {"SaveDC", "RestoreDC"}), draws({44}));
}

TEST_F(RedrawPass, CullingByTheRectangleGrownByThePenReach) {
    ASSERT_EQ(StylePenReach, 12);
    struct Case {
        Rect16 rect;
        Rect16 pass;
    };
    const Case cases[] = {
        {{100, 100, 110, 110}, {88, 88, 122, 122}},
        {{-32760, -32760, 32760, 32760}, {-32760, -32760, 32760, 32760}},
        {{-32756, -32756, 32755, 32755}, {-32756, -32756, 32755, 32755}},
        {{-32755, -32000, 32754, 32000}, {-32767, -32012, 32766, 32012}},
    };
    static Rect16 seen;
    classes[5].draw = [](DrawPort*, GObj*) { seen = CurrentSketch->redrawRect; };
    Obj(5, {-30000, -30000, 30000, 30000}, 1);
    const Rect16 saved = {1, 2, 3, 4};
    for (const Case& c : cases) {
        sketch->redrawRect = saved;
        Rect16SetEmpty(&seen);
        Pass(c.rect);
        EXPECT_TRUE(Rect16Equal(&seen, &c.pass))
            << seen.left << ", " << seen.top << ", " << seen.right << ", " << seen.bottom;
        EXPECT_TRUE(Rect16Equal(&sketch->redrawRect, &saved));
    }
    classes[5].draw = painttest::RecordingDraw;

    // Objects touching the grown rectangle are drawn, those a pixel further are not.
    std::vector<GObj*> ring = RingOf(11, {2, 3, 4, 5, 6});
    ring[0]->bounds = {80, 80, 87, 87};
    ring[1]->bounds = {80, 80, 88, 88};
    ring[2]->bounds = {123, 100, 130, 105};
    ring[3]->bounds = {122, 100, 130, 105};
    ring[4]->bounds = {32762, 0, 32765, 5};
    EXPECT_EQ(Pass({100, 100, 110, 110}), draws({1, 3, 5}));
    EXPECT_EQ(Pass({-32760, -32760, 32760, 32760}), draws({1, 2, 3, 4, 5}));
}

// Label rectangles: object 1's label lies at {200, 200, 210, 205}.
int labelRect(GObj* obj, Rect16* rect) {
    if (painttest::IdOf(obj) != 1) return 0;
    *rect = {200, 200, 210, 205};
    return 1;
}

TEST_F(RedrawPass, LabelsWhenShownAndSeparate) {
    TextServicesGuard text(RecordingTextServices());
    text.record().LabelGetRect = labelRect;
    classes[2].hasLabel = ObjClassHasLabel;
    GObj* a = Obj(2, {0, 0, 4, 4}, 1);
    GObj* b = Obj(3, {0, 0, 4, 4}, 2);  // a class without a separate label
    (void)b;
    for (int shown : {0, 1}) {
        ServiceLog().Clear();
        ServiceLog().Script("LabelIsShown", int64_t(shown));
        EXPECT_EQ(Pass(kEverywhere), draws({1, 2}));
        auto painted = ServiceLog().Calls("LabelPaint");
        ASSERT_EQ(painted.size(), shown ? 1u : 0u);
        if (shown) {
            EXPECT_EQ(painted[0].args[0], FakeArg{static_cast<const void*>(a)});
        }
    }
    // The label counts for culling and for the extent.
    EXPECT_EQ(Pass({205, 195, 208, 198}), draws({1}));
    const Rect16 extent = {0, 0, 210, 205};
    Pass(kEverywhere);
    EXPECT_TRUE(Rect16Equal(&sketch->contentExtent, &extent));
}

TEST_F(RedrawPass, TracedObjectsInMotionGoIntoTheLayers) {
    ToolServicesGuard tools(RecordingToolServices());
    HeadlessView view(sketch, 96, 64);
    SketchActivateFront();
    GObj* a = Obj(11, {10, 10, 14, 14}, 1);
    GObj* b = Obj(4, {90, 50, 95, 55}, 2);
    GObj* still = Obj(11, {40, 40, 44, 44}, 3);
    a->traced = b->traced = still->traced = 1;
    a->motionState = b->motionState = 1;
    ServiceLog().Clear();
    view.PaintAll();
    // Grown by the pen reach, then cut to the layer's extent {-9, -6, 105, 70}.
    const Rect16 traced = {-2, -2, 105, 67};
    EXPECT_TRUE(Rect16Equal(&sketch->tracedArea, &traced));
    EXPECT_EQ(view.layers[1].dirtyX, -2);
    EXPECT_EQ(view.layers[1].dirtyWidth, 109);
    EXPECT_EQ(view.layers[0].dirtyWidth, 0);
    auto marked = [] {
        int n = 0;
        for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
            n += c.args[0] == FakeArg{int64_t(13)};
        return n;
    };
    EXPECT_EQ(marked(), 1);
    view.PaintAll();
    EXPECT_EQ(marked(), 1);  // the traced area was not empty any more

    // A sketch that is not the front sketch marks nothing.
    SketchClearTraces(sketch);
    SketchSetCurrent(nullptr, nullptr);
    SketchActivateFront();
    SketchSetCurrent(sketch, nullptr);
    ServiceLog().Clear();
    view.PaintAll();
    EXPECT_FALSE(Rect16IsEmpty(&sketch->tracedArea));
    EXPECT_EQ(marked(), 0);
}

TEST_F(RedrawPass, ScaledModeDrawsEveryObjectSelectedModeTheSelectedOnes) {
    classes[2].secondRectExtent = 1;
    std::vector<GObj*> points = RingOf(11, {1, 3});
    GObj* a = points[0];
    points[1]->flags = kGObjFlagHighlighted;
    GObj* b = Obj(2, {10, 10, 20, 20}, 2);
    b->extent = {5, 6, 30, 40};
    Obj(7, {0, 0, 4, 4}, 4);
    classes[7].drawScaled = nullptr;  // no scaled drawing: left out
    // Mode 2 with nothing selected draws nothing.
    EXPECT_TRUE(Pass(kEverywhere, kPassSelected, {"GdiComment"}).empty());

    Select(a);
    Select(b);
    const std::vector<Step> scaled = {{"Scaled", 2}, {"Scaled", 1}, {"Scaled", 3}};
    EXPECT_EQ(Pass(kEverywhere, kPassScaled, {"GdiComment", "SaveDC"}), scaled);

    plat::CallLog log;
    Rect16 all = kEverywhere;
    SketchUpdatePass(Port(), &all, kPassSelected, nullptr);
    const std::vector<Step> selected = {{"GdiComment", 0}, {"Scaled", 2}, {"GdiComment", 0},
                                        {"GdiComment", 0}, {"Scaled", 1}, {"GdiComment", 0}};
    EXPECT_EQ(Steps(log, {"GdiComment"}), selected);
    // Begin comments are 28 bytes, end comments 8.
    std::vector<double> sizes;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == "GdiComment") sizes.push_back(r.args[0]);
    EXPECT_EQ(sizes, (std::vector<double>{28, 8, 28, 8}));
    EXPECT_EQ(Port()->mode, 2);

    // Each begin carries the object's extent box, as a metafile records it.
    const RECT frame{0, 0, 2000, 2000};
    HDC meta = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    DrawPort metaPort;
    DrawPortInitFromDC(&metaPort, meta);
    SketchUpdatePass(&metaPort, &all, kPassSelected, nullptr);
    std::vector<std::vector<int32_t>> boxes;
    for (const std::vector<BYTE>& c : plat::MetafileComments(meta))
        if (c.size() == 28) boxes.push_back({I32(&c[8]), I32(&c[12]), I32(&c[16]), I32(&c[20])});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (std::vector<int32_t>{5, 6, 30, 40}));
    EXPECT_EQ(boxes[1], (std::vector<int32_t>{0, 0, 4, 4}));
    DrawPortFree(&metaPort);
    DeleteEnhMetaFile(CloseEnhMetaFile(meta));
}

TEST_F(RedrawPass, RedrawWindowSyncsTheWindowAndDrawsTheSelectedObjects) {
    HeadlessView view(sketch, 96, 64);
    sketch->window = {500, 500, 600, 600};
    std::vector<GObj*> ring = RingOf(11, {1, 2, 3});
    ring[1]->bounds = {300, 300, 304, 304};  // outside the view
    Select(ring[0]);
    Select(ring[1]);
    plat::CallLog log;
    SketchRedrawWindow(Port());
    const Rect16 client = {0, 0, 96, 64};
    EXPECT_TRUE(Rect16Equal(&sketch->window, &client));
    const std::vector<Step> expected = {{"GdiComment", 0}, {"Scaled", 1}, {"GdiComment", 0}};
    EXPECT_EQ(Steps(log, {"GdiComment"}), expected);
}

TEST_F(RedrawPass, ContentExtentFollowsAndArmsTheResizeOnce) {
    FakeClock clock;
    static IdleTask resize;
    resize = IdleTask{};
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().AppDocResizeTask = [](CDVNAppDoc*) { return &resize; };
    sketch->view = reinterpret_cast<CDVNView*>(0x7000);
    classes[2].secondRectExtent = 1;
    Obj(0, {500, 500, 600, 600}, 1);  // category 0 does not count
    Obj(11, {10, 20, 30, 40}, 2);
    GObj* s = Obj(2, {0, 0, 5, 5}, 3);
    s->extent = {-50, 5, 8, 9};
    GObj* hidden = Obj(11, {0, 0, 300, 300}, 4);
    hidden->hidden = 4;

    Pass({0, 0, 1, 1});  // culling does not narrow the extent
    const Rect16 extent = {-50, 5, 30, 40};
    EXPECT_TRUE(Rect16Equal(&sketch->contentExtent, &extent));
    ASSERT_TRUE(resize.installed);
    EXPECT_EQ(resize.priority, 5);
    EXPECT_EQ(resize.callback, UiDocResizeTask);
    ClockStamp due;
    ClockDeadline(&due, 500);
    EXPECT_EQ(resize.deadline, due);

    // While armed a change does not arm again (the deadline stays).
    clock.AdvanceMs(100);
    s->extent = {-60, 5, 8, 9};
    Pass(kEverywhere);
    EXPECT_EQ(sketch->contentExtent.left, -60);
    EXPECT_EQ(resize.deadline, due);
    // Unchanged: not armed.
    IdleTaskRemove(&resize);
    Pass(kEverywhere);
    EXPECT_FALSE(resize.installed);
    // An empty rectangle on screen keeps the extent and arms nothing.
    s->extent = {-70, 5, 8, 9};
    Rect16 empty;
    Rect16SetEmpty(&empty);
    EXPECT_TRUE(Pass(empty).empty());
    EXPECT_EQ(sketch->contentExtent.left, -60);
    EXPECT_FALSE(resize.installed);
    // The selected and scaled modes leave it alone too.
    Pass(kEverywhere, kPassScaled);
    EXPECT_EQ(sketch->contentExtent.left, -60);
    // The editor's frame box belongs to the extent.
    static const Rect16 frame = {100, 100, 140, 120};
    TextServicesGuard text(RecordingTextServices());
    text.record().MfsEditorFrameBox = [](MfsEditor*, Rect16* box) {
        *box = frame;
        return 1;
    };
    sketch->textEditor = reinterpret_cast<MfsEditor*>(0x9000);
    Pass(kEverywhere);
    const Rect16 withFrame = {-70, 5, 140, 120};
    EXPECT_TRUE(Rect16Equal(&sketch->contentExtent, &withFrame));
    EXPECT_TRUE(resize.installed);
    sketch->textEditor = nullptr;
    sketch->view = nullptr;
    IdleTaskRemove(&resize);
}

}  // namespace
