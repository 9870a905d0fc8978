// The drawing port: the mode protocol and guards, graphics holders, borrowing a port, colours,
// GDI+ start-up, the back buffer and the client rectangle.
#include "draw/drawport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "draw/portgdi.h"
#include "kernel/heap.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "plat/call_log.h"
#include "plat/gdiplus.h"
#include "plat/system.h"
#include "tests/draw/draw_fixture.h"

namespace {

using plat::GdiKind;
using plattest::RgbAt;

constexpr COLORREF kWhite = RGB(255, 255, 255);

// The four fixtures add nothing to DrawFixture; they just sort the tests into suites for modes,
// colours, borrowing a port, and start-up with the back buffer and client rectangle.
class DrawPortMode : public DrawFixture {};
class DrawPortColor : public DrawFixture {};
// Inside these tests DrawPortAcquire names the suite: the function is called as ::DrawPortAcquire.
class DrawPortAcquire : public DrawFixture {};
// Likewise ::GfxStartup.
class GfxStartup : public DrawFixture {};

// Fills (x, y, w, h) through the port's graphics; the status of the call.
GpStatus gdipFill(DrawPort* port, ARGB color, REAL x, REAL y, REAL w, REAL h) {
    GpSolidFill* brush = nullptr;
    EXPECT_EQ(GdipCreateSolidFill(color, &brush), Ok);
    // The port must have a graphics holder: neither pointer is checked here, so tests assert it
    // first where an acquire supplies the port.
    GfxGraphics* g = port->graphics->graphics;
    // GfxKeepStatus hands the status on and notes a failure in the holder's lastStatus, so a test
    // can check the call itself and the holder's record separately.
    const GpStatus s = GfxKeepStatus(g, GdipFillRectangle(g->native, brush, x, y, w, h));
    GdipDeleteBrush(brush);
    return s;
}

// ---- modes
// ---------------------------------------------------------------------------------------

TEST_F(DrawPortMode, SetModeFromEachModeToEach) {
    // Runs all nine pairs, each on a new canvas, so that no state carries over from one pair to
    // the next. DrawPortSetMode returns the mode it left.
    for (int from = 0; from <= 2; ++from) {
        for (int to = 0; to <= 2; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            CanvasPort c(8, 8);
            DrawPortSetMode(from, &c.port);
            ASSERT_EQ(c.port.mode, from);
            EXPECT_EQ(DrawPortSetMode(to, &c.port), from);
            EXPECT_EQ(c.port.mode, to);
            // A device context is held in mode 1 alone. The port's dc and the holder's takenDC
            // must agree in every mode, so leaving mode 1 has to clear both.
            HDC expected = to == 1 ? c.canvas.dc : nullptr;
            EXPECT_EQ(c.port.dc, expected);
            EXPECT_EQ(c.port.graphics->takenDC, expected);

            // Again to the same mode: nothing happens, not even a GDI+ call.
            plat::CallLog log;
            EXPECT_EQ(DrawPortSetMode(to, &c.port), to);
            EXPECT_TRUE(log.Records().empty());
            EXPECT_EQ(c.port.dc, expected);
            // lastStatus is not cleared by a later success, so this one check covers both switches
            // above.
            EXPECT_EQ(c.port.graphics->graphics->lastStatus, Ok);
        }
    }
}

TEST_F(DrawPortMode, SetModeWithoutGraphicsChangesNothing) {
    // This port has a window context but no GDI+ holder. The request for mode 1 is refused by
    // returning the unchanged mode 0, and dc goes on naming the window context.
    ViewPort v(4, 4);
    EXPECT_EQ(DrawPortSetMode(1, &v.port), 0);
    EXPECT_EQ(v.port.mode, 0);
    EXPECT_EQ(v.port.dc, v.port.windowDC);
}

TEST_F(DrawPortMode, TakeDCAndRestoreModeGoBackToTheModeFound) {
    // Found in mode 1, the take has nothing to switch; found in mode 2, it has to take the context
    // and later give it back. The guard must work the same way for both.
    for (int found : {1, 2}) {
        CanvasPort c(8, 8);
        DrawPortSetMode(found, &c.port);
        DrawPortModeGuard guard;
        DrawPortTakeDC(&c.port, &guard);
        EXPECT_EQ(guard.port, &c.port);
        EXPECT_EQ(guard.previous, found);
        EXPECT_EQ(c.port.mode, 1);
        EXPECT_EQ(c.port.dc, c.canvas.dc);
        // The restore swaps: the port gets guard.previous and the guard gets the mode just left.
        // Found in mode 2, the port goes 2, 1, 2 while previous goes from 2 to 1.
        DrawPortRestoreMode(&guard);
        EXPECT_EQ(c.port.mode, found);
        EXPECT_EQ(guard.previous, 1);  // the mode it left
        EXPECT_EQ(c.port.dc, found == 1 ? c.canvas.dc : nullptr);

        // A guard can be used again, because the take writes both of its fields anew.
        // GfxModeGuardEnd must bring the port back just as DrawPortRestoreMode does.
        DrawPortTakeDC(&c.port, &guard);
        GfxModeGuardEnd(&guard);
        EXPECT_EQ(c.port.mode, found);
    }
}

TEST_F(DrawPortMode, HeapGuardsAreEndedAndFreed) {
    // A null guard is accepted and nothing is done.
    DrawPortGuardFree(nullptr);

    CanvasPort c(8, 8);
    // DrawPortGuardReplace and DrawPortGuardFree free the guard as well as ending it, so it has to
    // come from the kernel heap and not from the stack.
    auto* first = static_cast<DrawPortModeGuard*>(KernelAlloc(sizeof(DrawPortModeGuard), 0));
    // The canvas port is in mode 2 here, so first remembers 2 and the port goes to mode 1.
    DrawPortTakeDC(&c.port, first);
    DrawPortModeGuard* slot = first;
    // Without the check for the same pointer, this would end and free the very guard that stays in
    // the slot.
    DrawPortGuardReplace(&slot, first);  // already in the slot: not ended
    EXPECT_EQ(slot, first);
    EXPECT_EQ(c.port.mode, 1);

    auto* second = static_cast<DrawPortModeGuard*>(KernelAlloc(sizeof(DrawPortModeGuard), 0));
    *second = DrawPortModeGuard{&c.port, 1};
    // Ending first returns the port to mode 2 and gives the context back. second was filled by
    // hand with mode 1, so freeing it below sends the port to mode 1, which shows that the free
    // really ends the guard.
    DrawPortGuardReplace(&slot, second);  // ends and frees the first
    EXPECT_EQ(slot, second);
    EXPECT_EQ(c.port.mode, 2);
    EXPECT_EQ(c.port.dc, nullptr);
    DrawPortGuardFree(slot);
    EXPECT_EQ(c.port.mode, 1);
    // The last guard left the context taken; it is given back here before the canvas and its
    // graphics go.
    DrawPortSetMode(2, &c.port);
}

TEST_F(DrawPortMode, AttachAndSetGraphicsFrom) {
    plattest::MemoryCanvas canvas(8, 8);
    DrawPort port{};
    // A value other than 0, so that the reset of layerIndex by the attach can be seen.
    port.layerIndex = 2;
    GpGraphics* native = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &native), Ok);
    // The port's new holder takes over native, so the test does not delete it. It was handed over
    // as a bare graphics, which is why sourceDC is null.
    DrawPortAttachGraphics(&port, native);
    ASSERT_NE(port.graphics, nullptr);
    EXPECT_EQ(port.graphics->graphics->native, native);
    EXPECT_EQ(port.graphics->sourceDC, nullptr);
    EXPECT_EQ(port.mode, 2);
    EXPECT_EQ(port.dc, nullptr);
    EXPECT_EQ(port.layerIndex, 0);
    // DrawPortSetGraphicsFrom replaces the pointer without freeing the old holder, so the test
    // must keep it to put it back later.
    PortGraphics* attached = port.graphics;

    // A holder with a taken context makes the port mode 1 on that context.
    PortGraphics* other = PortGraphicsCreate(canvas.dc);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sourceDC, canvas.dc);
    // The context is taken directly through GDI+, behind the port's back, and stored in the
    // holder. The port must then work out its mode from the holder: takenDC set means mode 1, null
    // means mode 2.
    ASSERT_EQ(GdipGetDC(other->graphics->native, &other->takenDC), Ok);
    DrawPortSetGraphicsFrom(&port, other);
    EXPECT_EQ(port.graphics, other);
    EXPECT_EQ(port.mode, 1);
    EXPECT_EQ(port.dc, canvas.dc);
    DrawPortSetGraphicsFrom(&port, attached);
    EXPECT_EQ(port.mode, 2);

    // Freeing with a context taken gives it back before the graphics goes (fixture: no graphics
    // deleted with a DC taken).
    PortGraphicsFree(other);
    DrawPortSetMode(1, &port);
    DrawPortFreeGraphics(&port);
    EXPECT_EQ(port.graphics, nullptr);
    EXPECT_EQ(port.dc, nullptr);
    EXPECT_EQ(port.mode, 0);
}

