// The renderers of texts, buttons, coordinate systems, axes and tables: what they hand the owners
// of the content (recorded through a fake callee record, with the drawing state seen at each
// call), the frames and faces they draw themselves (the drawing layer's call log and pixel
// probes), and the state they put back.
#include "draw/rendertext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calc/coordsys.h"
#include "draw/curport.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/select.h"
#include "tests/draw/render_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/plat_probes.h"
#include "text/mfsnode.h"
#include "tools/button.h"

namespace {

using rendertest::CallsNamed;
using rendertest::Canvas;

// A GDI+ colour of a GDI colour at the alpha, as the call log shows it.
double Argb(COLORREF c, int alpha) {
    // A COLORREF holds red in its lowest byte, while a GDI+ colour holds it below the alpha, so
    // red and blue change places: RGB(0, 0, 200) at alpha 255 becomes 0xFF0000C8. A double holds
    // every 32-bit value exactly, so the results can be compared with ==.
    return double((uint32_t(alpha) << 24) | (uint32_t(GetRValue(c)) << 16) |
                  (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c)));
}

// One call into an owner, with the drawing state at that moment.
struct Seen {
    std::string name;
    // Doubles throughout, so that coordinates, switches and opacities fit in one vector that a
    // test compares as a whole. Fractions such as 0.5 survive the trip from float exactly; less
    // even values are compared with EXPECT_FLOAT_EQ.
    std::vector<double> args;
    int fade = 0;
    // The object's fields are copied because the renderers change them for the length of the call
    // and put them back before a test can look.
    bool selectedBit = false;
    uint32_t colour = 0;
    CurPortState pen{};
    float labelOpacity = 0;
    MfsStyle labelStyle{};
};

// The fakes are lambdas without captures, as a record of plain function pointers needs, so they
// have no fixture to write to and record here instead. SetUp empties it, and tests empty it again
// between draws whose calls they count.
std::vector<Seen> seen;

// Takes the snapshot while the renderer is still inside its call, which is what lets a test tell a
// temporary change from a lasting one. A null object leaves the object's fields at their defaults,
// as in the grid calls, which are given no object.
void note(const char* name, GObj* obj, std::vector<double> args) {
    Seen s;
    s.name = name;
    s.args = std::move(args);
    s.fade = RenderFadeLevel;
    // A copy of the state, not the pointer: the renderers put the pen back after the call, and the
    // pointer would then show the restored one.
    s.pen = *CurPortCurrent();
    s.labelOpacity = AxisLabelOpacity;
    if (obj) {
        s.selectedBit = obj->flags & kRenderFlagSelectedDrawing;
        s.colour = obj->colour;
        s.labelStyle = obj->label.style;
    }
    seen.push_back(s);
}

// Installed as a whole in place of the real owners. None of these fakes draws, so the drawing
// calls and pixels that the tests examine do not include captions, ticks, grids or cells.
const RenderTextCallees fakes = {
    .CaptionDrawBox =
        [](GObj* obj, DrawPort*, float opacity, const Rect16* clip) {
            // The clip is taken apart by value here, so the record does not depend on how long the
            // caller keeps the rectangle.
            note("CaptionDrawBox", obj,
                 {opacity, double(clip->left), double(clip->top), double(clip->right),
                  double(clip->bottom)});
        },
    .LabelDraw =
        [](GObj* obj, DrawPort*, int x, int y, int relayout, float opacity) {
            note("LabelDraw", obj, {double(x), double(y), double(relayout), opacity});
        },
    .GridDrawRect =
        [](const Rect16*, const double[2], int lines, int dots, int, int highlighted, double,
           double, DrawPort*, const Rect16* range) {
            // The range is in grid indices and comes as the last argument. Tests rely on the
            // positions in the record: 0 to 3 the range, 4 the lines, 5 the dots, 6 the highlight.
            note("GridDrawRect", nullptr,
                 {double(range->left), double(range->top), double(range->right),
                  double(range->bottom), double(lines), double(dots), double(highlighted)});
        },
    .GridDrawPolar =
        [](const Rect16* range, DrawPort*, const double[2], int lines, int dots, int,
           int highlighted, double, double, const Rect16*) {
            // Here the range is the first argument, but it is recorded in the same order as for
            // the rectangular grid, so one loop can check both forms by position.
            note("GridDrawPolar", nullptr,
                 {double(range->left), double(range->top), double(range->right),
                  double(range->bottom), double(lines), double(dots), double(highlighted)});
        },
    .AxisDrawTicks = [](DrawPort*, GObj* axis, double) { note("AxisDrawTicks", axis, {}); },
    .TableDraw =
        [](GObj* obj, DrawPort*, const Rect16*, float opacity) {
            // Recorded before the bounds change below, so the snapshot belongs to the state in
            // which the renderer made the call.
            note("TableDraw", obj, {opacity});
            // A drawing that moves the table: the selected look keeps the bounds taken before.
            obj->bounds = {0, 0, 1, 1};
        },
};

