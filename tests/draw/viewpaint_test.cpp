// The paint pass: the paint bracket, layer slots and composition, traces drawn into layers,
// fading and clearing (the ink layer left alone), scrolling, the refresh and the background, and
// three small reference images of objects over a fading trace.
#include "draw/viewpaint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "draw/layer.h"
#include "draw/offscreen_view.h"
#include "kernel/idletask.h"
#include "kernel/rect16.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"
#include "tests/draw/paint_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"

namespace {

using painttest::kShellDoc;
using plattest::RgbAt;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// Equal to the ARGB fill 0xFF00A000 used in the clip test, since 0xA0 is 160.
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr int kBackground = 7;  // the sketch colour category of the background

class PaintPass : public painttest::PaintFixture {
  protected:
    // The base set-up runs first because the next step writes through sketch. Red as the
    // background sets painted pixels apart from the white that the tests put in the buffers
    // beforehand.
    void SetUp() override {
        painttest::PaintFixture::SetUp();
        sketch->settings.colours[kBackground] = kRed;
    }
};

// The pixels of a rectangle.
std::set<std::pair<INT, INT>> pixelsIn(const RECT& r) {
    // Right and bottom are exclusive, as in GDI, so {5, 6, 15, 12} gives 10 x 6 pixels and an
    // empty rectangle gives an empty set. The result compares directly with what PixelsNot
    // returns.
    std::set<std::pair<INT, INT>> out;
    for (INT y = r.top; y < r.bottom; ++y)
        for (INT x = r.left; x < r.right; ++x) out.insert({x, y});
    return out;
}

// Reads one 32-bit pixel at a point in view coordinates. The layer's own origin is subtracted
// first: in a layer that starts at (-4, -3), view point (0, 0) is row 3, column 4. The layer needs
// a bitmap and the point must lie inside it, as nothing here checks either.
uint32_t layerWord(const DrawLayer& l, int sx, int sy) {
    uint32_t w;
    std::memcpy(&w, l.bitmap->pixels + size_t(sy - l.y) * l.bitmap->stride + size_t(sx - l.x) * 4,
                4);
    return w;
}

// Writes the pixel behind the drawing code's back: the layer's dirty rectangle does not grow, so a
// test that wants the pixel composed or kept in account sets dirtyX to dirtyHeight itself.
void setLayerWord(DrawLayer& l, int sx, int sy, uint32_t w) {
    std::memcpy(l.bitmap->pixels + size_t(sy - l.y) * l.bitmap->stride + size_t(sx - l.x) * 4, &w,
                4);
}

// Looks at each byte of each row, so a pixel with zero alpha but leftover colour still counts as
// not cleared. The layer must have a bitmap.
bool layerTransparent(const DrawLayer& l) {
    const size_t n = size_t(l.bitmap->stride) * l.bitmap->height;
    for (size_t i = 0; i < n; ++i)
        if (l.bitmap->pixels[i]) return false;
    return true;
}

// A GDI fill of the whole context, to see where its clip lets pixels through.
void fillAll(HDC dc, COLORREF colour, int width, int height) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = {0, 0, width, height};
    FillRect(dc, &r, brush);
    // FillRect does not take over the brush, so it is released here on each call.
    DeleteObject(brush);
}