TEST_F(DrawPortMode, EmptyWrappedAndNullHolders) {
    PortGraphics* empty = PortGraphicsEmpty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->sourceDC, nullptr);
    EXPECT_EQ(empty->graphics, nullptr);
    EXPECT_EQ(empty->takenDC, nullptr);
    PortGraphicsFree(empty);
    PortGraphicsFree(nullptr);
    GfxGraphicsDelete(nullptr);
    // Without a context or a graphics to hold, the result is null and not an empty holder, so
    // callers must check it.
    EXPECT_EQ(PortGraphicsCreate(nullptr), nullptr);
    EXPECT_EQ(PortGraphicsWrap(nullptr), nullptr);

    // A bare GDI+ holder with its graphics.
    plattest::MemoryCanvas canvas(4, 4);
    PortGraphics* holder = PortGraphicsCreate(canvas.dc);
    ASSERT_NE(holder, nullptr);
    GfxGraphics* bare = holder->graphics;
    // Detached first, since freeing the holder would otherwise delete the graphics too and the
    // delete below would be the second one.
    holder->graphics = nullptr;
    PortGraphicsFree(holder);
    GfxGraphicsDelete(bare);
}

TEST_F(DrawPortMode, InLayerWhenCurrentAndMainGraphicsDiffer) {
    // The test for being in a layer compares pointers, so two empty holders with different
    // addresses are enough.
    PortGraphics* main = PortGraphicsEmpty();
    PortGraphics* layer = PortGraphicsEmpty();
    // Both pointers must be set and must differ. One null pointer gives false even though the two
    // are unequal.
    struct Case {
        PortGraphics* current;
        PortGraphics* mainGraphics;
        bool inLayer;
    } cases[] = {{nullptr, nullptr, false},
                 {main, nullptr, false},
                 {nullptr, main, false},
                 {main, main, false},
                 {layer, main, true}};
    for (const Case& c : cases) {
        DrawPort port{};
        port.graphics = c.current;
        port.mainGraphics = c.mainGraphics;
        EXPECT_EQ(DrawPortInLayer(&port), c.inLayer);
    }
    // The ports in the loop merely borrowed the holders, so they are freed here, once each.
    PortGraphicsFree(main);
    PortGraphicsFree(layer);
}