class RenderTextFixture : public rendertest::RenderFixture {
  protected:
    // The order matters: the base comes first because the canvas is made on its sketch, and the
    // pen is saved before the canvas exists so that TearDown can return to the state from before
    // the test's own drawing.
    void SetUp() override {
        RenderFixture::SetUp();
        previous_ = RenderTextCalleesInstall(&fakes);
        seen.clear();
        CurPortSave(&pen_);
        canvas = std::make_unique<Canvas>(sketch, 160, 100);
    }
    void TearDown() override {
        // The reverse of SetUp: the canvas goes while its sketch is still there, then the pen and
        // the callee record that were found at the start come back.
        canvas.reset();
        CurPortRestore(&pen_);
        RenderTextCalleesInstall(previous_);
        RenderFixture::TearDown();
    }
    // A free object of the class (the genus of its class's first construction row), defined, in
    // the fixture's ink, at the bounds.
    GObj* Make(int objClass, Rect16 bounds) {
        // The table is searched for the first row that builds the class, since one class can have
        // several genera. If no row matches, the genus stays 0.
        int genus = 0;
        for (int row = 0; row < kConstraintCount; ++row)
            if (ConstraintTable[row].objClass == objClass) {
                genus = ConstraintTable[row].genus;
                break;
            }
        GObj* obj = gobjtest::FreeOfClass(objClass, genus);
        EXPECT_NE(obj, nullptr);
        // The coordinate system's renderer draws nothing for an undefined object, so a free object
        // has to be marked as defined by hand.
        obj->defined = 1;
        obj->colour = rendertest::kInk;
        // Full opacity is the neutral start: the renderers of texts and tables multiply it with
        // the opacity from the display flags, so a test sets another value just where the product
        // matters.
        obj->opacity = 1.0f;
        obj->bounds = bounds;
        return obj;
    }
    // Returns copies, so a result stays valid after the record is emptied. The order of the calls
    // is kept.
    std::vector<Seen> Named(const char* name) const {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.name == name) out.push_back(s);
        return out;
    }
    DrawPort* port() { return &canvas->port; }

    std::unique_ptr<Canvas> canvas;

  private:
    const RenderTextCallees* previous_ = nullptr;
    CurPortSaved pen_{};
};

// --- Texts ---

class RenderTextBox : public RenderTextFixture {};

TEST_F(RenderTextBox, TheCaptionBoxAtTheObjectsOpacityAndOnlyWithText) {
    GObj* text = Make(kClassText, {20, 10, 80, 30});
    text->opacity = 0.5f;
    // The port's mode is noted before the first draw and compared at the very end, so it covers
    // the plain, the preview and the empty text together.
    const int mode = port()->mode;
    RenderText(port(), text);
    ASSERT_EQ(Named("CaptionDrawBox").size(), 1u);
    const Seen box = Named("CaptionDrawBox")[0];
    // The opacity comes first, then the clip, which is the whole 160 by 100 canvas and not the
    // text's bounds.
    EXPECT_EQ(box.args, (std::vector<double>{0.5, 0, 0, 160, 100}));
    EXPECT_EQ(box.fade, 0);
    // A preview is drawn at fade level 15 and at the preview's opacity.
    seen.clear();
    text->flags |= kRenderFlagPreview;
    RenderText(port(), text);
    ASSERT_EQ(Named("CaptionDrawBox").size(), 1u);
    // Both factors count: the opacity for the preview flag is multiplied by the 0.5 the text still
    // has from above.
    EXPECT_FLOAT_EQ(float(Named("CaptionDrawBox")[0].args[0]),
                    RenderObjectOpacity(text->genus, text->flags) * 0.5f);
    EXPECT_EQ(Named("CaptionDrawBox")[0].fade, 15);
    EXPECT_EQ(RenderFadeLevel, 0);
    // Without text content only the frames are drawn.
    seen.clear();
    TextObject* t = reinterpret_cast<TextObject*>(text);
    MfsNode* tree = t->tree;
    // The tree is taken out for one draw and put back before the checks, so the object is complete
    // again however they end.
    t->tree = nullptr;
    RenderText(port(), text);
    t->tree = tree;
    EXPECT_TRUE(Named("CaptionDrawBox").empty());
    EXPECT_EQ(port()->mode, mode);
}