TEST_F(PaintPass, BeginFillsClipsAndMakesGraphicsEndUndoesAll) {
    HeadlessView view(sketch, 40, 30);
    // White all over, so that any pixel that is no longer white was written by the paint bracket.
    plattest::FillRgb(view.BackBuffer(), kWhite);

    // A fill rectangle without a clip: only it takes the background.
    view.port.dc = view.port.backDC;
    const Rect16 fill = {5, 6, 15, 12};
    ViewPaintBegin(&fill, nullptr, &view.port);
    EXPECT_EQ(view.port.mode, 2);
    ASSERT_NE(view.port.mainGraphics, nullptr);
    EXPECT_EQ(view.port.graphics, view.port.mainGraphics);
    // The bracket takes the context out of the port while graphics objects draw on it. That is why
    // dc has to be set again before each further begin.
    EXPECT_EQ(view.port.dc, nullptr);
    EXPECT_EQ(view.port.layerIndex, 0);
    // All three slots of this view have a bitmap, so each gets its own graphics.
    for (const DrawPortLayer& slot : view.port.layers) EXPECT_NE(slot.graphics, nullptr);
    EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kWhite), pixelsIn({5, 6, 15, 12}));
    ViewPaintEnd(&view.port);

    // Without a fill rectangle the buffer rectangle is filled, within the clip; the main
    // graphics keeps to the clip too.
    plattest::FillRgb(view.BackBuffer(), kWhite);
    // The first bracket left dc null; without this the second begin would have no context to work
    // on.
    view.port.dc = view.port.backDC;
    // Larger than the clip on all sides, so the filled area {10, 10, 20, 20} can only come from
    // the clip.
    view.port.bufferRect = {2, 2, 38, 28};
    const Rect16 clip = {10, 10, 20, 20};
    ViewPaintBegin(nullptr, &clip, &view.port);
    EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kWhite), pixelsIn({10, 10, 20, 20}));
    // A GDI+ fill of the whole 40 x 30 area probes the clip of the main graphics, which is
    // separate from the GDI clip tested just above. (15, 15) is inside, (9, 15) one pixel to the
    // left of the clip and (25, 25) beyond its far corner.
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF00A000u, &brush), Ok);
    GdipFillRectangle(view.port.mainGraphics->graphics->native, brush, 0, 0, 40, 30);
    GdipDeleteBrush(brush);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 15, 15), kGreen);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 9, 15), kWhite);
    EXPECT_EQ(RgbAt(view.BackBuffer(), 25, 25), kWhite);
    ViewPaintEnd(&view.port);
    EXPECT_EQ(view.port.graphics, nullptr);
    EXPECT_EQ(view.port.mainGraphics, nullptr);
    EXPECT_EQ(view.port.dc, nullptr);
    EXPECT_EQ(view.port.mode, 0);
    for (const DrawPortLayer& slot : view.port.layers) EXPECT_EQ(slot.graphics, nullptr);
    // No clip stays on the back buffer.
    fillAll(view.port.backDC, kBlue, 40, 30);
    // A clip left behind would have held the blue fill back somewhere.
    EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kBlue).size(), 0u);
}

// The same bracket on a port that paints straight to its window: the background must stay within
// the clip, and after the end the window context must accept pixels everywhere again.
TEST_F(PaintPass, WithoutBackBufferTheWindowContextIsClippedAndUnclipped) {
    HeadlessView view(sketch, 40, 30);
    ViewPort window(40, 30);  // a second window to probe a plain window context
    window.port.dc = window.port.windowDC;
    window.port.background = kRed;
    window.port.bufferRect = {0, 0, 40, 30};
    const Rect16 clip = {0, 0, 8, 8};
    // No fill rectangle is given, so the 40 x 30 buffer rectangle is filled, cut down to the 8 x 8
    // clip.
    ViewPaintBegin(nullptr, &clip, &window.port);
    EXPECT_EQ(window.port.mode, 2);
    EXPECT_EQ(plattest::PixelsNot(window.View(), kWhite), pixelsIn({0, 0, 8, 8}));
    ViewPaintEnd(&window.port);
    EXPECT_EQ(window.port.mode, 0);
    EXPECT_EQ(window.port.dc, nullptr);
    fillAll(window.port.windowDC, kBlue, 40, 30);
    EXPECT_EQ(plattest::PixelsNot(window.View(), kBlue).size(), 0u);
}

TEST_F(PaintPass, LayerGraphicsOnlyForLayersWithBitmaps) {
    HeadlessView view(sketch, 40, 30);
    // Kept so that the slot can have its layer back before the view is destroyed.
    DrawLayer* middle = view.port.layers[1].layer;
    view.port.layers[1].layer = nullptr;  // no layer in slot 1
    LayerFree(&view.layers[2]);           // slot 2 without a bitmap
    view.port.dc = view.port.backDC;
    // Slots 1 and 2 lack graphics for different reasons, no layer and no bitmap; the begin has to
    // cope with both and still serve slot 0.
    ViewPaintBegin(nullptr, nullptr, &view.port);
    EXPECT_NE(view.port.layers[0].graphics, nullptr);
    EXPECT_EQ(view.port.layers[1].graphics, nullptr);
    EXPECT_EQ(view.port.layers[2].graphics, nullptr);
    ViewPaintEnd(&view.port);
    view.port.layers[1].layer = middle;
}

