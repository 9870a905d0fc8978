// The GDI kit: the mode and drawing-state stacks, the pen stack, rectangles and lines, and the
// XOR caret line with its target.
#include "draw/portgdi.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/gobj.h"
#include "kernel/pagedarray.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "plat/call_log.h"
#include "plat/gdiplus.h"
#include "tests/draw/draw_fixture.h"

namespace {

using plat::GdiKind;
using plattest::RgbAt;

// Canvases made without a colour start white, so this value marks a pixel that nothing has
// painted.
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct Px {
    int x, y;
};

// Tests on DrawPortState, which is shared by all ports. A save opens a level, fonts and pens made
// after it belong to that level, and the matching restore deselects and deletes them. Since the
// state outlives a test, each level opened has to be closed before the test ends.
class DrawPortStack : public DrawFixture {};
// Tests that read pixels back. The rectangle and line calls need the port in mode 1, and those
// that draw with the pen need one pushed first.
class DrawPortPrimitive : public DrawFixture {};
// Tests on the one shared XOR target. A test that sets it clears it before its end, because the
// context it names goes away with the local canvas or view.
class DrawPortXor : public DrawFixture {};

// A black 12-point style of font 1; colour channels are stored as value + 1.
MfsStyle textStyle(int size = 12, COLORREF color = 0) {
    MfsStyle s{};
    s.font = 1;
    s.size = int16_t(size);
    s.bold = s.italic = s.underline = s.overMark = s.width = 1;
    // RGB(200, 0, 0) is stored as 201, 1, 1. A full channel becomes 256, which needs more than a
    // byte.
    s.red = int16_t(GetRValue(color) + 1);
    s.green = int16_t(GetGValue(color) + 1);
    s.blue = int16_t(GetBValue(color) + 1);
    return s;
}

// The result only points to the port, so the port has to outlive it. An opacity of 1 means that
// the pen colour is not faded.
MfsRenderContext contextFor(DrawPort* port, MfsStyle style = textStyle()) {
    MfsRenderContext c{};
    c.port = port;
    c.style = style;
    c.opacity = 1.0f;
    return c;
}

// Asks the device context itself rather than DrawPortState, so that a test can compare the cache
// with what is really selected. The port must have its context out: in mode 2 dc is null.
HGDIOBJ selectedFont(const DrawPort& port) {
    return GetCurrentObject(port.dc, OBJ_FONT);
}
HGDIOBJ selectedPen(const DrawPort& port) {
    return GetCurrentObject(port.dc, OBJ_PEN);
}

// ---- drawing-state stack
// --------------------------------------------------------------------------

TEST_F(DrawPortStack, FontsAreMadeOncePerSizeAndDeletedByTheOutermostRestore) {
    CanvasPort c(8, 8);
    const auto fonts = LiveGdi(GdiKind::Font);
    MfsRenderContext context = contextFor(&c.port);
    DrawPortBeginGdi(&context);
    // Read only after DrawPortBeginGdi, because before that the port is in mode 2 and has no
    // context.
    HGDIOBJ original = selectedFont(c.port);
    DrawPortSetTextStyle(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 1);
    HGDIOBJ first = selectedFont(c.port);
    EXPECT_NE(first, original);

    context.style = textStyle(12, RGB(200, 0, 0));  // only the colour differs
    plat::CallLog log;
    DrawPortSetTextStyle(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 1);
    EXPECT_EQ(selectedFont(c.port), first);
    // One record in all: the font is neither made nor selected again when only the colour changes.
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].name, "SetTextColor");
    EXPECT_EQ(log.Records()[0].args[0], double(RGB(200, 0, 0)));
    EXPECT_EQ(DrawPortState.textColor, RGB(200, 0, 0));

    context.style = textStyle(20, RGB(200, 0, 0));  // a size change
    DrawPortSetTextStyle(&context);
    // The 12-point font stays alive after it is replaced, because it belongs to the open level and
    // is deleted only with it. Two fonts therefore exist until DrawPortEndGdi.
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 2);
    EXPECT_NE(selectedFont(c.port), first);

    DrawPortEndGdi(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts);
    EXPECT_EQ(c.port.mode, 2);
    EXPECT_EQ(DrawPortState.nesting, 0);
}