TEST_F(RenderTextBox, TheHighlightFrame) {
    GObj* text = Make(kClassText, {20, 10, 80, 30});
    text->flags |= kGObjFlagHighlighted;
    // The log starts after the object is made and flagged, so it holds the calls of this one draw.
    plat::CallLog log;
    RenderText(port(), text);
    const auto pens = CallsNamed(log, "CreatePen");
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].args, (std::vector<double>{PS_SOLID, 3, double(port()->selection)}));
    const auto rects = CallsNamed(log, "Rectangle");
    ASSERT_EQ(rects.size(), 1u);
    // The bounds {20, 10, 80, 30} moved out by 2 on each side: 20 - 2 = 18, 10 - 2 = 8, 80 + 2 =
    // 82, 30 + 2 = 32.
    EXPECT_EQ(rects[0].args, (std::vector<double>{18, 8, 82, 32}));
}

TEST_F(RenderTextBox, SelectedLookAndTheResizeSquare) {
    // Colours apart from each other, so that each pen and brush tells which it is.
    port()->contrast = RGB(0, 0, 200);
    port()->background = RGB(250, 251, 252);
    port()->blendedHighlight = RGB(120, 160, 240);
    enum Kind { kFreeText, kListText, kMeasure };
    // The resize square belongs to objects of the text class, whether free or built from parents.
    // A measurement also shows a text box, but gets no square.
    const struct {
        Kind kind;
        bool square;
    } cases[] = {{kFreeText, true}, {kListText, true}, {kMeasure, false}};
    for (const auto& c : cases) {
        GObj* obj = nullptr;
        if (c.kind == kFreeText) {
            obj = Make(kClassText, {20, 10, 80, 30});
        } else {
            // A measurement of two points, or a text listing them; the box placed directly.
            GObj* a = gobjtest::FreeOfClass(1, 4);
            GObj* b = gobjtest::FreeOfClass(1, 4);
            obj = geomtest::Build(c.kind == kMeasure ? 44 : kRowDynamicText, {a, b});
            ASSERT_NE(obj, nullptr);
            ASSERT_EQ(obj->objClass, c.kind == kMeasure ? kClassMeasure : kClassText);
            obj->bounds = {20, 10, 80, 30};
            obj->selectable = 1;
            TextObject* t = reinterpret_cast<TextObject*>(obj);
            // A text without a tree gets no caption call, as the test above shows, so an empty
            // node is enough to make the renderer reach CaptionDrawBox.
            if (!t->tree) t->tree = MfsNewNode(kMfsEmpty, nullptr, 0);
        }
        SelAddObject(obj);
        // Both starting values are needed: a renderer that simply cleared the bit afterwards would
        // pass with false and fail with true.
        for (bool bitBefore : {false, true}) {
            seen.clear();
            // Overwrites every flag, also those that selecting the object may have set, so the two
            // passes differ in this bit alone.
            obj->flags = bitBefore ? kRenderFlagSelectedDrawing : 0;
            const int mode = port()->mode;
            plat::CallLog log;
            RenderTextSelected(port(), obj);
            std::vector<std::vector<double>> rects;
            for (const auto& r : CallsNamed(log, "Rectangle")) rects.push_back(r.args);
            // The outer frame is the bounds moved out by 1, the inner one the bounds themselves.
            // The square is 5 wide and 5 high and shares its right and bottom edges with the outer
            // frame: 81 - 5 = 76, 31 - 5 = 26.
            std::vector<std::vector<double>> expected = {{19, 9, 81, 31}, {20, 10, 80, 30}};
            if (c.square) expected.push_back({76, 26, 81, 31});
            EXPECT_EQ(rects, expected) << c.kind;
            // The outer frame's pen is the contrast colour, the inner one's the background; the
            // box is filled with the blended highlight and the square with the contrast colour.
            const auto pens = CallsNamed(log, "CreatePen");
            ASSERT_GE(pens.size(), 2u) << c.kind;
            EXPECT_EQ(pens[0].args, (std::vector<double>{PS_SOLID, 0, double(port()->contrast)}));
            EXPECT_EQ(pens[1].args, (std::vector<double>{PS_SOLID, 0, double(port()->background)}));
            std::vector<double> brushes;
            for (const auto& b : CallsNamed(log, "CreateSolidBrush")) brushes.push_back(b.args[0]);
            std::vector<double> expectedBrushes = {double(port()->blendedHighlight)};
            if (c.square) expectedBrushes.push_back(double(port()->contrast));
            EXPECT_EQ(brushes, expectedBrushes) << c.kind;
            const auto text = CallsNamed(log, "SetTextColor");
            ASSERT_FALSE(text.empty());
            // The last colour set is the one in force when the renderer is done with the text,
            // hence back() and not the first entry.
            EXPECT_EQ(text.back().args[0], double(obj->colour));
            ASSERT_EQ(Named("CaptionDrawBox").size(), 1u);
            EXPECT_TRUE(Named("CaptionDrawBox")[0].selectedBit);
            EXPECT_EQ(bool(obj->flags & kRenderFlagSelectedDrawing), bitBefore);
            EXPECT_EQ(port()->mode, mode);
        }
        // The object leaves the selection before the next kind is built, so each case is drawn
        // with the selection it set up itself.
        SelRemoveBySearch(obj);
    }
}