TEST_F(PaintPass, FadeInterval) {
    // Pairs of fading setting and ticks between two fade steps. They all fit (17 - s) / 2 in whole
    // numbers, held to at least 1: 2 gives 7, 17 gives 0 and so 1, and -3 gives 10.
    const std::pair<int, int> cases[] = {{0, 8},  {1, 8},  {2, 7},  {15, 1},
                                         {16, 1}, {17, 1}, {40, 1}, {-3, 10}};
    for (auto [s, ticks] : cases) {
        sketch->settings.traceFading = s;
        EXPECT_EQ(ViewPaintFadeInterval(), ticks) << "setting " << s;
    }
    SketchSetCurrent(nullptr, nullptr);
    // With no current sketch there is no setting to read, and the interval is that of setting 0.
    EXPECT_EQ(ViewPaintFadeInterval(), 8);
    SketchSetCurrent(sketch, nullptr);
}

TEST_F(PaintPass, TopLayer) {
    HeadlessView view(sketch, 40, 30);
    // A made-up address that stands for "has graphics". It may only be compared with null; reading
    // through it would crash the test.
    PortGraphics* some = reinterpret_cast<PortGraphics*>(0x10);
    // Which slots have graphics, and the slot expected for a trace of plane 1, 5 and 0, with -1
    // for none.
    struct Case {
        bool slot0, slot1, slot2;
        int plane1, plane5, plane0;
    };
    // Plane 1 takes slot 0 or nothing. The other planes prefer slot 1 and fall back to slot 0, so
    // {true, false, false} gives 0 for them. Slot 2, where the ink lives, is not chosen even when
    // it is the only one left.
    const Case cases[] = {
        {true, true, true, 0, 1, 1},       {true, false, false, 0, 0, 0},
        {false, true, false, -1, 1, 1},    {false, false, true, -1, -1, -1},
        {false, false, false, -1, -1, -1},
    };
    DrawPort port{};
    for (const Case& c : cases) {
        port.layers[0].graphics = c.slot0 ? some : nullptr;
        port.layers[1].graphics = c.slot1 ? some : nullptr;
        port.layers[2].graphics = c.slot2 ? some : nullptr;
        EXPECT_EQ(DrawPortTopLayer(&port, 1), c.plane1);
        EXPECT_EQ(DrawPortTopLayer(&port, 5), c.plane5);
        EXPECT_EQ(DrawPortTopLayer(&port, 0), c.plane0);
        // Plane 11 follows the same rule as plane 5.
        EXPECT_EQ(DrawPortTopLayer(&port, 11), c.plane5);
    }
}

// What the draw slot saw while drawing a trace.
struct SlotView {
    int calls = 0;
    uint8_t flags = 0;
    PortGraphics* graphics = nullptr;
};
// Global because a draw slot receives nothing but the port and the object. Tests reset it before
// the calls they count.
SlotView seen;

// Stands in for a class's draw slot. It records the flags and the graphics in force, then spoils
// the object on purpose so that a missing restore shows up.
void tracingSlot(DrawPort* port, GObj* obj) {
    ++seen.calls;
    seen.flags = obj->flags;
    seen.graphics = port->graphics;
    obj->colour = 0x123456;  // a slot may change the colour: it is put back
    obj->flags = 0x11;
}