TEST_F(DrawPortStack, ANestedPenGoesAtItsRestoreAndTheOuterFontStaysSelected) {
    CanvasPort c(8, 8);
    const auto pens = LiveGdi(GdiKind::Pen);
    const auto fonts = LiveGdi(GdiKind::Font);
    MfsRenderContext context = contextFor(&c.port);
    DrawPortBeginGdi(&context);
    DrawPortSetTextStyle(&context);
    HGDIOBJ font = selectedFont(c.port);

    // Opens a second level inside the one from DrawPortBeginGdi. The pen made next belongs to this
    // inner level, the font to the outer one.
    DrawPortSaveState(&c.port);
    DrawPortMakePen(&context, 2);
    EXPECT_EQ(LiveGdi(GdiKind::Pen), pens + 1);
    HGDIOBJ pen = selectedPen(c.port);
    EXPECT_EQ(DrawPortState.cachedPen, pen);
    DrawPortRestoreState(&c.port);
    EXPECT_EQ(LiveGdi(GdiKind::Pen), pens);
    // The cache has to forget the pen together with its deletion. Otherwise a later request for
    // the same pen would match a dead handle and select nothing.
    EXPECT_EQ(DrawPortState.cachedPen, nullptr);
    EXPECT_EQ(selectedFont(c.port), font);
    EXPECT_EQ(DrawPortState.cachedFont, font);

    // The outer font is still the cached one: the same style makes no new font.
    DrawPortSetTextStyle(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 1);
    DrawPortEndGdi(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts);
}

// After a restore the cache must fall back to the outer font's handle and style together. With the
// handle at 12 points but the style still at 20, the next request for size 20 would count as
// already met.
TEST_F(DrawPortStack, ADeletedCachedFontFallsBackWithTheOuterFontsOwnStyle) {
    CanvasPort c(8, 8);
    const auto fonts = LiveGdi(GdiKind::Font);
    MfsRenderContext context = contextFor(&c.port, textStyle(12));
    DrawPortBeginGdi(&context);
    DrawPortSetTextStyle(&context);
    HGDIOBJ outer = selectedFont(c.port);

    DrawPortSaveState(&c.port);
    context.style = textStyle(20);
    // This 20-point font belongs to the inner level and is deleted two lines below.
    DrawPortSetTextStyle(&context);
    DrawPortRestoreState(&c.port);
    EXPECT_EQ(selectedFont(c.port), outer);
    EXPECT_EQ(DrawPortState.cachedFont, outer);

    // Size 20 must not be answered with the outer 12-point font.
    DrawPortSetTextStyle(&context);
    EXPECT_NE(selectedFont(c.port), outer);
    // The outer 12-point font and a second 20-point one; the first of size 20 is already gone.
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 2);
    context.style = textStyle(12);
    // A level in which nothing was made. Its restore must leave the fonts of the outer level
    // alone, so that DrawPortEndGdi still finds and deletes both.
    DrawPortSaveState(&c.port);
    DrawPortRestoreState(&c.port);
    DrawPortEndGdi(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts);
}

// A pen request is answered from the cache only if width, colour and fading all match the last
// one.
TEST_F(DrawPortStack, ARepeatedPenMakesNoGdiCall) {
    CanvasPort c(8, 8);
    MfsRenderContext context = contextFor(&c.port, textStyle(12, RGB(0, 0, 200)));
    DrawPortBeginGdi(&context);
    DrawPortMakePen(&context, 3);
    {
        plat::CallLog log;
        DrawPortMakePen(&context, 3);
        EXPECT_TRUE(log.Records().empty());
    }
    // The cases build on each other. The loop starts from a blue pen of width 3, and each row
    // differs from the one before it in a single property, so each must lead to a new pen.
    struct Change {
        const char* what;
        int width;
        COLORREF color;
        float opacity;
    } changes[] = {{"width", 2, RGB(0, 0, 200), 1.0f},
                   {"colour", 2, RGB(0, 200, 0), 1.0f},
                   {"fading", 2, RGB(0, 200, 0), 0.5f}};
    for (const Change& ch : changes) {
        context.style = textStyle(12, ch.color);
        context.opacity = ch.opacity;
        plat::CallLog log;
        DrawPortMakePen(&context, ch.width);
        ASSERT_FALSE(log.Records().empty()) << ch.what;
        EXPECT_EQ(log.Records()[0].name, "CreatePen") << ch.what;
    }
    DrawPortEndGdi(&context);
}

TEST_F(DrawPortStack, MakePenFRoundsToTheNearestWidthAtLeastOne) {
    CanvasPort c(8, 8);
    MfsRenderContext context = contextFor(&c.port);
    DrawPortBeginGdi(&context);
    struct Case {
        float width;
        // A half goes up, as 4.5 gives 5. Anything that would round below 1 becomes 1, so 0.2 and
        // -3 both give a usable pen, while DrawPortMakePen passes a width of -1 on and CreatePen
        // refuses it.
        int made;
    } cases[] = {{1.4f, 1}, {1.6f, 2}, {0.2f, 1}, {-3.0f, 1}, {4.5f, 5}};
    for (const Case& k : cases) {
        DrawPortMakePenF(&context, k.width);
        EXPECT_EQ(DrawPortState.cachedPenWidth, k.made) << k.width;
    }
    DrawPortEndGdi(&context);
}