// --- Buttons ---

class RenderButtonFace : public RenderTextFixture {
  protected:
    void SetUp() override {
        RenderTextFixture::SetUp();
        // Small fixed metrics, so the expected positions can be worked out by hand. In the
        // comments below B is fracBarMin, O is fracOverhang and X is buttonTextX.
        DrawMetrics.fracBarMin = 2;
        DrawMetrics.fracOverhang = 1;
        DrawMetrics.buttonTextX = 4;
        DrawMetrics.buttonTextY = 3;
        DrawMetrics.buttonPadX = 2;
        DrawMetrics.buttonPadY = 1;
    }
    GObj* Button() { return Make(kClassButton, {10, 10, 110, 50}); }
};

TEST_F(RenderButtonFace, RunningAndPressedInvertEachOther) {
    // The face is down when exactly one of running and pressed holds, so pressing a running button
    // raises it. An opacity of 0.5 gives alpha 127, because 127.5 is cut off and not rounded.
    const struct {
        int running;
        bool pressed;
        float opacity;
        bool down;
        int alpha;  // of the face, its strip and its three pens
    } cases[] = {
        {0, false, 1.0f, false, 255}, {1, false, 1.0f, true, 255},  {0, true, 1.0f, true, 255},
        {1, true, 1.0f, false, 255},  {0, false, 0.5f, false, 127}, {1, false, 0.5f, true, 127},
    };
    GObj* button = Button();
    // The strip and the outline use the contrast colour, so it is set apart from the black, white
    // and greys of the bevel and the face.
    port()->contrast = RGB(0, 0, 200);
    for (const auto& c : cases) {
        seen.clear();
        reinterpret_cast<ButtonObject*>(button)->running = c.running;
        button->flags = c.pressed ? kGObjFlagPressed : 0;
        button->opacity = c.opacity;
        plat::CallLog log;
        RenderButton(port(), button);
        ASSERT_EQ(Named("LabelDraw").size(), 1u);
        // L + O + padX + X, T + padY + textY, moved by (B, B) when down.
        const double shift = c.down ? 2 : 0;
        // With the bounds at {10, 10, 110, 50} the caption starts at (17, 14) when up and at (19,
        // 16) when down, so it moves with the face by the bevel width of 2.
        EXPECT_EQ(Named("LabelDraw")[0].args[0], 10 + 1 + 2 + 4 + shift);
        EXPECT_EQ(Named("LabelDraw")[0].args[1], 10 + 1 + 3 + shift);
        // The caption is drawn opaque whatever the button's opacity.
        EXPECT_FLOAT_EQ(float(Named("LabelDraw")[0].args[3]), 1.0f) << c.opacity;
        // The face: light grey up, dark grey down; then the strip in the contrast colour.
        const int grey = c.down ? 128 : 192;
        const auto fills = CallsNamed(log, "GdipCreateSolidFill");
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].args[0], Argb(RGB(grey, grey, grey), c.alpha)) << c.opacity;
        EXPECT_EQ(fills[1].args[0], Argb(port()->contrast, c.alpha)) << c.opacity;
        // Black, white and contrast pens of the bevel width.
        std::vector<std::vector<double>> pens;
        for (const auto& p : CallsNamed(log, "GdipCreatePen1")) pens.push_back(p.args);
        EXPECT_EQ(pens, (std::vector<std::vector<double>>{
                            {Argb(RGB(0, 0, 0), c.alpha), 2, UnitPixel},
                            {Argb(RGB(255, 255, 255), c.alpha), 2, UnitPixel},
                            {Argb(port()->contrast, c.alpha), 2, UnitPixel}}))
            << c.opacity;
        // At half opacity the face mixes with what lies beneath it, so the pixel equals the grey
        // just for an opaque button. The probe at (80, 30) is clear of strip and bevel.
        if (c.opacity == 1.0f) {
            const COLORREF face = plattest::RgbAt(canvas->View(), 80, 30);
            EXPECT_EQ(face, RGB(grey, grey, grey)) << c.running << c.pressed;
        }
    }
}