TEST_F(DrawPortMode, AFailedCallKeepsItsStatusAndDrawingGoesOn) {
    CanvasPort c(8, 8);
    GfxGraphics* g = c.port.graphics->graphics;
    EXPECT_EQ(g->lastStatus, Ok);
    // A call that is refused here and leaves the graphics able to draw, which is what the rest of
    // the test needs.
    EXPECT_EQ(GfxKeepStatus(g, GdipSetPageUnit(g->native, UnitDisplay)), NotImplemented);
    EXPECT_EQ(g->lastStatus, NotImplemented);
    // gdipFill passes its Ok through GfxKeepStatus as well, so this is the later success that must
    // not overwrite the failure.
    EXPECT_EQ(gdipFill(&c.port, 0xFF0000FF, 2, 2, 3, 3), Ok);
    EXPECT_EQ(g->lastStatus, NotImplemented);  // a later success does not clear it
    EXPECT_EQ(RgbAt(c.View(), 3, 3), RGB(0, 0, 255));
}

TEST_F(DrawPortMode, ATakeThatFailsLeavesNoContext) {
    // GDI on a straight-alpha layer is refused by the layer: the take fails and is recorded.
    GpBitmap* layer = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(8, 8, 0, PixelFormat32bppARGB, nullptr, &layer), Ok);
    GpGraphics* native = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(layer, &native), Ok);
    DrawPort port{};
    DrawPortAttachGraphics(&port, native);
    // The return value is the mode left, not a sign of success: it is 2 although the take failed.
    // The port does go to mode 1, as the next switch returns 1. Code that wants to draw with GDI
    // must therefore look at dc, not at the mode.
    EXPECT_EQ(DrawPortSetMode(1, &port), 2);
    EXPECT_EQ(port.dc, nullptr);
    EXPECT_EQ(port.graphics->takenDC, nullptr);
    EXPECT_EQ(port.graphics->graphics->lastStatus, NotImplemented);
    EXPECT_EQ(DrawPortSetMode(2, &port), 1);
    // The graphics draws on the bitmap, so it goes before the bitmap is disposed of.
    DrawPortFreeGraphics(&port);
    GdipDisposeImage(layer);
}