// Follows one object through ViewPaintObjectToLayer: the slot must see the layer's graphics and
// its own flags, and afterwards the object and the port must be as before, except for the
// restarted fade count.
TEST_F(PaintPass, ObjectToLayer) {
    HeadlessView view(sketch, 40, 30);  // layers cover {-4, -3, 44, 33}
    classes[11].draw = tracingSlot;
    GObj* p = Obj(11, {10, 10, 20, 20}, 1);
    p->flags = kGObjFlagHighlighted;
    p->colour = 0xABCDEF;

    // Outside a paint there is no layer graphics: nothing happens.
    seen = {};
    // Passed in as the area drawn and changed in place to the part of it that lies on the layer.
    Rect16 r = {10, 10, 20, 20};
    ViewPaintObjectToLayer(p, &view.port, 11, &r);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(Rect16Equal(&r, &p->bounds));
    EXPECT_EQ(view.port.fadeStepsLeft, 0);
    EXPECT_EQ(view.layers[1].dirtyWidth, 0);

    view.port.dc = view.port.backDC;
    ViewPaintBegin(nullptr, nullptr, &view.port);
    struct Case {
        Rect16 r;
        Rect16 out;
        LayerRect dirty;  // slot 1 afterwards
    };
    // The cases run in order on one layer, whose dirty rectangle keeps growing. The second is cut
    // at the layer's edge to {40, 25, 44, 33}, while the dirty rectangle takes the uncut area: 10
    // to 60 is 50 wide, 10 to 50 is 40 high. The third misses the layer altogether, so an inverted
    // rectangle comes back, yet dirty still grows to 1010 - 10 = 1000.
    const Case cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}, {10, 10, 10, 10}},
        {{40, 25, 60, 50}, {40, 25, 44, 33}, {10, 10, 50, 40}},
        {{1000, 1000, 1010, 1010}, {32767, 32767, -32768, -32768}, {10, 10, 1000, 1000}},
    };
    for (const Case& c : cases) {
        seen = {};
        // Any value but 40 will do: each new trace must restart the full count of fade steps.
        view.port.fadeStepsLeft = 3;
        r = c.r;
        ViewPaintObjectToLayer(p, &view.port, 11, &r);
        EXPECT_EQ(seen.calls, 1);
        // The object itself is highlighted, but the slot gets 0x80 in its flags for the time of
        // the trace.
        EXPECT_EQ(seen.flags, 0x80);
        EXPECT_EQ(seen.graphics, view.port.layers[1].graphics);
        EXPECT_EQ(p->colour, 0xABCDEFu);
        EXPECT_EQ(p->flags, kGObjFlagHighlighted);
        EXPECT_EQ(view.port.fadeStepsLeft, 40);
        // The layer's graphics was current only during the slot call; leaving it in place would
        // send the rest of the paint into the layer.
        EXPECT_EQ(view.port.graphics, view.port.mainGraphics);
        EXPECT_EQ(view.port.mode, 2);
        EXPECT_TRUE(Rect16Equal(&r, &c.out))
            << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
        EXPECT_EQ(view.layers[1].dirtyX, c.dirty.x);
        EXPECT_EQ(view.layers[1].dirtyY, c.dirty.y);
        EXPECT_EQ(view.layers[1].dirtyWidth, c.dirty.width);
        EXPECT_EQ(view.layers[1].dirtyHeight, c.dirty.height);
    }
    // Plane 1 goes to slot 0.
    r = {0, 0, 4, 4};
    ViewPaintObjectToLayer(p, &view.port, 1, &r);
    EXPECT_EQ(seen.graphics, view.port.layers[0].graphics);
    // This layer had no dirty area so far, so it takes exactly the 4 pixels of the rectangle.
    EXPECT_EQ(view.layers[0].dirtyWidth, 4);
    ViewPaintEnd(&view.port);
}

TEST_F(PaintPass, TracesOfPlaneElevenLieUnderTheObjectsOfLaterPaints) {
    HeadlessView view(sketch, 96, 64);
    // The square starts at x = 13 and the first trace ends at 16, so a pixel in between, such as
    // (14, 12), tells which of the two lies on top.
    GObj* q = Obj(2, {13, 8, 30, 30}, 1, kBlue);
    GObj* p = Obj(11, {10, 10, 16, 16}, 2, kGreen);
    (void)q;
    p->traced = 1;
    p->motionState = 1;
    {
        // The log collects platform calls while it is in scope. Each paint gets its own block so
        // that the compositions are counted separately.
        plat::CallLog log;
        view.PaintAll();
        // The trace was made during the paint: its layer is composed once, after the planes.
        int composed = 0;
        // Composing a layer is the one step here that draws an image, so these calls count the
        // composed layers.
        for (const plat::CallRecord& c : log.Records())
            composed += c.name == "GdipDrawImageRectRect";
        EXPECT_EQ(composed, 1);
    }
    EXPECT_NE(layerWord(view.layers[1], 11, 11), 0u);
    // The trace of plane 11 went to slot 1 alone; slot 0 has no dirty area.
    EXPECT_EQ(view.layers[0].dirtyWidth, 0);
    // The point moves on; the next paint composes slot 1 before plane 2.
    p->bounds = {50, 10, 56, 16};
    {
        plat::CallLog log;
        view.PaintAll();
        int composed = 0;
        for (const plat::CallRecord& c : log.Records())
            composed += c.name == "GdipDrawImageRectRect";
        // Still one: the slot went in before plane 2 and is not composed twice in a paint, so the
        // trace made at the point's new place waits for the next one.
        EXPECT_EQ(composed, 1);
    }
    const plat::PixelView pixels = view.BackBuffer();
    EXPECT_EQ(RgbAt(pixels, 11, 12), kGreen);  // the old trace
    EXPECT_EQ(RgbAt(pixels, 14, 12), kBlue);   // plane 2 over the trace
    EXPECT_EQ(RgbAt(pixels, 52, 12), kGreen);  // the point itself
    EXPECT_EQ(RgbAt(pixels, 40, 40), kRed);    // background
}