TEST_F(RenderButtonFace, FramesOfTheHighlightedAndTheSelectedButton) {
    const COLORREF selection = port()->selection, highlight = port()->highlight;
    // If the two colours were equal, the frame of a highlighted button could not be told from that
    // of a selected one by its pen colour.
    ASSERT_NE(selection, highlight);
    // One frame at most is drawn: with both bits set the highlighted look wins. It lies 2 outside
    // the outline with a pen 3 wide; the selected look lies 3 outside with a pen 2 wide.
    const struct {
        uint8_t flags;
        std::vector<double> frame;  // empty: none
        std::vector<double> pen;    // the frame's pen: colour, width, unit
    } cases[] = {
        {0, {}, {}},
        {kGObjFlagHighlighted,
         {10 - 2, 12 - 2, 100 + 4, 38 + 4},
         {Argb(selection, 255), 3, UnitPixel}},
        {kRenderFlagSelectedDrawing,
         {10 - 3, 12 - 3, 100 + 6, 38 + 6},
         {Argb(highlight, 255), 2, UnitPixel}},
        {kGObjFlagHighlighted | kRenderFlagSelectedDrawing,
         {10 - 2, 12 - 2, 100 + 4, 38 + 4},
         {Argb(selection, 255), 3, UnitPixel}},
    };
    GObj* button = Button();
    button->opacity = 0.5f;  // the frames stay opaque
    for (const auto& c : cases) {
        button->flags = c.flags;
        // The leading :: in the call below is required: inside these tests the plain name finds
        // the fixture class of the same name, not the renderer.
        plat::CallLog log;
        ::RenderButtonFace(port(), button);
        const auto rects = CallsNamed(log, "GdipDrawRectangle");
        // The first is the face's outline (L, T + B) to (R, Bo).
        ASSERT_GE(rects.size(), 1u);
        // GDI+ takes a corner with width and height, unlike the edges GDI's Rectangle takes: from
        // (10, 10 + 2) to (110, 50) gives width 100 and height 38.
        EXPECT_EQ(rects[0].args, (std::vector<double>{10, 12, 100, 38}));
        // The face's three pens come first; a frame has its own.
        const auto pens = CallsNamed(log, "GdipCreatePen1");
        if (c.frame.empty()) {
            EXPECT_EQ(rects.size(), 1u);
            EXPECT_EQ(pens.size(), 3u);
        } else {
            ASSERT_EQ(rects.size(), 2u) << int(c.flags);
            EXPECT_EQ(rects[1].args, c.frame) << int(c.flags);
            ASSERT_EQ(pens.size(), 4u) << int(c.flags);
            EXPECT_EQ(pens[3].args, c.pen) << int(c.flags);
        }
    }
    // The selected slot sets the bit only for its call.
    button->flags = 0;
    plat::CallLog log;
    RenderButtonSelected(port(), button);
    // The outline and the selected frame. The count shows that the bit was set during the call,
    // and the flags below show that it was cleared again.
    EXPECT_EQ(CallsNamed(log, "GdipDrawRectangle").size(), 2u);
    EXPECT_EQ(button->flags, 0);
}

TEST_F(RenderButtonFace, CaptionColourBlendAndLabelStyle) {
    GObj* button = Button();
    // Values that appear nowhere else, so the checks at the end prove that the label's own style
    // came back after the caption had borrowed it.
    button->label.style.red = 7;
    button->label.style.green = 8;
    button->label.style.blue = 9;
    button->textStyle.red = 0;
    {
        plat::CallLog log;
        ::RenderButtonFace(port(), button);
        const auto text = CallsNamed(log, "SetTextColor");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back().args[0], double(RGB(0, 0, 1)));  // unset: almost black
    }
    // Red on white at fade level 10 with the fading bit.
    button->textStyle.red = 201;
    button->textStyle.green = 1;
    button->textStyle.blue = 1;
    button->flags = kRenderFlagFading;
    button->opacity = 0.5f;
    RenderFadeLevel = 10;
    seen.clear();
    plat::CallLog log;
    ::RenderButtonFace(port(), button);
    // Worked out before the level returns to 0, so it is taken under the same fade state as the
    // draw it is compared with.
    const float fadedOpacity = RenderObjectOpacity(button->genus, button->flags);
    RenderFadeLevel = 0;
    const auto text = CallsNamed(log, "SetTextColor");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back().args[0], double(RGB(227, 127, 127)));
    ASSERT_EQ(Named("LabelDraw").size(), 1u);
    const MfsStyle during = Named("LabelDraw")[0].labelStyle;
    EXPECT_EQ(during.red, 228);
    EXPECT_EQ(during.green, 128);
    EXPECT_EQ(during.blue, 128);
    // The caption's opacity is the display flags' alone, without the button's.
    EXPECT_FLOAT_EQ(float(Named("LabelDraw")[0].args[3]), fadedOpacity);
    // This value makes the check above tell: multiplied by the button's own 0.5, the caption would
    // have been drawn at 0.25.
    EXPECT_FLOAT_EQ(fadedOpacity, 0.5f);
    EXPECT_EQ(button->label.style.red, 7);
    EXPECT_EQ(button->label.style.green, 8);
    EXPECT_EQ(button->label.style.blue, 9);

    // The blend changes the colour in place through the pointer. At fade level 0 it has to leave
    // the colour exactly as it was.
    COLORREF c = RGB(200, 0, 0);
    RenderFadeLevel = 0;
    RenderTextColorBlend(port(), &c);
    EXPECT_EQ(c, RGB(200, 0, 0));
}