TEST_F(DrawPortStack, PushGdiModeOnAGraphicsPortRestoresItsMode) {
    CanvasPort c(8, 8);
    // The canvas port starts in mode 2, and the push has to remember that for the last pop.
    DrawPortPushGdiMode(&c.port);
    EXPECT_EQ(c.port.mode, 1);
    EXPECT_EQ(c.port.dc, c.canvas.dc);
    DrawPortPushGdiMode(&c.port);  // nested: already in mode 1
    // This pop undoes the nested push, which found mode 1, so the port stays in mode 1. Only the
    // outer pop gives the context back.
    DrawPortPopMode(&c.port);
    EXPECT_EQ(c.port.mode, 1);
    DrawPortPopMode(&c.port);
    EXPECT_EQ(c.port.mode, 2);
    EXPECT_EQ(c.port.dc, nullptr);
    // The graphics must drop the context as well as the port; GDI+ refuses to draw while its
    // context is still taken.
    EXPECT_EQ(c.port.graphics->takenDC, nullptr);
    DrawPortPopMode(&c.port);  // nothing open: nothing happens
    EXPECT_EQ(c.port.mode, 2);
}

// A view port starts in mode 0 with a window context and no graphics. The push makes a graphics
// object on that context, and the matching pop has to delete it and put back mode, graphics and
// context.
TEST_F(DrawPortStack, PushGdiModeOnAPortWithoutGraphicsMakesATemporaryOne) {
    ViewPort v(8, 8);
    const long graphics = plat::GdipLiveObjects();
    DrawPortPushGdiMode(&v.port);
    EXPECT_EQ(v.port.mode, 1);
    ASSERT_NE(v.port.graphics, nullptr);
    EXPECT_EQ(v.port.graphics->sourceDC, v.port.windowDC);
    EXPECT_EQ(v.port.dc, v.port.windowDC);
    EXPECT_EQ(plat::GdipLiveObjects(), graphics + 1);
    DrawPortPopMode(&v.port);
    EXPECT_EQ(v.port.mode, 0);
    EXPECT_EQ(v.port.graphics, nullptr);
    EXPECT_EQ(v.port.dc, v.port.windowDC);  // the context the view had
    EXPECT_EQ(plat::GdipLiveObjects(), graphics);
}

TEST_F(DrawPortStack, BeginAndEndGdi) {
    CanvasPort c(8, 8);
    MfsRenderContext context = contextFor(&c.port);
    // A leftover value from earlier drawing, to show that DrawPortBeginGdi resets it to 1.
    DrawPortState.fraction = 0.25f;
    DrawPortBeginGdi(&context);
    EXPECT_EQ(DrawPortState.fraction, 1.0f);
    EXPECT_EQ(c.port.mode, 1);
    EXPECT_EQ(DrawPortState.nesting, 1);
    EXPECT_EQ(DrawPortState.outerDC, c.canvas.dc);
    DrawPortEndGdi(&context);
    EXPECT_EQ(c.port.mode, 2);
    EXPECT_EQ(DrawPortState.nesting, 0);
    // No entry may stay on the stack once the outermost level is closed.
    EXPECT_EQ(DrawPortState.count, 0);
}

TEST_F(DrawPortStack, ASaveOnAPortWithoutGraphicsWorksOnItsWindowContext) {
    ViewPort v(8, 8);
    const auto fonts = LiveGdi(GdiKind::Font);
    const long graphics = plat::GdipLiveObjects();
    MfsRenderContext context = contextFor(&v.port);
    // No DrawPortBeginGdi comes first: the save itself brings the port into mode 1, and the
    // restore takes it back to mode 0 and removes the temporary graphics.
    DrawPortSaveState(&v.port);
    EXPECT_EQ(v.port.mode, 1);
    EXPECT_EQ(v.port.dc, v.port.windowDC);
    DrawPortSetTextStyle(&context);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts + 1);
    DrawPortRestoreState(&v.port);
    EXPECT_EQ(LiveGdi(GdiKind::Font), fonts);
    EXPECT_EQ(v.port.mode, 0);
    EXPECT_EQ(v.port.graphics, nullptr);
    EXPECT_EQ(v.port.dc, v.port.windowDC);
    EXPECT_EQ(plat::GdipLiveObjects(), graphics);
}

TEST_F(DrawPortStack, SaveLevelsSurviveBetweenTwoTakes) {
    // Saved at one take of the context and restored at another: the graphics hands out the same
    // context each time, so RestoreDC still deselects what the level selected.
    CanvasPort c(8, 8);
    MfsRenderContext context = contextFor(&c.port);
    // Mode 1 is set before the save, so the restore leaves the port in mode 1 and the test returns
    // it to mode 2 itself.
    DrawPortSetMode(1, &c.port);
    DrawPortSaveState(&c.port);
    DrawPortMakePen(&context, 1);
    HGDIOBJ pen = selectedPen(c.port);
    // Gives the context back and takes it again while the level is still open. The pen must still
    // be selected afterwards.
    DrawPortSetMode(2, &c.port);
    DrawPortSetMode(1, &c.port);
    EXPECT_EQ(selectedPen(c.port), pen);
    DrawPortRestoreState(&c.port);
    EXPECT_NE(selectedPen(c.port), pen);
    DrawPortSetMode(2, &c.port);
}