TEST_F(PaintPass, PrintingComposesTheWholeLayerAtThePrintScale) {
    CanvasPort canvas(80, 60);
    // Filled through GDI, so that the drawing layer knows the pixels are no longer clear.
    fillAll(canvas.canvas.dc, kWhite, 80, 60);
    DrawLayer layer{};
    const Rect16 area = {0, 0, 20, 10};
    LayerEnsureCovers(&area, &layer);
    // Opaque blue as an ARGB word.
    const uint32_t blue = 0xFF0000FFu;
    std::memcpy(layer.bitmap->pixels + 2 * layer.bitmap->stride + 3 * 4, &blue, 4);  // (3, 2)
    // The pixel was written directly, so the dirty rectangle is set by hand to cover the whole
    // layer.
    layer.dirtyX = 0, layer.dirtyY = 0, layer.dirtyWidth = 20, layer.dirtyHeight = 10;
    canvas.port.layers[1].layer = &layer;
    canvas.port.visibleRect = {0, 0, 1, 1};  // composing whole ignores it
    // Whole pixels, so that the probes are exact.
    GdipSetInterpolationMode(canvas.port.graphics->graphics->native,
                             InterpolationModeNearestNeighbor);
    // With the half-pixel offset and nearest neighbour sampling, one layer pixel at scale 2 fills
    // exactly a 2 x 2 block without soft edges.
    GdipSetPixelOffsetMode(canvas.port.graphics->graphics->native, PixelOffsetModeHalf);
    // Printing on, mode 0, factor 2 and origin (5, 4).
    PrintScale = {1, 0, 2.0, {5, 4}};
    ViewPaintLayers(&canvas.port, 1);
    PrintScale = savedPrint;
    // layerIndex is the next slot to compose. Slot 0 has no layer and is simply passed by.
    EXPECT_EQ(canvas.port.layerIndex, 2);
    EXPECT_EQ(canvas.port.mode, 2);
    // (3 + 5) * 2, (2 + 4) * 2.
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), kWhite), pixelsIn({16, 12, 18, 14}));
    // The world transform is back to identity.
    GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFF000000u, &brush);
    // Under a transform left at factor 2 and origin (5, 4) this pixel would land at (150, 108),
    // off the 80 x 60 canvas.
    GdipFillRectangle(canvas.port.graphics->graphics->native, brush, 70, 50, 1, 1);
    GdipDeleteBrush(brush);
    EXPECT_EQ(RgbAt(canvas.View(), 70, 50), RGB(0, 0, 0));
    // Each slot at most once: a second call composes nothing.
    fillAll(canvas.canvas.dc, kWhite, 80, 60);
    ViewPaintLayers(&canvas.port, 1);
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), kWhite).size(), 0u);
    // The layer is a local of this test, so the port must let go of it before it is freed.
    canvas.port.layers[1].layer = nullptr;
    LayerFree(&layer);
}

TEST_F(PaintPass, LayersAreComposedInSlotOrderEachOnce) {
    CanvasPort canvas(20, 20);
    fillAll(canvas.canvas.dc, kWhite, 20, 20);
    canvas.port.visibleRect = {0, 0, 20, 20};
    DrawLayer layers[3] = {};
    const Rect16 area = {0, 0, 20, 20};
    // Each layer gets one blue pixel in a column of its own, x = 2, 7 and 12, so the canvas shows
    // which slots have been composed.
    for (int slot = 0; slot < 3; ++slot) {
        LayerEnsureCovers(&area, &layers[slot]);
        setLayerWord(layers[slot], 2 + 5 * slot, 3, 0xFF0000FFu);
        layers[slot].dirtyWidth = layers[slot].dirtyHeight = 20;
        canvas.port.layers[slot].layer = &layers[slot];
    }
    // Composes up to and including the given slot; the later two stay pending.
    ViewPaintLayers(&canvas.port, 0);
    EXPECT_EQ(canvas.port.layerIndex, 1);
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), kWhite), pixelsIn({2, 3, 3, 4}));
    ViewPaintAllLayers(&canvas.port);
    EXPECT_EQ(canvas.port.layerIndex, 3);
    std::set<std::pair<INT, INT>> all = {{2, 3}, {7, 3}, {12, 3}};
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), kWhite), all);
    // Nothing is pending any more: even with traces, planes compose nothing.
    fillAll(canvas.canvas.dc, kWhite, 20, 20);
    // A traced area would normally call for composition, so what holds it back here is the used-up
    // layerIndex.
    sketch->tracedArea = {0, 0, 5, 5};
    ViewPaintIfDirty(&canvas.port, 5);
    ViewPaintAllLayers(&canvas.port);
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), kWhite).size(), 0u);
    for (int slot = 0; slot < 3; ++slot) {
        canvas.port.layers[slot].layer = nullptr;
        LayerFree(&layers[slot]);
    }
}