TEST_F(RenderButtonFace, BevelProbes) {
    constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
    constexpr COLORREF kUp = RGB(192, 192, 192), kDown = RGB(128, 128, 128);
    constexpr COLORREF kContrast = RGB(0, 0, 200);
    // A pixel and the exact colour expected there.
    struct Probe {
        int x, y;
        COLORREF colour;
    };
    // Bounds {10, 10, 110, 50}, X = 4, O = 1: s = 14 + B, f = 14 + 2B. The white polyline of a
    // bevel wider than a pixel lies one pixel further out, where the outline and the separator
    // (B wide) cover half of it; one pixel further in, the face shows.
    const struct {
        // Column 60 crosses the top and bottom edges, row 30 the left and right ones. For bevel 1
        // raised, going down the column: outline at 10 + 1 = 11, white at 12, face at 30, black at
        // 49, outline at 50. Running swaps black and white and darkens the face.
        int bevel, running;
        std::vector<Probe> probes;
    } cases[] = {
        {1,
         0,
         {{60, 11, kContrast},
          {60, 12, kWhite},
          {16, 30, kWhite},
          {17, 30, kUp},
          {60, 49, kBlack},
          {109, 30, kBlack},
          {60, 50, kContrast},
          {60, 30, kUp}}},
        {1,
         1,
         {{60, 12, kBlack},
          {16, 30, kBlack},
          {60, 49, kWhite},
          {109, 30, kWhite},
          {60, 48, kDown},
          {108, 30, kDown},
          {60, 30, kDown}}},
        {2,
         0,
         {{60, 12, kContrast},
          {60, 13, kWhite},
          {60, 14, kUp},
          {17, 30, kWhite},
          {18, 30, kUp},
          {60, 48, kBlack},
          {60, 50, kContrast},
          {12, 30, kContrast}}},
        {2,
         1,
         {{60, 13, kDown},
          {60, 14, kBlack},
          {18, 30, kBlack},
          {60, 48, kWhite},
          {60, 47, kDown},
          {108, 30, kWhite},
          {107, 30, kDown},
          {60, 30, kDown}}},
    };
    for (const auto& c : cases) {
        // Each case gets a blank canvas, so no pixel left by an earlier bevel width can satisfy a
        // probe.
        Canvas fresh(sketch, 160, 100);
        DrawPort* p = &fresh.port;
        p->contrast = kContrast;
        // Without smoothing an edge pixel takes the full colour of one pen, not a mix, which makes
        // exact comparison possible.
        GdipSetSmoothingMode(p->graphics->graphics->native, SmoothingModeNone);
        DrawMetrics.fracBarMin = c.bevel;
        GObj* button = Button();
        reinterpret_cast<ButtonObject*>(button)->running = c.running;
        ::RenderButtonFace(p, button);
        const plat::PixelView v = fresh.View();
        for (const Probe& probe : c.probes)
            EXPECT_EQ(plattest::RgbAt(v, probe.x, probe.y), probe.colour)
                << "B " << c.bevel << " running " << c.running << " at " << probe.x << ", "
                << probe.y;
    }
}

// --- Coordinate systems and axes ---

class RenderGridAxes : public RenderTextFixture {
  protected:
    GObj* System(double ox, double oy, double spacing, int form = kCoordSysRectangular,
                 int display = 0) {
        // The bounds stay empty because the extent of the grid comes from the port's visible
        // rectangle, not from the object.
        GObj* obj = Make(kClassCoordSystem, {0, 0, 0, 0});
        auto* cs = reinterpret_cast<CoordSystem*>(obj);
        cs->origin[0] = ox;
        cs->origin[1] = oy;
        cs->unit[0] = cs->unit[1] = spacing;
        cs->spacing[0] = cs->spacing[1] = spacing;
        cs->form = form;
        cs->display = display;
        return obj;
    }
};