TEST_F(DrawPortStack, ThePenStackRestoresColourAndContextState) {
    CanvasPort c(8, 8);
    DrawPortSetMode(1, &c.port);
    HGDIOBJ pen0 = selectedPen(c.port);
    HGDIOBJ brush0 = GetCurrentObject(c.port.dc, OBJ_BRUSH);
    // The pen colour is part of the shared state, so the value found here is what the last pop has
    // to bring back.
    const COLORREF color0 = DrawPortPenColor();
    const auto pens = LiveGdi(GdiKind::Pen);

    MfsRenderContext red = contextFor(&c.port, textStyle(12, RGB(255, 0, 0)));
    MfsRenderContext blue = contextFor(&c.port, textStyle(12, RGB(0, 0, 255)));
    blue.opacity = 0.5f;  // faded towards the port's black background
    DrawPortPushPen(&red);
    EXPECT_EQ(DrawPortPenColor(), RGB(255, 0, 0));
    HGDIOBJ redPen = selectedPen(c.port);
    EXPECT_NE(redPen, pen0);
    // With the null brush selected, GDI shapes are drawn as outlines and not filled.
    EXPECT_EQ(GetCurrentObject(c.port.dc, OBJ_BRUSH), GetStockObject(NULL_BRUSH));
    DrawPortPushPen(&blue);
    // Half of 255 is 127.5, which is cut to 127.
    EXPECT_EQ(DrawPortPenColor(), RGB(0, 0, 127));
    // The red pen stays alive under the blue one, because the next pop has to select it again.
    EXPECT_EQ(LiveGdi(GdiKind::Pen), pens + 2);
    DrawPortPopPen();
    EXPECT_EQ(DrawPortPenColor(), RGB(255, 0, 0));
    EXPECT_EQ(selectedPen(c.port), redPen);
    DrawPortPopPen();
    EXPECT_EQ(DrawPortPenColor(), color0);
    EXPECT_EQ(selectedPen(c.port), pen0);
    EXPECT_EQ(GetCurrentObject(c.port.dc, OBJ_BRUSH), brush0);
    EXPECT_EQ(LiveGdi(GdiKind::Pen), pens);

    plat::CallLog log;
    DrawPortPopPen();  // empty: nothing
    EXPECT_TRUE(log.Records().empty());
    DrawPortSetMode(2, &c.port);
}

TEST_F(DrawPortStack, AFailedPenLeavesANullEntryAndDrawingGoesOn) {
    CanvasPort c(10, 10);
    MfsRenderContext context = contextFor(&c.port, textStyle(12, RGB(0, 0, 255)));
    DrawPortBeginGdi(&context);
    DrawPortMakePen(&context, 1);
    HGDIOBJ good = selectedPen(c.port);
    // The index at which the next entry will be stored, since the entries count from 0.
    const int count = DrawPortState.count;
    DrawPortMakePen(&context, -1);  // refused by CreatePen
    // A failed pen still takes an entry, with a null handle. The restore has to skip such an entry
    // rather than delete it.
    EXPECT_EQ(DrawPortState.count, count + 1);
    DrawPortStateEntry* entry = nullptr;
    ASSERT_NE(entry = static_cast<DrawPortStateEntry*>(PagedArrayAt(DrawPortState.entries, count)),
              nullptr);
    EXPECT_EQ(entry->handle, nullptr);
    // The null handle is not selected, so the last good pen goes on drawing, as the blue line
    // below shows.
    EXPECT_EQ(selectedPen(c.port), good);
    DrawPortMoveTo(&c.port, 1, 5);
    DrawPortLineTo(&c.port, 8, 5);
    EXPECT_EQ(RgbAt(c.View(), 4, 5), RGB(0, 0, 255));
    DrawPortEndGdi(&context);  // fixture: no stale handle was deleted
}

TEST_F(DrawPortStack, NothingWithoutAContext) {
    // A zeroed port has neither a context nor a graphics object, so there is nothing to draw on.
    DrawPort none{};
    MfsRenderContext context = contextFor(&none);
    plat::CallLog log;
    // No level is open either. On a port that has a context this call stops a checked build, so
    // the missing context has to be noticed before the open level is asked for.
    DrawPortSetTextStyle(&context);
    DrawPortPushPen(&context);
    DrawPortPopPen();
    const Rect16 r{0, 0, 3, 3};
    DrawPortFillRect(&context, &r);
    DrawPortFrameRect(&none, &r);
    DrawPortEraseRect(&r, &context);
    DrawPortHighlightRect(&none, &r);
    EXPECT_TRUE(log.Records().empty());
}

using DrawPortStackDeathTest = DrawPortStack;