TEST_F(PaintPass, RedrawSketch) {
    EXPECT_EQ(ViewPaintRedrawSketch(nullptr), 0);
    EXPECT_EQ(ViewPaintRedrawSketch(sketch), 0);  // no view
    HeadlessView view(sketch, 40, 30);
    // The result says that the sketch has a view, not that anything was painted: with an empty
    // update rectangle it is 1 without an update.
    EXPECT_EQ(ViewPaintRedrawSketch(sketch), 1);
    EXPECT_EQ(view.updates, 0);  // nothing to redraw
    sketch->updateRect = {0, 0, 10, 10};
    // The redraw must work for a sketch that is not current, and must leave the current one, here
    // none, as it was.
    SketchSetCurrent(nullptr, nullptr);
    EXPECT_EQ(ViewPaintRedrawSketch(sketch), 1);
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(CurrentSketch, nullptr);
    SketchSetCurrent(sketch, nullptr);
}

TEST_F(PaintPass, FortyFadeStepsClearTheTracesAndStopTheTickButKeepTheInk) {
    FakeClock clock;
    HeadlessView view(sketch, 96, 64);
    SketchActivateFront();
    // By the interval table, 16 means a fade step at every tick.
    sketch->settings.traceFading = 16;
    GObj* p = Obj(11, {20, 20, 30, 30}, 1, kGreen);
    p->traced = 1;
    p->motionState = 1;
    view.PaintAll();
    // The point comes to rest, so that the ticks below have only the finished trace to deal with.
    p->motionState = 0;
    ASSERT_FALSE(Rect16IsEmpty(&sketch->tracedArea));
    ASSERT_EQ(view.port.fadeStepsLeft, 40);
    // An ink stroke in slot 2.
    const uint32_t ink = 0xFF102030u;
    setLayerWord(view.layers[2], 60, 40, ink);
    view.layers[2].dirtyX = 40, view.layers[2].dirtyY = 30;
    view.layers[2].dirtyWidth = view.layers[2].dirtyHeight = 20;

    SketchStartActivityTick(sketch);
    int fades = 0;
    // The tick is expected to uninstall itself; the limit of 200 keeps a failure from looping for
    // ever.
    for (int tick = 0; tick < 200 && sketch->activity.task.installed; ++tick) {
        const int before = view.port.fadeStepsLeft;
        SketchActivityTick(&sketch->activity.task, 0);
        // Steps are counted by the change of fadeStepsLeft, as a tick need not fade.
        if (view.port.fadeStepsLeft != before) ++fades;
        // One step before the end the trace must still be there: it is the fortieth step that
        // wipes the layer and empties the traced area.
        if (fades == 39 && view.port.fadeStepsLeft == 1) {
            EXPECT_FALSE(layerTransparent(view.layers[1]));
            EXPECT_FALSE(Rect16IsEmpty(&sketch->tracedArea));
        }
        // The clock is fake, so time moves only here, 33 ms for each tick.
        clock.AdvanceMs(33);
    }
    EXPECT_EQ(fades, 40);
    EXPECT_FALSE(sketch->activity.task.installed);
    // Only the two trace slots are wiped; slot 2 is checked on its own below.
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_TRUE(layerTransparent(view.layers[slot])) << slot;
        EXPECT_EQ(view.layers[slot].dirtyWidth, 0);
        EXPECT_EQ(view.layers[slot].dirtyHeight, 0);
    }
    EXPECT_TRUE(Rect16IsEmpty(&sketch->tracedArea));
    EXPECT_EQ(view.port.fadeStepsLeft, 0);
    EXPECT_EQ(layerWord(view.layers[2], 60, 40), ink);
    // Clearing the traces leaves the ink too.
    ViewPaintClearLayers(&view.port);
    EXPECT_EQ(layerWord(view.layers[2], 60, 40), ink);
    EXPECT_EQ(view.layers[2].dirtyWidth, 20);
}

