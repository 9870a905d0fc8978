// The current-port pen: the default width rule, the two copies and their save and restore, the
// primitives as GDI+ sees them (call log and probes), the mode protocol, and the port forgotten
// when it is freed.
#include "draw/curport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/plainport.h"
#include "draw/viewscale.h"
#include "plat/call_log.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/plat_probes.h"

namespace {

// Fixture that gives each test a 64x64 canvas port as the current port, drawing in opaque blue
// with width 1 and dash 2. The current-port state and PrintScale outlive a test, so both are saved
// first and put back last, which lets a test change them freely.
class CurPortPen : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // Taken before CurPortSet installs the canvas port, so saved_ holds the state from outside
        // the test.
        CurPortSave(&saved_);
        savedPrint_ = PrintScale;
        canvas_ = std::make_unique<CanvasPort>(64, 64);
        canvas_->port.clipRect = {0, 0, 64, 64};
        const CurPortState s = {&canvas_->port, RGB(0, 0, 255), 1.0f, 1.0f, 2};
        CurPortSet(&s);
    }
    void TearDown() override {
        // Must come before canvas_.reset(): until the restore, the current port still points into
        // the canvas.
        CurPortRestore(&saved_);
        PrintScale = savedPrint_;
        canvas_.reset();
        DrawFixture::TearDown();
    }
    // The names and arguments of the GDI+ drawing calls and pens in the log.
    static std::vector<plat::CallRecord> Drawing(const plat::CallLog& log) {
        std::vector<plat::CallRecord> out;
        // rfind(prefix, 0) == 0 matches at the start of the name alone, so GdipDrawEllipse passes
        // and GdipSetSmoothingMode does not. Log order is kept, and the dash check relies on it to
        // find the pen ahead of the drawing call.
        for (const plat::CallRecord& r : log.Records())
            if (r.name.rfind("GdipDraw", 0) == 0 || r.name.rfind("GdipFill", 0) == 0 ||
                r.name == "GfxPenMake")
                out.push_back(r);
        return out;
    }
    std::unique_ptr<CanvasPort> canvas_;
    CurPortSaved saved_{};
    PrintScaleRecord savedPrint_{};
};

// The expected widths fit half the factor rounded to nearest, when printing in mode 0: 6 gives 3,
// 3 gives 1.5 and so 2, 2.9 gives 1.45 and so 1. Not printing, or printing in mode 1, gives 1.
TEST_F(CurPortPen, DefaultPenFollowsThePrintModeOnly) {
    struct Case {
        int printing, mode;
        double factor;
        float width;
    } cases[] = {{0, 0, 1, 1}, {1, 0, 6, 3}, {1, 0, 3, 2}, {1, 0, 2.9, 1}, {1, 1, 6, 1}};
    for (const Case& c : cases) {
        PrintScale.printing = c.printing;
        PrintScale.printMode = c.mode;
        PrintScale.factor = c.factor;
        CurPortSetColor(RGB(1, 2, 3), 0.25f);
        // Width 7 and dash 0 match no expected value, so a default pen that changed nothing would
        // fail the checks.
        CurPortSetPen(7, 0);
        CurPortDefaultPen();
        const CurPortState* s = CurPortCurrent();
        EXPECT_EQ(s->width, c.width) << c.factor << " mode " << c.mode;
        EXPECT_EQ(s->dash, 2);
        // Colour and alpha are not part of the default pen: what was set just before must survive
        // it.
        EXPECT_EQ(s->colour, RGB(1, 2, 3));
        EXPECT_EQ(s->alpha, 0.25f);
    }
}