// The suite's name ends in DeathTest, which makes GoogleTest run it ahead of the ordinary suites.
// Each EXPECT_DEATH statement runs in a child process, so the level opened in the last one never
// reaches this process.
TEST_F(DrawPortStackDeathTest, CallerErrorsStopCheckedBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CanvasPort a(4, 4);
    CanvasPort b(4, 4);
    // Both ports have their contexts out, so the missing level, or the wrong port, is the only
    // mistake left to trip a check.
    DrawPortSetMode(1, &a.port);
    DrawPortSetMode(1, &b.port);
    MfsRenderContext context = contextFor(&a.port);
    EXPECT_DEATH(DrawPortSetTextStyle(&context), "outside DrawPortSaveState");
    EXPECT_DEATH(DrawPortMakePen(&context, 1), "outside DrawPortSaveState");
    EXPECT_DEATH(
        {
            DrawPortSaveState(&a.port);
            DrawPortRestoreState(&b.port);
        },
        "another port");
    DrawPortSetMode(2, &a.port);
    DrawPortSetMode(2, &b.port);
}

// ---- rectangles and lines
// ----------------------------------------------------------------------------

TEST_F(DrawPortPrimitive, FilledRectanglesUnderGdiEdgeRules) {
    const COLORREF penColor = RGB(200, 0, 0);
    const COLORREF background = RGB(0, 0, 150);
    const COLORREF highlight = RGB(0, 150, 0);
    enum class Kind { Fill, Erase, Highlight };
    struct Case {
        const char* name;
        Kind kind;
        COLORREF inside;
    } cases[] = {{"fill", Kind::Fill, penColor},
                 {"erase", Kind::Erase, background},
                 {"highlight", Kind::Highlight, highlight}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CanvasPort c(12, 12);
        c.port.background = background;
        c.port.blendedHighlight = highlight;
        DrawPortSetMode(1, &c.port);
        MfsRenderContext context = contextFor(&c.port, textStyle(12, penColor));
        // Counted before the pen is pushed and compared after it is popped, so the pen and
        // anything the rectangle call makes for itself must be gone.
        const auto live = plat::GetGdiCounters();
        DrawPortPushPen(&context);
        // The right and bottom edges are not painted: the rectangle covers x 2 to 6 and y 3 to 8.
        // The first list of points below holds its four corners, the second the pixels just beyond
        // each side.
        const Rect16 r{2, 3, 7, 9};
        switch (k.kind) {
            case Kind::Fill:
                DrawPortFillRect(&context, &r);
                break;
            case Kind::Erase:
                DrawPortEraseRect(&r, &context);
                break;
            case Kind::Highlight:
                DrawPortHighlightRect(&c.port, &r);
                break;
        }
        DrawPortPopPen();
        const plat::PixelView v = c.View();
        for (const Px& px : {Px{2, 3}, Px{6, 3}, Px{2, 8}, Px{6, 8}, Px{4, 5}})
            EXPECT_EQ(RgbAt(v, px.x, px.y), k.inside) << px.x << "," << px.y;
        for (const Px& px : {Px{1, 5}, Px{7, 5}, Px{4, 2}, Px{4, 9}})
            EXPECT_EQ(RgbAt(v, px.x, px.y), kWhite) << px.x << "," << px.y;
        // Goes through all kinds of GDI objects, so a leaked region or context would show as well
        // as a brush.
        for (int kind = 0; kind < int(GdiKind::Count); ++kind)
            EXPECT_EQ(plat::GetGdiCounters().live[kind], live.live[kind]) << "kind " << kind;
        DrawPortSetMode(2, &c.port);
    }
}

TEST_F(DrawPortPrimitive, FrameRectDrawsTheOutlineOnly) {
    CanvasPort c(12, 12);
    DrawPortSetMode(1, &c.port);
    MfsRenderContext context = contextFor(&c.port, textStyle(12, RGB(0, 120, 0)));
    DrawPortPushPen(&context);
    // Counted after the push here, so the pushed pen is in both counts and only what
    // DrawPortFrameRect makes is tested.
    const auto live = plat::GetGdiCounters();
    const Rect16 r{2, 3, 7, 9};
    DrawPortFrameRect(&c.port, &r);
    const plat::PixelView v = c.View();
    for (const Px& px : {Px{2, 3}, Px{6, 3}, Px{2, 8}, Px{6, 8}, Px{4, 3}, Px{2, 6}})
        EXPECT_EQ(RgbAt(v, px.x, px.y), RGB(0, 120, 0)) << px.x << "," << px.y;
    // The first two points lie inside the frame, which must not be filled. The next two lie on the
    // excluded right and bottom edges.
    for (const Px& px : {Px{4, 5}, Px{3, 4}, Px{7, 5}, Px{4, 9}, Px{1, 3}})
        EXPECT_EQ(RgbAt(v, px.x, px.y), kWhite) << px.x << "," << px.y;
    for (int kind = 0; kind < int(GdiKind::Count); ++kind)
        EXPECT_EQ(plat::GetGdiCounters().live[kind], live.live[kind]) << "kind " << kind;
    DrawPortPopPen();
    DrawPortSetMode(2, &c.port);
}