TEST_F(PaintPass, Scroll) {
    HeadlessView view(sketch, 400, 300);
    std::vector<Rect16> refreshed;  // the update rectangle at each refresh
    view.Services().AppDocUpdateViews = [](CDVNAppDoc*, int) {};
    // The strips are the parts of the 400 x 300 view that the scroll uncovers; refreshes says
    // whether they are updated one by one or joined.
    struct Case {
        int dx, dy;
        std::vector<RECT> strips;
        int refreshes;
    };
    // With (5, 5) the second strip starts at x = 5, so the corner is not refreshed twice. With
    // (300, 5) the strips overlap and are refreshed once as their union, the whole view. A scroll
    // of 500 exceeds the width of 400 and its strip ends at the view's edge.
    const Case cases[] = {
        {0, 0, {}, 0},
        {5, 5, {{0, 0, 5, 300}, {5, 0, 400, 5}}, 2},
        {300, 5, {{0, 0, 300, 300}, {0, 0, 400, 5}}, 1},
        {-5, 0, {{395, 0, 400, 300}}, 1},
        {0, -7, {{0, 293, 400, 300}}, 1},
        {-5, -5, {{395, 0, 400, 300}, {0, 295, 395, 300}}, 2},
        {500, 0, {{0, 0, 400, 300}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << c.dx << ", " << c.dy);
        plattest::FillRgb(view.BackBuffer(), kWhite);
        Rect16SetEmpty(&sketch->updateRect);
        const int x0 = view.layers[0].x, y0 = view.layers[0].y, x2 = view.layers[2].x;
        // The service lambda captures nothing, so it reaches the list and the port through
        // statics, which are pointed at this test's objects in each round.
        static std::vector<Rect16>* out;
        static DrawPort* painted;
        out = &refreshed;
        painted = &view.port;
        refreshed.clear();
        // A refresh paints, and its paint ends by letting go of the port's context.
        view.Services().AppDocUpdateViews = [](CDVNAppDoc*, int) {
            // Read here, at the time of the call, because the scroll leaves the update rectangle
            // empty.
            out->push_back(CurrentSketch->updateRect);
            painted->dc = nullptr;
        };
        view.port.dc = view.port.backDC;
        ViewPaintScroll(&view.port, sketch, c.dx, c.dy);
        // Needed for the scroll by (0, 0), where no refresh has taken the context away.
        view.port.dc = nullptr;
        std::set<std::pair<INT, INT>> expected;
        // A set keeps each pixel once, so overlapping strips are not counted double.
        for (const RECT& s : c.strips) expected.merge(pixelsIn(s));
        EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kWhite), expected);
        // Together with the check above, this proves that the strips are pure background. For (-5,
        // -5) they hold 1500 + 1975 = 3475 pixels, leaving 116525 that are not red.
        EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kRed).size(),
                  400u * 300 - expected.size());
        // Fatal on a mismatch, as the list is indexed next.
        ASSERT_EQ(int(refreshed.size()), c.refreshes);
        if (c.refreshes == 2) {
            for (int i = 0; i < 2; ++i) {
                const RECT& s = c.strips[size_t(i)];
                const Rect16 r = {int16_t(s.left), int16_t(s.top), int16_t(s.right),
                                  int16_t(s.bottom)};
                EXPECT_TRUE(Rect16Equal(&refreshed[size_t(i)], &r)) << "strip " << i;
            }
        } else if (c.refreshes == 1) {
            Rect16 all;
            Rect16SetEmpty(&all);
            for (const RECT& s : c.strips) {
                const Rect16 r = {int16_t(s.left), int16_t(s.top), int16_t(s.right),
                                  int16_t(s.bottom)};
                Rect16Union(&all, &r);
            }
            EXPECT_TRUE(Rect16Equal(&refreshed[0], &all));
        }
        EXPECT_TRUE(Rect16IsEmpty(&sketch->updateRect));
        // The layers travel with the view: a positive dx lowers their origin by the same amount,
        // for the ink in slot 2 as for the traces.
        EXPECT_EQ(view.layers[0].x, x0 - c.dx);
        EXPECT_EQ(view.layers[0].y, y0 - c.dy);
        EXPECT_EQ(view.layers[2].x, x2 - c.dx);
    }
    // No context: nothing at all.
    plattest::FillRgb(view.BackBuffer(), kWhite);
    refreshed.clear();
    const int x0 = view.layers[0].x;
    ViewPaintScroll(&view.port, sketch, 5, 5);
    EXPECT_TRUE(refreshed.empty());
    EXPECT_EQ(view.layers[0].x, x0);
    EXPECT_EQ(plattest::PixelsNot(view.BackBuffer(), kWhite).size(), 0u);
}