// ---- colours
// ---------------------------------------------------------------------------------------

TEST_F(DrawPortColor, SelectionTintDarkensTheWindowColour) {
    // Each channel loses 25 and does not fall below 1: 200 gives 175, 255 gives 230, while 20, 25
    // and 26 all give 1.
    struct Case {
        COLORREF window, tint;
    } cases[] = {
        {RGB(20, 200, 26), RGB(1, 175, 1)},
        {RGB(25, 26, 255), RGB(1, 1, 230)},  // exactly 25 gives 1, 26 gives 1
        {RGB(0, 0, 0), RGB(1, 1, 1)},
        {kWhite, RGB(230, 230, 230)},
    };
    for (const Case& c : cases) {
        // DrawPortSelectionTint takes no argument and reads the system window colour, which is
        // replaced for this turn of the loop.
        plattest::ScopedSysColor window(COLOR_WINDOW, c.window);
        EXPECT_EQ(DrawPortSelectionTint(), c.tint) << std::hex << c.window;
    }
}

TEST_F(DrawPortColor, SketchColorsFollowTheBackgroundsBrightness) {
    // A channel sum of up to 287 counts as dark and gives white contrast with selection (5, 250,
    // 250); from 288 on it is black with (250, 5, 5). The hex values are COLORREFs, red in the
    // lowest byte, so 0xFAFA05 is (5, 250, 250). The blend is the mean of both colours per
    // channel, cut down: 97 and 0 give 48, 255 and 120 give 187.
    struct Case {
        COLORREF background, highlight;
        COLORREF contrast, selection, blended;
    } cases[] = {
        {RGB(100, 90, 97), RGB(0, 0, 0), kWhite, 0xFAFA05, RGB(50, 45, 48)},        // sum 287: dark
        {RGB(100, 90, 98), RGB(0, 0, 0), RGB(0, 0, 0), 0x0505FA, RGB(50, 45, 49)},  // sum 288
        {kWhite, RGB(0, 120, 215), RGB(0, 0, 0), RGB(250, 5, 5), RGB(127, 187, 235)},
        {RGB(0, 0, 0), RGB(255, 255, 255), kWhite, RGB(5, 250, 250), RGB(127, 127, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.background);
        SketchRecord sketch{};
        // Entry 7 of the sketch's colours is the background and entry 6 the highlight.
        sketch.settings.colours[7] = c.background;
        sketch.settings.colours[6] = c.highlight;
        DrawPort port{};
        DrawPortSetSketchColors(&sketch, &port);
        EXPECT_EQ(port.background, c.background);
        EXPECT_EQ(port.contrast, c.contrast);
        EXPECT_EQ(port.selection, c.selection);
        EXPECT_EQ(port.highlight, c.highlight);
        EXPECT_EQ(port.blendedHighlight, c.blended);
        // The function on its own reads the same two entries and must agree with the value stored
        // in the port.
        EXPECT_EQ(DrawPortBlendHighlight(&sketch), c.blended);
    }
}

TEST_F(DrawPortColor, BlendHighlightMeansAllFourBytes) {
    SketchRecord sketch{};
    // The top bytes 0xFF and 0x01 add up to 0x100, whose half is 0x80. Adding the two colours as
    // whole 32-bit numbers would lose that carry, so the mean has to be taken without overflow.
    sketch.settings.colours[6] = 0xFF000000 | RGB(0, 120, 215);
    sketch.settings.colours[7] = 0x01000000 | kWhite;
    EXPECT_EQ(DrawPortBlendHighlight(&sketch), 0x80000000 | RGB(127, 187, 235));
}

// A style stores each channel plus one, so that 0 can mean unset: 1 is channel value 0 and 256 is
// 255. The fields are therefore wider than a byte.
MfsStyle colourStyle(int r, int g, int b) {
    MfsStyle s{};
    s.red = int16_t(r);
    s.green = int16_t(g);
    s.blue = int16_t(b);
    return s;
}

TEST_F(DrawPortColor, MapColorFadesTowardsTheBackground) {
    struct Case {
        MfsStyle style;
        COLORREF background;
        float fraction;
        COLORREF mapped;
    } cases[] = {
        {colourStyle(0, 50, 50), kWhite, 1.0f, 0x010000},   // R unset
        {colourStyle(-3, 50, 50), kWhite, 1.0f, 0x010000},  // R below 0: unset too
        {colourStyle(1, 1, 1), kWhite, 0.5f, RGB(127, 127, 127)},
        {colourStyle(11, 21, 31), RGB(40, 50, 60), 0.0f, RGB(40, 50, 60)},
        {colourStyle(11, 21, 31), RGB(40, 50, 60), 1.0f, RGB(10, 20, 30)},
        {colourStyle(11, 21, 31), RGB(40, 50, 60), 2.5f, RGB(10, 20, 30)},
        {colourStyle(201, 1, 101), RGB(0, 100, 0), 0.25f, RGB(50, 75, 25)},
        {colourStyle(256, 256, 256), RGB(0, 0, 0), 0.3f, RGB(76, 76, 76)},
        {colourStyle(0, 0, 0), RGB(200, 200, 200), 0.5f, RGB(100, 100, 100)},  // 0x010000 faded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrawPortMapColor(&c.style, c.background, c.fraction), c.mapped)
            << "fraction " << c.fraction << " R " << c.style.red;
    }
}

// DrawPortStyleColor takes the background from the context's port and the fraction from its
// opacity. Half opacity over white turns black into 127, full opacity leaves it black.
TEST_F(DrawPortColor, StyleColorUsesThePortBackgroundAndTheContextOpacity) {
    DrawPort port{};
    port.background = kWhite;
    MfsRenderContext context{};
    context.port = &port;
    context.style = colourStyle(1, 1, 1);
    context.opacity = 0.5f;
    EXPECT_EQ(DrawPortStyleColor(&context), RGB(127, 127, 127));
    context.opacity = 1.0f;
    EXPECT_EQ(DrawPortStyleColor(&context), RGB(0, 0, 0));
}

// ---- borrowing a port
// --------------------------------------------------------------------------------

TEST_F(DrawPortAcquire, AGivenPortIsHandedBackUntouched) {
    // With no view, the null acquire further down has to borrow the fallback port.
    ShellViewGuard shell(nullptr);
    CanvasPort c(8, 8);
    unsigned char before[sizeof(DrawPort)];
    // A copy of the raw bytes catches a change in any field, including fields added to DrawPort
    // later.
    std::memcpy(before, &c.port, sizeof before);
    EXPECT_EQ(::DrawPortAcquire(&c.port), &c.port);
    DrawPortRelease(&c.port);
    EXPECT_EQ(std::memcmp(before, &c.port, sizeof before), 0);

    // Also inside an open acquire that borrowed the fallback port.
    DrawPort* outer = ::DrawPortAcquire(nullptr);
    unsigned char outerBefore[sizeof(DrawPort)];
    std::memcpy(outerBefore, outer, sizeof outerBefore);
    EXPECT_EQ(::DrawPortAcquire(&c.port), &c.port);
    // Must close the inner acquire alone: the fallback port stays borrowed and usable until the
    // null release.
    DrawPortRelease(&c.port);
    EXPECT_EQ(std::memcmp(before, &c.port, sizeof before), 0);
    EXPECT_EQ(std::memcmp(outerBefore, outer, sizeof outerBefore), 0);
    EXPECT_EQ(gdipFill(outer, 0xFF000000, 0, 0, 1, 1), Ok);
    DrawPortRelease(nullptr);
    EXPECT_EQ(DrawPortAcquireDepth(), 0);
}

TEST_F(DrawPortAcquire, AViewPortWithoutGraphicsGetsAHolderOnItsWindowContext) {
    // No graphics holder on the view's port means that no paint is going on, so the acquire may
    // use the port itself.
    ViewPort v(10, 8);
    ShellViewGuard shell(&v.port);
    DrawPort* port = ::DrawPortAcquire(nullptr);
    ASSERT_EQ(port, &v.port);
    EXPECT_EQ(v.port.mode, 2);
    EXPECT_EQ(v.port.dc, nullptr);
    ASSERT_NE(v.port.graphics, nullptr);
    EXPECT_EQ(v.port.graphics->sourceDC, v.port.windowDC);
    EXPECT_EQ(gdipFill(port, 0xFFFF0000, 2, 2, 2, 2), Ok);
    EXPECT_EQ(RgbAt(v.View(), 3, 3), RGB(255, 0, 0));
    DrawPortRelease(nullptr);
    // The release frees the holder that the acquire made and returns the port to mode 0. dc ends
    // up null and is not set back to the window context.
    EXPECT_EQ(v.port.mode, 0);
    EXPECT_EQ(v.port.graphics, nullptr);
    EXPECT_EQ(v.port.dc, nullptr);
}

TEST_F(DrawPortAcquire, DuringAPaintTheFallbackPortDrawsOnTheDesktop) {
    ViewPort v(10, 8);
    // A holder already on the view's port is what marks a paint in progress. The acquire must
    // leave it alone and hand out the fallback port.
    DrawPortSetGraphicsFrom(&v.port, PortGraphicsCreate(v.port.windowDC));  // the paint pass's
    PortGraphics* paint = v.port.graphics;
    ShellViewGuard shell(&v.port);
    // Counted after the paint holder exists, so the difference below is the desktop context alone.
    const auto dcs = LiveGdi(GdiKind::Dc);
    DrawPort* port = ::DrawPortAcquire(nullptr);
    ASSERT_NE(port, &v.port);
    EXPECT_EQ(v.port.graphics, paint);
    EXPECT_EQ(port->mode, 2);
    ASSERT_NE(port->graphics, nullptr);
    HDC desktop = port->graphics->sourceDC;
    EXPECT_EQ(GetObjectType(desktop), OBJ_DC);
    EXPECT_EQ(GetDeviceCaps(desktop, LOGPIXELSY), 96);
    EXPECT_EQ(LiveGdi(GdiKind::Dc), dcs + 1);
    EXPECT_EQ(gdipFill(port, 0xFFFF0000, 0, 0, 10, 8), Ok);
    // The fill went to the desktop, so the view must still be white and must not have been asked
    // to repaint.
    EXPECT_TRUE(plattest::PixelsNot(v.View(), kWhite).empty());
    EXPECT_TRUE(v.host.invalidated.empty());
    DrawPortRelease(nullptr);
    // The fallback port itself outlives the release and can still be read; just its holder and the
    // desktop context are gone.
    EXPECT_EQ(port->mode, 0);
    EXPECT_EQ(port->graphics, nullptr);
    EXPECT_EQ(LiveGdi(GdiKind::Dc), dcs);
    // The test made the paint holder, so no release frees it.
    DrawPortFreeGraphics(&v.port);
}

TEST_F(DrawPortAcquire, AViewWithoutAWindowContextIsNotUsed) {
    // A zeroed port has no window context on which a holder could be made, so the acquire passes
    // it over for the fallback port.
    DrawPort unattached{};
    ShellViewGuard shell(&unattached);
    DrawPort* port = ::DrawPortAcquire(nullptr);
    EXPECT_NE(port, &unattached);
    EXPECT_EQ(unattached.graphics, nullptr);
    EXPECT_EQ(port->mode, 2);
    DrawPortRelease(nullptr);
    // The view is looked up once per acquire, and the release does not ask again.
    EXPECT_EQ(ServiceLog().Calls("UiCurrentViewDrawCtx").size(), 1u);
}

TEST_F(DrawPortAcquire, WithoutViewAndContextTheFallbackPortStaysInModeZero) {
    ShellViewGuard shell(nullptr);
    GfxShutdown();  // no GDI+: no holder can be had on any context
    const auto dcs = LiveGdi(GdiKind::Dc);
    DrawPort* port = ::DrawPortAcquire(nullptr);
    // Even when nothing can be drawn the result is not null, so a caller can go on to the drawing
    // functions without a check.
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->mode, 0);
    EXPECT_EQ(port->graphics, nullptr);
    EXPECT_EQ(port->dc, nullptr);
    EXPECT_EQ(LiveGdi(GdiKind::Dc), dcs);  // the desktop context was given back at once
    // Drawing does nothing.
    MfsRenderContext context{};
    context.port = port;
    context.opacity = 1.0f;
    const Rect16 r{0, 0, 4, 4};
    // These calls get a port with neither graphics nor dc and must return without touching either.
    // The mode switch is refused in the same way and returns 0.
    DrawPortFillRect(&context, &r);
    DrawPortMoveTo(port, 0, 0);
    DrawPortLineTo(port, 3, 3);
    EXPECT_EQ(DrawPortSetMode(1, port), 0);
    DrawPortRelease(nullptr);
    // Puts GDI+ back as the test found it.
    ASSERT_TRUE(::GfxStartup());
}