TEST_F(DrawPortPrimitive, MoveToAndLineToLeaveOutTheLastPixel) {
    CanvasPort c(12, 12);
    DrawPortSetMode(1, &c.port);
    MfsRenderContext context = contextFor(&c.port, textStyle(12, RGB(90, 0, 90)));
    DrawPortPushPen(&context);
    DrawPortMoveTo(&c.port, 1, 4);
    DrawPortLineTo(&c.port, 8, 4);
    // Goes on from the end of the line before. That line stopped at x 7 and left out 8, 4; this
    // one starts there and paints it, then leaves out its own end at 8, 10.
    DrawPortLineTo(&c.port, 8, 10);
    DrawPortPopPen();
    const plat::PixelView v = c.View();
    for (const Px& px : {Px{1, 4}, Px{7, 4}, Px{8, 4}, Px{8, 9}})
        EXPECT_EQ(RgbAt(v, px.x, px.y), RGB(90, 0, 90)) << px.x << "," << px.y;
    for (const Px& px : {Px{0, 4}, Px{9, 4}, Px{8, 10}, Px{4, 3}, Px{4, 5}})
        EXPECT_EQ(RgbAt(v, px.x, px.y), kWhite) << px.x << "," << px.y;
    DrawPortSetMode(2, &c.port);
}

TEST_F(DrawPortPrimitive, DrawPixelsWithoutAPictureDrawsNothing) {
    CanvasPort c(4, 4);
    MfsRenderContext context = contextFor(&c.port);
    // The port is still in mode 2, and an empty log shows that not even a mode switch is made for
    // a missing picture.
    plat::CallLog log;
    DrawPortDrawPixels(&context, nullptr, nullptr);
    EXPECT_TRUE(log.Records().empty());
}

// ---- XOR caret lines
// -----------------------------------------------------------------------------

TEST_F(DrawPortXor, ALineDrawnTwiceLeavesEveryByte) {
    plattest::MemoryCanvas canvas(40, 30);
    // Random content makes the test stricter than a plain canvas: the second pass must bring back
    // each different pixel value, not just one colour.
    FillRandom(canvas.View(), 7);
    const std::vector<COLORREF> original = plattest::RgbPixels(canvas.View());
    // With a null editor there is no caret to erase, so this only sets the target.
    DrawPortSwitchCurrent(nullptr, canvas.dc);
    // A pen unlike the one the caret needs, to show that DrawPortXorLine leaves the caller's pen
    // selected when it returns.
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HGDIOBJ previousPen = SelectObject(canvas.dc, pen);
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        bool drawsSomething;
    } cases[] = {{"horizontal", 2, 5, 30, 5, true},
                 {"vertical", 7, 1, 7, 25, true},
                 {"diagonal", 1, 2, 33, 28, true},
                 {"single point", 9, 9, 9, 9, false},
                 {"negative", -5, -3, 10, 12, true}};
    for (const Case& k : cases) {
        const uint32_t from = DrawPortPackPoint(k.x0, k.y0), to = DrawPortPackPoint(k.x1, k.y1);
        DrawPortXorLine(nullptr, from, to, 0);
        EXPECT_EQ(plattest::RgbPixels(canvas.View()) != original, k.drawsSomething) << k.name;
        DrawPortXorLine(nullptr, from, to, 0);
        EXPECT_EQ(plattest::RgbPixels(canvas.View()), original) << k.name;
    }
    // The context's raster operation and pen are as they were.
    EXPECT_EQ(SetROP2(canvas.dc, R2_COPYPEN), R2_COPYPEN);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    // The pen has to be deselected before it can be deleted.
    SelectObject(canvas.dc, previousPen);
    DeleteObject(pen);
    DrawPortClearXorTarget();
}

TEST_F(DrawPortXor, OnPortOnlyWhenTheWindowContextIsTheTarget) {
    CanvasPort c(12, 12);
    c.port.windowDC = c.canvas.dc;  // as a view port's window context
    MfsRenderContext context = contextFor(&c.port);
    const uint32_t from = DrawPortPackPoint(1, 6), to = DrawPortPackPoint(10, 6);

    // The target is now a different context from the port's window context, so a call for the port
    // must leave the port's pixels alone.
    plattest::MemoryCanvas other(4, 4);
    DrawPortSwitchCurrent(nullptr, other.dc);
    DrawPortXorLine(&context, from, to, 1);
    EXPECT_TRUE(plattest::PixelsNot(c.View(), kWhite).empty());

    DrawPortSwitchCurrent(nullptr, c.canvas.dc);
    DrawPortXorLine(&context, from, to, 1);
    // Inverting white gives black, as 255 xor 255 is 0.
    EXPECT_EQ(RgbAt(c.View(), 5, 6), RGB(0, 0, 0));
    // The port started in mode 2, without a context, and must be back there after the line.
    EXPECT_EQ(c.port.mode, 2);
    EXPECT_EQ(c.port.dc, nullptr);
    DrawPortXorLine(&context, from, to, 1);
    EXPECT_TRUE(plattest::PixelsNot(c.View(), kWhite).empty());
    DrawPortClearXorTarget();
}