// CurPortSet writes the working and the installed copy, the setters change the working copy alone,
// and save and restore carry both.
TEST_F(CurPortPen, CopiesSettersAndNestedUsers) {
    DrawPort other{};
    // Nothing is drawn through this port; its address just has to differ from the canvas port's,
    // so a zeroed one will do.
    const CurPortState set = {&other, RGB(9, 9, 9), 0.5f, 2.0f, 1};
    CurPortSet(&set);
    CurPortSaved both;
    CurPortSave(&both);
    EXPECT_EQ(both.working.port, &other);
    EXPECT_EQ(both.installed.port, &other);
    CurPortSetColor(RGB(1, 1, 1), 1.5f);
    CurPortSetPen(4, 0);
    CurPortSaved after;
    CurPortSave(&after);
    EXPECT_EQ(after.working.alpha, 1.0f);  // clamped
    EXPECT_EQ(after.working.width, 4.0f);
    EXPECT_EQ(after.installed.colour, RGB(9, 9, 9));  // the setters leave the installed copy
    EXPECT_EQ(after.installed.width, 2.0f);
    // NaN compares false with every bound, so a clamp made of plain comparisons could let it
    // through. The rule is that it becomes 0.
    CurPortSetColor(RGB(1, 1, 1), NAN);
    EXPECT_EQ(CurPortCurrent()->alpha, 0.0f);

    // Two nested users, each saving and restoring, leave both copies as they found them.
    CurPortSaved outer, inner;
    // outer keeps working width 4, inner keeps width 9. CurPortSet then overwrites both copies, so
    // restoring inner brings back 9 and restoring outer brings back 4. Restores must run in the
    // reverse order of the saves.
    CurPortSave(&outer);
    CurPortSetPen(9, 2);
    CurPortSave(&inner);
    const CurPortState mine = {&canvas_->port, RGB(7, 7, 7), 0.3f, 5.0f, 0};
    CurPortSet(&mine);
    CurPortRestore(&inner);
    EXPECT_EQ(CurPortCurrent()->width, 9.0f);
    CurPortRestore(&outer);
    CurPortSaved end;
    CurPortSave(&end);
    EXPECT_EQ(end.working.width, 4.0f);
    EXPECT_EQ(end.working.alpha, 0.0f);
    EXPECT_EQ(end.installed.port, &other);
    EXPECT_EQ(end.installed.colour, RGB(9, 9, 9));
}

TEST_F(CurPortPen, PrimitivesAsGdiplusSeesThem) {
    using Args = std::vector<double>;
    // One row per primitive, with the single GDI+ call it must make and that call's logged
    // numbers. Fills are moved by half a pixel to -0.5 while frames stay on whole coordinates. The
    // long line is cut to the clip rectangle, so x runs from 0 to 64. The polyline takes no count
    // and passes on five points.
    struct Case {
        const char* name;
        void (*draw)();
        std::string call;
        Args args;
    } cases[] = {
        {"fill oval",
         [] { CurPortFillOval(0, 0, 10, 10); },
         "GdipFillEllipse",
         {-0.5, -0.5, 10, 10}},
        {"fill rect",
         [] { CurPortFillRect(0, 0, 10, 10); },
         "GdipFillRectangle",
         {-0.5, -0.5, 10, 10}},
        {"frame oval", [] { CurPortFrameOval(0, 0, 10, 10); }, "GdipDrawEllipse", {0, 0, 10, 10}},
        {"long line", [] { CurPortDrawLine(-1e6f, 5, 1e6f, 5); }, "GdipDrawLine", {0, 5, 64, 5}},
        {"polygon",
         [] {
             const GpPointF p[3] = {{1, 1}, {20, 1}, {10, 15}};
             CurPortFramePolygon(p, 3);
         },
         "GdipDrawPolygon",
         {3}},
        {"polyline",
         [] {
             const GpPointF p[5] = {{1, 1}, {5, 9}, {9, 1}, {13, 9}, {17, 1}};
             CurPortDrawPolyline(p);
         },
         "GdipDrawLines",
         {5, 1, 1, 5, 9, 9, 1, 13, 9, 17, 1}},
    };
    for (const Case& c : cases) {
        // A new log per row keeps the calls of earlier rows out of the count.
        plat::CallLog log;
        c.draw();
        std::vector<plat::CallRecord> calls;
        // Pen making is left out so that the count covers drawing calls alone; exactly one also
        // rules out a shape drawn twice.
        for (const plat::CallRecord& r : Drawing(log))
            if (r.name != "GfxPenMake") calls.push_back(r);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].name, c.call) << c.name;
        EXPECT_EQ(calls[0].args, c.args) << c.name;
    }
    // A line wholly outside the clip rectangle draws nothing.
    plat::CallLog log;
    // The line crosses the clip rectangle's x range, but y = -5 lies above its top edge at 0, so
    // clipping leaves nothing.
    CurPortDrawLine(-50, -5, 100, -5);
    for (const plat::CallRecord& r : Drawing(log)) EXPECT_NE(r.name, "GdipDrawLine");

    // The pen carries dash and alpha: dash 0, 1, 2 reach the pen maker; alpha 0.5 is byte 127.
    for (int dash : {0, 1, 2}) {
        plat::CallLog pens;
        CurPortSetColor(RGB(0, 0, 255), 0.5f);
        CurPortSetPen(1, dash);
        CurPortFrameOval(0, 0, 4, 4);
        const std::vector<plat::CallRecord> calls = Drawing(pens);
        ASSERT_FALSE(calls.empty());
        // The pen has to exist before the ellipse is drawn with it, so its record is the first
        // one.
        const plat::CallRecord& pen = calls.front();
        ASSERT_EQ(pen.name, "GfxPenMake");
        // 0.5 * 255 is 127.5, cut to 127 or 0x7F. A COLORREF keeps blue in its third byte and ARGB
        // keeps it in the lowest, so the channels must be swapped on the way. The log holds
        // doubles, hence the cast.
        EXPECT_EQ(std::uint32_t(pen.args[0]), 0x7F0000FFu);  // blue at alpha byte 127
        EXPECT_EQ(pen.args[2], dash);
    }
}