TEST_F(DrawPortAcquire, NestedAcquiresKeepTheOuterPortDrawing) {
    ViewPort v(10, 8);
    ShellViewGuard shell(&v.port);
    // With a view, the outer acquire takes the view's port; its new holder then looks like a
    // paint, so the inner one gets the fallback port. Without a view both get the fallback port,
    // and the inner acquire must set the outer's holder aside until its release.
    struct Case {
        bool withView;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withView ? "view" : "no view");
        shell.SetView(c.withView ? &v.port : nullptr);
        DrawPort* outer = ::DrawPortAcquire(nullptr);
        PortGraphics* outerHolder = outer->graphics;
        ASSERT_NE(outerHolder, nullptr);
        DrawPort* inner = ::DrawPortAcquire(nullptr);
        ASSERT_NE(inner->graphics, nullptr);
        // Without a view both get the fallback port, the inner one as the outer left it.
        EXPECT_EQ(inner == outer, !c.withView);
        DrawPortRelease(nullptr);
        // The inner release must bring back the very same holder, not a new one, as outside code
        // may still keep the pointer.
        EXPECT_EQ(outer->graphics, outerHolder);
        EXPECT_EQ(outer->mode, 2);
        EXPECT_EQ(gdipFill(outer, 0xFF00FF00, 0, 0, 4, 4), Ok);
        EXPECT_EQ(outerHolder->graphics->lastStatus, Ok);
        DrawPortRelease(nullptr);
        EXPECT_EQ(outer->graphics, nullptr);
        EXPECT_EQ(DrawPortAcquireDepth(), 0);
    }
    EXPECT_EQ(RgbAt(v.View(), 1, 1), RGB(0, 255, 0));  // drawn by the outer view port
}