TEST_F(RenderGridAxes, TheGridRangeAndItsLimits) {
    // Larger than the canvas, so the range follows this rectangle: x runs from (0 - 400) / 40 =
    // -10 to (800 - 400) / 40 = 10. Upwards is positive, so y runs from (300 - 600) / 40 = -7.5,
    // floored to -8, to 300 / 40 = 7.5, floored to 7.
    port()->visibleRect = {0, 0, 800, 600};
    GObj* cs = System(400, 300, 40);
    RenderCoordSystem(port(), cs);
    ASSERT_EQ(Named("GridDrawRect").size(), 1u);
    // x -10 ... 10; y 7 ... -8, passed from the lower index to the higher.
    EXPECT_EQ(Named("GridDrawRect")[0].args, (std::vector<double>{-10, -8, 10, 7, 1, 0, 0}));
    seen.clear();
    // 800 / 0.001 would be index 800000, beyond what the 16-bit range can hold, so the indices
    // stop at 30000 and, downwards, at -30000.
    GObj* fine = System(0, 0, 0.001);
    RenderCoordSystem(port(), fine);
    ASSERT_EQ(Named("GridDrawRect").size(), 1u);
    EXPECT_EQ(Named("GridDrawRect")[0].args, (std::vector<double>{0, -30000, 30000, 0, 1, 0, 0}));
    // A spacing that is zero, negative, infinite or not a number gives no usable range, so neither
    // the plain nor the selected slot may call a grid drawer.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        seen.clear();
        GObj* s = System(400, 300, bad);
        RenderCoordSystem(port(), s);
        RenderCoordSystemSelected(port(), s);
        EXPECT_TRUE(seen.empty()) << bad;
    }
    seen.clear();
    cs->defined = 0;
    RenderCoordSystem(port(), cs);
    EXPECT_TRUE(seen.empty());
}

TEST_F(RenderGridAxes, FormsDisplaysAndPens) {
    const CurPortState before = *CurPortCurrent();
    // The form chooses the drawer, with the square form sharing the rectangular one, and the
    // display chooses lines for 0 or dots for 1.
    const struct {
        int form, display;
        const char* call;
        double lines, dots;
    } forms[] = {
        {kCoordSysPolar, 0, "GridDrawPolar", 1, 0},
        {kCoordSysSquare, 1, "GridDrawRect", 0, 1},
        {kCoordSysRectangular, 0, "GridDrawRect", 1, 0},
    };
    for (const auto& f : forms) {
        seen.clear();
        RenderCoordSystem(port(), System(80, 50, 20, f.form, f.display));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].name, f.call);
        EXPECT_EQ(seen[0].args[4], f.lines);
        EXPECT_EQ(seen[0].args[5], f.dots);
    }
    GObj* cs = System(80, 50, 20);
    cs->flags = kRenderFlagPreview;
    // The highlight changes the colour but keeps the preview's opacity and the width of 1. The
    // selected look ignores the preview's opacity and draws opaque and 3 wide.
    const struct {
        bool highlighted, selected;
        COLORREF colour;
        float alpha, width;
    } pens[] = {
        {false, false, rendertest::kInk, RenderObjectOpacity(cs->genus, kRenderFlagPreview), 1},
        {true, false, port()->selection, RenderObjectOpacity(cs->genus, kRenderFlagPreview), 1},
        {false, true, port()->highlight, 1.0f, 3},
    };
    for (const auto& p : pens) {
        seen.clear();
        // Built anew for each case, so the highlight bit does not carry over into the selected
        // one.
        cs->flags = uint8_t(kRenderFlagPreview | (p.highlighted ? kGObjFlagHighlighted : 0));
        if (p.selected)
            RenderCoordSystemSelected(port(), cs);
        else
            RenderCoordSystem(port(), cs);
        ASSERT_EQ(seen.size(), 1u);
        const CurPortState& pen = seen[0].pen;
        EXPECT_EQ(pen.port, port());
        EXPECT_EQ(pen.colour, p.colour);
        EXPECT_FLOAT_EQ(pen.alpha, p.alpha);
        EXPECT_EQ(pen.width, p.width);
        EXPECT_EQ(pen.dash, 2);
        EXPECT_EQ(seen[0].args[6], p.selected ? 1 : 0);
        // The pen seen inside the call has to be gone afterwards, whichever slot was used.
        const CurPortState after = *CurPortCurrent();
        EXPECT_EQ(after.port, before.port);
        EXPECT_EQ(after.colour, before.colour);
        EXPECT_EQ(after.width, before.width);
    }
}