TEST_F(CurPortPen, FillOvalProbeWithSmoothingOff) {
    // Without smoothing a pixel is either painted or left alone, so exact colours can be compared.
    GdipSetSmoothingMode(canvas_->port.graphics->graphics->native, SmoothingModeNone);
    CurPortFillOval(0, 0, 10, 10);
    const plat::PixelView v = canvas_->View();
    EXPECT_EQ(plattest::RgbAt(v, 5, 5), RGB(0, 0, 255));
    // The ellipse's box starts at -0.5 and is 10 wide, so it ends at 9.5 and column 10 must stay
    // white.
    EXPECT_EQ(plattest::RgbAt(v, 10, 5), RGB(255, 255, 255));
}

TEST_F(CurPortPen, ModesNullPortsAndFreedPorts) {
    // Lambdas without captures convert to plain function pointers, so the same table serves the
    // mode loop and the ports that cannot draw.
    void (*prims[])() = {
        [] { CurPortDrawLine(1, 1, 9, 9); },
        [] { CurPortFrameOval(1, 1, 9, 9); },
        [] { CurPortFillOval(1, 1, 9, 9); },
        [] { CurPortFillRect(1, 1, 9, 9); },
        [] {
            const GpPointF p[3] = {{1, 1}, {9, 1}, {5, 8}};
            CurPortFramePolygon(p, 3);
        },
        [] {
            const GpPointF p[5] = {{1, 1}, {3, 5}, {5, 1}, {7, 5}, {9, 1}};
            CurPortDrawPolyline(p);
        },
    };
    for (int mode : {1, 2}) {
        DrawPortSetMode(mode, &canvas_->port);
        for (auto draw : prims) {
            draw();
            // A primitive may switch modes to draw, but must leave the port in the mode it found;
            // in mode 1 that includes having a device context in dc again.
            EXPECT_EQ(canvas_->port.mode, mode);
            if (mode == 1) {
                EXPECT_NE(canvas_->port.dc, nullptr);
            }
        }
    }
    DrawPortSetMode(2, &canvas_->port);
    DrawPort bare{};
    // A null port and a port without graphics are both legal current ports. The cast gives the
    // braced list one element type, which a bare nullptr would prevent.
    for (DrawPort* port : {static_cast<DrawPort*>(nullptr), &bare}) {
        const CurPortState s = {port, RGB(0, 0, 0), 1.0f, 1.0f, 2};
        CurPortSet(&s);
        plat::CallLog log;
        for (auto draw : prims) draw();
        // Drawing also collects GfxPenMake, so not even a pen may be made for such a port.
        EXPECT_TRUE(Drawing(log).empty());
        EXPECT_EQ(bare.mode, 0);
    }

    // Freeing the current port clears it from both copies; later primitives draw nothing.
    plattest::MemoryCanvas canvas(8, 8);
    DrawPort plain;
    DrawPortInitFromDC(&plain, canvas.dc);
    const CurPortState s = {&plain, RGB(0, 0, 0), 1.0f, 1.0f, 2};
    CurPortSet(&s);
    // plain is freed while it is current. Clearing the working copy alone would not do, since the
    // installed copy would go on pointing at a freed port.
    DrawPortFree(&plain);
    CurPortSaved both;
    CurPortSave(&both);
    EXPECT_EQ(both.working.port, nullptr);
    EXPECT_EQ(both.installed.port, nullptr);
    plat::CallLog log;
    CurPortFillRect(0, 0, 8, 8);
    EXPECT_TRUE(Drawing(log).empty());
}

}  // namespace