using DrawPortAcquireDeathTest = DrawPortAcquire;

TEST_F(DrawPortAcquireDeathTest, AReleaseMustPassTheAcquiresArgument) {
    // This style runs the test binary again for the child process, which holds up better than a
    // bare fork when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CanvasPort c(4, 4);
    // The body runs in the child process, so the acquire left open there does not change the depth
    // in this one.
    EXPECT_DEATH(
        {
            ::DrawPortAcquire(&c.port);
            DrawPortRelease(nullptr);
        },
        "pairs with DrawPortAcquire");
    // At depth 0 there is nothing to release, which stops the program with a message of its own.
    EXPECT_DEATH(DrawPortRelease(nullptr), "without DrawPortAcquire");
}

// ---- start-up, back buffer, client rectangle
// ------------------------------------------------------------

TEST_F(GfxStartup, StartupThenShutdown) {
    plattest::MemoryCanvas canvas(4, 4);
    GpGraphics* g = nullptr;
    // Starts are not counted: after this second one a single GfxShutdown still ends GDI+, as the
    // refused call below shows.
    EXPECT_TRUE(::GfxStartup());  // already started: still started
    GfxShutdown();
    EXPECT_EQ(GdipCreateFromHDC(canvas.dc, &g), GdiplusNotInitialized);
    GfxShutdown();  // not started: nothing
    ASSERT_TRUE(::GfxStartup());
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &g), Ok);
    GdipDeleteGraphics(g);
}