TEST_F(PaintPass, RefreshConditions) {
    ShellServicesGuard shell(RecordingShellServices());
    struct Case {
        bool current, printing, empty;
        int clear;
        bool called;
    };
    // The views are updated only with a current sketch, outside printing and with something in the
    // update rectangle. The first three cases break one condition each.
    const Case cases[] = {
        {false, false, false, 1, false}, {true, true, false, 1, false},
        {true, false, true, 1, false},   {true, false, false, 1, true},
        {true, false, false, 0, true},
    };
    for (const Case& c : cases) {
        ServiceLog().Clear();
        const Rect16 dirty = {1, 2, 3, 4};
        sketch->updateRect = dirty;
        if (c.empty) Rect16SetEmpty(&sketch->updateRect);
        PrintScale.printing = c.printing;
        SketchSetCurrent(c.current ? sketch : nullptr, nullptr);
        ViewPaintRefresh(c.clear);
        // Put back before the checks, since a failing ASSERT leaves the test at once.
        SketchSetCurrent(sketch, nullptr);
        PrintScale.printing = 0;
        auto calls = ServiceLog().Calls("AppDocUpdateViews");
        ASSERT_EQ(calls.size(), c.called ? 1u : 0u);
        if (!c.called) continue;
        EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(kShellDoc)});
        EXPECT_EQ(calls[0].args[1], FakeArg{int64_t(c.clear)});
        // With clear 0 the update rectangle survives the refresh.
        EXPECT_EQ(Rect16IsEmpty(&sketch->updateRect), c.clear == 1);
    }
}

TEST_F(PaintPass, BackgroundFillsVisibleRectUnlessWhite) {
    // Neither white nor blue, so that both an unwanted white fill and the blue one would be seen.
    CanvasPort canvas(20, 20, RGB(9, 9, 9));
    canvas.port.visibleRect = {2, 3, 8, 9};
    canvas.port.background = kWhite;
    ViewPaintBackground(&canvas.port);
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), RGB(9, 9, 9)).size(), 0u);
    canvas.port.background = kBlue;
    ViewPaintBackground(&canvas.port);
    EXPECT_EQ(plattest::PixelsNot(canvas.View(), RGB(9, 9, 9)), pixelsIn({2, 3, 8, 9}));
    EXPECT_EQ(RgbAt(canvas.View(), 2, 3), kBlue);
    EXPECT_EQ(canvas.port.mode, 2);
}

// Three objects over a trace left by a moving point, at fade frames 0, 1 and 40.
TEST_F(PaintPass, GoldenFadeFrames) {
    sketch->settings.colours[kBackground] = kWhite;
    HeadlessView view(sketch, 96, 64);
    Obj(1, {30, 26, 70, 58}, 1, RGB(250, 210, 120));  // an interior, under the traces
    Obj(5, {20, 14, 88, 22}, 2, RGB(40, 90, 220));    // a straight object, over them
    Obj(11, {70, 40, 78, 48}, 3, RGB(20, 20, 20));    // a point
    GObj* mover = Obj(11, {4, 4, 10, 10}, 4, RGB(220, 30, 30));
    mover->traced = 1;
    mover->motionState = 1;
    // Eight paints, each 8 pixels further right and 4 down. The mover is 6 pixels wide and ends at
    // {60, 32, 66, 38}, leaving a chain of traces.
    for (int step = 0; step < 8; ++step) {
        mover->bounds = {int16_t(4 + 8 * step), int16_t(4 + 4 * step), int16_t(10 + 8 * step),
                         int16_t(10 + 4 * step)};
        view.PaintAll();
    }
    mover->motionState = 0;
    mover->hidden = 4;  // only its trace stays
    view.PaintAll();
    EXPECT_TRUE(plattest::CompareToGolden("paintpass_fade0", view.BackBuffer()));
    AppDocFadeTraces(kShellDoc);
    view.PaintAll();
    EXPECT_TRUE(plattest::CompareToGolden("paintpass_fade1", view.BackBuffer()));
    // Starts at 1 because one fade is already done: 39 more make the 40 that clear the layer.
    for (int i = 1; i < 40; ++i) AppDocFadeTraces(kShellDoc);
    EXPECT_TRUE(Rect16IsEmpty(&sketch->tracedArea));
    view.PaintAll();
    EXPECT_TRUE(plattest::CompareToGolden("paintpass_fade40", view.BackBuffer()));
}

}  // namespace