TEST_F(RenderGridAxes, AxesDrawTheirTicksWithTheAxisPen) {
    GObj* axis = Make(kClassAxis, {0, 0, 0, 0});
    axis->opacity = 0.5f;
    axis->lineWidth = 2;
    axis->lineDash = 1;
    // Differs from the axis's 0.5, so the test can tell the value used during the ticks from the
    // one put back afterwards.
    AxisLabelOpacity = 0.75f;
    RenderAxes(port(), axis);
    ASSERT_EQ(Named("AxisDrawTicks").size(), 1u);
    const Seen s = Named("AxisDrawTicks")[0];
    EXPECT_EQ(s.pen.colour, rendertest::kInk);
    EXPECT_FLOAT_EQ(s.pen.alpha, 0.5f);
    EXPECT_EQ(s.pen.width, LineStyleOf(2).width);
    EXPECT_EQ(s.pen.dash, 1);
    EXPECT_FLOAT_EQ(s.labelOpacity, 0.5f);
    EXPECT_FLOAT_EQ(AxisLabelOpacity, 0.75f);
    AxisLabelOpacity = 1.0f;
    // Drawn into a layer: the plain line only, the pen untouched.
    seen.clear();
    PortGraphics* other = PortGraphicsEmpty();
    ASSERT_NE(other, nullptr);
    PortGraphics* main = port()->mainGraphics;
    // The port counts as drawing into a layer once its main graphics is another than its current
    // one; the assertion below confirms that the swap has this effect.
    port()->mainGraphics = other;
    ASSERT_TRUE(DrawPortInLayer(port()));
    const CurPortState before = *CurPortCurrent();
    RenderAxes(port(), axis);
    // Put back before the other graphics is freed, so the port never holds a pointer to a freed
    // one.
    port()->mainGraphics = main;
    PortGraphicsFree(other);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(CurPortCurrent()->colour, before.colour);
}

// --- Tables ---

class RenderTables : public RenderTextFixture {};

TEST_F(RenderTables, SelectionColourFadeAndTheSelectedLook) {
    GObj* table = Make(kClassTable, {20, 20, 60, 50});
    table->flags = kGObjFlagHighlighted | kRenderFlagPreview;
    table->opacity = 0.5f;
    RenderTable(port(), table);
    ASSERT_EQ(Named("TableDraw").size(), 1u);
    const Seen s = Named("TableDraw")[0];
    // The highlight works by lending the table the selection colour for the call; the check on the
    // table's own colour below shows that the ink returned.
    EXPECT_EQ(s.colour, port()->selection);
    EXPECT_EQ(s.fade, 15);
    EXPECT_FLOAT_EQ(float(s.args[0]), RenderObjectOpacity(table->genus, table->flags) * 0.5f);
    EXPECT_EQ(table->colour, rendertest::kInk);
    EXPECT_EQ(RenderFadeLevel, 0);

    table->flags = 0;
    // The fake has just moved the bounds to {0, 0, 1, 1}, so they are set again before the
    // selected look is measured.
    table->bounds = {20, 20, 60, 50};
    plat::CallLog log;
    RenderTableSelected(port(), table);
    std::vector<std::vector<double>> rects;
    for (const auto& r : CallsNamed(log, "Rectangle")) rects.push_back(r.args);
    // Worked from the bounds before the drawing: the outer frame reaches out 2 at the left and top
    // and 3 at the right and bottom, the inner one lies 2 inside. Bounds read after the call would
    // put both near the origin.
    EXPECT_EQ(rects, (std::vector<std::vector<double>>{{18, 18, 63, 53}, {22, 22, 58, 48}}));
    const auto pens = CallsNamed(log, "CreatePen");
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0].args, (std::vector<double>{PS_SOLID, 1, double(port()->highlight)}));
}

}  // namespace

namespace {

// A raised and a pressed button side by side (captions faked away), compared with the reference
// image; probes that do not depend on it check face, bevel and outline.
TEST_F(RenderButtonFace, GoldenUpAndDown) {
    // Uses the bevel width of 2 from SetUp. The buttons begin at y 6 instead of 10, so the edges
    // lie 4 higher than in the bevel probes.
    Canvas small(sketch, 120, 60);
    DrawPort* p = &small.port;
    p->contrast = RGB(0, 0, 200);
    GdipSetSmoothingMode(p->graphics->graphics->native, SmoothingModeNone);
    GObj* up = Make(kClassButton, {4, 6, 56, 50});
    GObj* down = Make(kClassButton, {64, 6, 116, 50});
    // Set through running, not the pressed flag; either one alone gives the lowered face.
    reinterpret_cast<ButtonObject*>(down)->running = 1;
    ::RenderButtonFace(p, up);
    ::RenderButtonFace(p, down);
    const plat::PixelView v = small.View();
    EXPECT_EQ(plattest::RgbAt(v, 40, 30), RGB(192, 192, 192));
    EXPECT_EQ(plattest::RgbAt(v, 100, 30), RGB(128, 128, 128));
    EXPECT_EQ(plattest::RgbAt(v, 40, 9), RGB(255, 255, 255));  // raised: light top
    EXPECT_EQ(plattest::RgbAt(v, 100, 10), RGB(0, 0, 0));      // pressed: dark top
    EXPECT_EQ(plattest::RgbAt(v, 6, 30), RGB(0, 0, 200));      // the strip
    EXPECT_EQ(plattest::RgbAt(v, 2, 30), RGB(255, 255, 255));  // outside
    // Compared last, after the probes, which name the part that is wrong where the image alone
    // would just differ.
    EXPECT_TRUE(plattest::CompareToGolden("button_face", v));
}

}  // namespace