TEST_F(GfxStartup, AFailedStartupLeavesGdiplusNotStarted) {
    plattest::MemoryCanvas canvas(4, 4);
    GpGraphics* g = nullptr;
    GfxShutdown();
    plat::GdipSetStartupFailure(GenericError);
    EXPECT_FALSE(::GfxStartup());
    // The forced failure stays in force until it is reset, and the starts below have to succeed.
    plat::GdipSetStartupFailure(Ok);
    EXPECT_EQ(GdipCreateFromHDC(canvas.dc, &g), GdiplusNotInitialized);

    // Its shut-down does nothing: GDI+ started by someone else stays up.
    ULONG_PTR token = 0;
    GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    // The failed start left nothing of its own to shut down, so GDI+ started with the other token
    // must go on working.
    GfxShutdown();
    ASSERT_EQ(GdipCreateFromHDC(canvas.dc, &g), Ok);
    GdipDeleteGraphics(g);
    // Ended with its own token before the regular start, so that the test leaves one start behind
    // and not two.
    GdiplusShutdown(token);
    ASSERT_TRUE(::GfxStartup());
}

TEST_F(GfxStartup, FreeBackBufferSelectsTheOldBitmapBackAndDeletesTheBuffer) {
    const auto bitmaps = LiveGdi(GdiKind::Bitmap);
    const auto dcs = LiveGdi(GdiKind::Dc);
    DrawPort port{};
    port.backDC = CreateCompatibleDC(nullptr);
    HBITMAP buffer = CreateCompatibleBitmap(port.backDC, 16, 8);
    // SelectObject returns the bitmap that was in the context before, so backBitmap holds the old
    // bitmap and not the buffer. GDI does not delete a bitmap while it is selected, so the free
    // has to select the old one back before it deletes the buffer.
    port.backBitmap =
        static_cast<HBITMAP>(static_cast<BitmapHandle*>(SelectObject(port.backDC, buffer)));
    EXPECT_EQ(LiveGdi(GdiKind::Bitmap), bitmaps + 1);
    EXPECT_TRUE(DrawPortFreeBackBuffer(&port));
    EXPECT_EQ(port.backDC, nullptr);
    EXPECT_EQ(port.backBitmap, nullptr);
    EXPECT_EQ(LiveGdi(GdiKind::Bitmap), bitmaps);
    EXPECT_EQ(LiveGdi(GdiKind::Dc), dcs);

    // False means that there was no old bitmap to select back, not that nothing was done: the
    // context is still deleted. A further call finds both fields null and is harmless.
    port.backDC = CreateCompatibleDC(nullptr);  // no bitmap was swapped in
    EXPECT_FALSE(DrawPortFreeBackBuffer(&port));
    EXPECT_EQ(port.backDC, nullptr);
    EXPECT_EQ(LiveGdi(GdiKind::Dc), dcs);
    EXPECT_FALSE(DrawPortFreeBackBuffer(&port));
}

TEST_F(GfxStartup, ClientRectLogicalOfTheWindow) {
    plattest::FakeWindowHost host(40, 30);
    DrawPort port{};
    port.window = host.Window();
    RECT r{};
    ASSERT_TRUE(DrawPortClientRectLogical(&port, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 30);
    // The size is read from the window at each call, not kept in the port, so the next call must
    // give 25 by 12.
    host.Resize(25, 12);
    ASSERT_TRUE(DrawPortClientRectLogical(&port, &r));
    EXPECT_EQ(r.right, 25);
    EXPECT_EQ(r.bottom, 12);

    // port.window still holds the old handle, so the failure has to come from asking the window
    // and not from a null check. The port without a window below covers the null case.
    host.Unregister();  // a window that is gone has no client rectangle
    EXPECT_FALSE(DrawPortClientRectLogical(&port, &r));
    DrawPort bare{};
    EXPECT_FALSE(DrawPortClientRectLogical(&bare, &r));
}

}  // namespace