TEST_F(DrawPortXor, AClearedTargetDrawsNothing) {
    plattest::MemoryCanvas canvas(12, 12);
    DrawPortSwitchCurrent(nullptr, canvas.dc);
    DrawPortClearXorTarget();
    EXPECT_EQ(DrawPortXorTarget(), nullptr);
    plat::CallLog log;
    DrawPortXorLine(nullptr, DrawPortPackPoint(0, 0), DrawPortPackPoint(10, 10), 0);
    EXPECT_TRUE(log.Records().empty());
    EXPECT_TRUE(plattest::PixelsNot(canvas.View(), kWhite).empty());
}

TEST_F(DrawPortXor, ForActiveViewTargetsTheViewsWindowContext) {
    ViewPort v(8, 8);
    ShellViewGuard shell(&v.port);
    for (int flag : {0, 1}) {
        ServiceLog().Clear();
        // Cleared in each round, so the target found below was set by this call and not by the
        // last one.
        DrawPortClearXorTarget();
        DrawPort* out = nullptr;
        DrawPortForActiveView(&out, flag);
        EXPECT_EQ(out, &v.port);
        EXPECT_EQ(DrawPortXorTarget(), v.port.windowDC);
        // The flag alone decides about the notation bar: no call for 0, one for 1.
        EXPECT_EQ(ServiceLog().Calls("UiShowNotationBarForEdit").size(), size_t(flag));
    }
    shell.SetView(nullptr);
    ServiceLog().Clear();
    // Preset to a real port, so that the null found below must have been written by the call.
    DrawPort* out = &v.port;
    DrawPortForActiveView(&out, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DrawPortXorTarget(), v.port.windowDC);  // unchanged
    EXPECT_TRUE(ServiceLog().Calls("UiShowNotationBarForEdit").empty());
    DrawPortClearXorTarget();
}

// The caret fields of the editors of the switch test.
MfsEditorCaret editorCaret{};
// Both fakes ignore the editor they are given and work on the one shared editorCaret, so a test
// can set the caret up and read back what was stored.
void caretGet(MfsEditor*, MfsEditorCaret* caret) {
    *caret = editorCaret;
}
void caretSet(MfsEditor*, const MfsEditorCaret* caret) {
    editorCaret = *caret;
}

TEST_F(DrawPortXor, SwitchCurrentErasesAShownCaretFirst) {
    TextServicesGuard text(RecordingTextServices());
    text.record().MfsEditorCaretGet = caretGet;
    text.record().MfsEditorCaretSet = caretSet;
    // Only the address is used, as a non-null editor. The caret fakes never read through it.
    alignas(8) char storage[8];
    auto* editor = reinterpret_cast<MfsEditor*>(storage);
    plattest::MemoryCanvas shown(12, 12);
    plattest::MemoryCanvas next(12, 12);
    const uint32_t top = DrawPortPackPoint(4, 1), bottom = DrawPortPackPoint(4, 10);

    struct Case {
        const char* name;
        int selEnd;  // selStart is 3
        bool erased;
    } cases[] = {{"bare caret", 3, true}, {"selection", 5, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DrawPortSwitchCurrent(nullptr, shown.dc);
        DrawPortXorLine(nullptr, top, bottom, 0);  // the caret as the editor drew it
        // A selection from 3 to 3 is empty, a bare caret; from 3 to 5 it is not. The 1 marks the
        // caret as shown, and the last value is its blink deadline.
        editorCaret = MfsEditorCaret{3, k.selEnd, 1, top, bottom, 12345};
        // Erasing means drawing the XOR line a second time, which works only on the context that
        // holds the first one. It must therefore happen before the target changes; afterwards it
        // would leave a stray line on the new canvas.
        DrawPortSwitchCurrent(editor, next.dc);
        EXPECT_EQ(DrawPortXorTarget(), next.dc);
        EXPECT_EQ(plattest::PixelsNot(shown.View(), kWhite).empty(), k.erased);
        EXPECT_EQ(editorCaret.caretShown, k.erased ? 0 : 1);
        // The deadline is cleared along with the caret, while a selection leaves both fields as
        // they were.
        EXPECT_EQ(editorCaret.blinkDeadline, k.erased ? 0 : 12345);
        EXPECT_TRUE(plattest::PixelsNot(next.View(), kWhite).empty());
        // The line is still on the old canvas in this case. It is drawn once more to leave the
        // canvas white for the check after the loop.
        if (!k.erased) {
            DrawPortSwitchCurrent(nullptr, shown.dc);
            DrawPortXorLine(nullptr, top, bottom, 0);
        }
    }
    // A hidden caret is not drawn again.
    editorCaret = MfsEditorCaret{3, 3, 0, top, bottom, 99};
    DrawPortSwitchCurrent(editor, shown.dc);
    EXPECT_TRUE(plattest::PixelsNot(shown.View(), kWhite).empty());
    // For a bare caret the deadline is cleared even when the caret was hidden and nothing had to
    // be erased.
    EXPECT_EQ(editorCaret.blinkDeadline, 0);
    DrawPortClearXorTarget();
}

TEST_F(DrawPortXor, RefreshEditTargetRestartsCaptionEditingOnTheFrontSketch) {
    TextServicesGuard text(RecordingTextServices());
    text.record().MfsEditorCaretGet = caretGet;
    text.record().MfsEditorCaretSet = caretSet;
    ViewPort v(8, 8);
    ShellViewGuard shell(&v.port);
    alignas(8) char storage[8];
    auto* editor = reinterpret_cast<MfsEditor*>(storage);

    SketchRecord* front = SketchCreate(nullptr);
    ASSERT_NE(front, nullptr);
    SketchSetCurrent(front, nullptr);
    SketchActivateFront();
    // The front sketch stays in front while the current one becomes null, so the refresh has to
    // find the front sketch by itself and then put the null back.
    SketchSetCurrent(nullptr, nullptr);
    GObj caption{};
    caption.objClass = 0;  // a text object: text group 1
    GObj point{};
    point.objClass = 1;
    front->textEditor = editor;

    plattest::MemoryCanvas shown(12, 12);
    const uint32_t top = DrawPortPackPoint(2, 1), bottom = DrawPortPackPoint(2, 9);
    struct Case {
        const char* name;
        GObj* selected;
        bool restarts;
    } cases[] = {
        {"caption", &caption, true}, {"point", &point, false}, {"nothing", nullptr, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServiceLog().Clear();
        front->selection = k.selected;
        DrawPortSwitchCurrent(nullptr, shown.dc);
        DrawPortXorLine(nullptr, top, bottom, 0);
        // A shown bare caret at 0, matching the line just drawn, so the switch of target has
        // something to erase.
        editorCaret = MfsEditorCaret{0, 0, 1, top, bottom, 7};
        DrawPortRefreshEditTarget();
        EXPECT_EQ(CurrentSketch, nullptr);  // the previous current sketch again
        const auto calls = ServiceLog().Calls("TxtBeginEdit");
        ASSERT_EQ(calls.size(), k.restarts ? 1u : 0u);
        // Only a selected caption moves the target, to the view's window context. For a point or
        // an empty selection neither the target nor the caret line changes.
        EXPECT_EQ(DrawPortXorTarget(), k.restarts ? v.port.windowDC : shown.dc);
        EXPECT_EQ(plattest::PixelsNot(shown.View(), kWhite).empty(), k.restarts);
        if (k.restarts) {
            EXPECT_EQ(calls[0].args, (std::vector<FakeArg>{ToFakeArg(&caption), int64_t{0},
                                                           int64_t{0}, int64_t{0}}));
            EXPECT_EQ(editorCaret.caretShown, 0);
        } else {
            // Erases the line that this case left in place, so that the next case starts on a
            // white canvas.
            DrawPortXorLine(nullptr, top, bottom, 0);
        }
    }
    // Both pointers lead to locals of this test, so they are taken out before the sketch is
    // destroyed.
    front->selection = nullptr;
    front->textEditor = nullptr;
    SketchDestroy(front);
    EXPECT_EQ(FrontSketch, nullptr);
    DrawPortClearXorTarget();
}

TEST_F(DrawPortXor, CursorPointSignExtends) {
    ShellViewGuard shell(nullptr);
    struct Case {
        // Negative pairs, a mixed pair and the two ends of the 16-bit range.
        int x, y;
    } cases[] = {{-3, -7}, {12, -1}, {-32768, 32767}, {0, 0}};
    for (const Case& k : cases) {
        shell.SetCursor(DrawPortPackPoint(k.x, k.y));
        // Preset to 1, 1, so that the case 0, 0 also proves that the point was written.
        Point16 p{1, 1};
        DrawPortCursorPoint(&p);
        EXPECT_EQ(p.x, k.x);
        EXPECT_EQ(p.y, k.y);
    }
    // x is in the low half and y in the high half: 0xFFFD is 65533, less 65536 gives -3, and
    // 0xFFF9 gives -7. Without sign extension they would come out as 65533 and 65529.
    EXPECT_EQ(DrawPortPointX(0xFFF9FFFDu), -3);
    EXPECT_EQ(DrawPortPointY(0xFFF9FFFDu), -7);
}

}  // namespace
