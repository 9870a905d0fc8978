// Text output in font runs, symbol codes, over-marks and the text drawing bracket, on the test
// fonts.
#include "draw/textout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/fonttable.h"
#include "draw/plainport.h"
#include "draw/portgdi.h"
#include "draw/symboltable.h"
#include "draw/viewscale.h"
#include "kernel/heap.h"
#include "kernel/wstr.h"
#include "plat/call_log.h"
#include "plat/gdi.h"
#include "tests/draw/font_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// Checks text drawing through the GDI calls it makes and the pixels it leaves. A test usually
// calls Begin, which builds a canvas and a context and opens the text bracket; it then starts a
// call log, runs one drawing or measuring function and reads the records back, while TearDown
// closes the bracket. Expected widths and ascents are mostly measured on the same DC, so they
// follow the installed font. DejaVu Sans serves as the face that has Greek letters and Comic Neue
// as the one without them. Style numbers are stored one higher than their meaning: the font is a
// table index plus 1, a colour channel of 1 is 0, and a switch is 1 for off and 2 for on.
MfsStyle StyleOf(int p, int size) {
    MfsStyle s{};
    s.font = int16_t(p);
    s.size = int16_t(size);
    s.bold = s.italic = s.underline = s.overMark = s.width = 1;
    s.red = s.green = s.blue = 1;
    return s;
}

// Returns copies in the order the calls were made, so a test can index the first or second call
// and compare arguments after the log has grown.
std::vector<plat::CallRecord> Named(const plat::CallLog& log, const std::string& name) {
    std::vector<plat::CallRecord> out;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == name) out.push_back(r);
    return out;
}

// A canvas port with a text context in a face at a size, inside the text bracket.
class TextFixture : public FontFixture {
  protected:
    // The style has to be complete before the bracket opens, and it reaches the DC through
    // DrawPortSetTextStyle. The pen position (10, 40) is the origin of the coordinates expected in
    // the tests below.
    void Begin(const char16_t* face, int size) {
        canvas_ = std::make_unique<CanvasPort>(200, 60);
        context_ = MfsRenderContext{};
        context_.port = &canvas_->port;
        context_.style = StyleOf(IndexOf(face) + 1, size);
        context_.x = 10;
        context_.baseline = 40;
        context_.opacity = 1.0f;
        DrawPortBeginText(&context_);
        DrawPortSetTextStyle(&context_);
    }
    // Tests that build their own port never call Begin, so canvas_ is null and there is no bracket
    // to end. Otherwise the bracket must end before the canvas goes, because context_.port points
    // into it.
    void TearDown() override {
        if (canvas_) DrawPortEndText(&context_);
        canvas_.reset();
        FontFixture::TearDown();
    }
    HDC Dc() const { return canvas_->port.dc; }
    // Measures in whatever font the DC holds at that moment, so the result matches the context's
    // style only after DrawPortSetTextStyle. It needs Begin first, since Dc() reads through
    // canvas_.
    int WidthW(const std::u16string& s) {
        SIZE size{};
        EXPECT_TRUE(TextOutDrawW(int(s.size()), s.data(), &size, Dc()));
        return size.cx;
    }

    // Owns the port that context_ refers to by plain pointer.
    std::unique_ptr<CanvasPort> canvas_;
    MfsRenderContext context_{};
};

}  // namespace

using TextRuns = TextFixture;

// DejaVu Sans has every character here, α and ° included, so the run needs no splitting and goes
// out in a single wide call.
TEST_F(TextRuns, PlainTextIsOneDrawTextAndCachedPlain) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"Kut α = 45°";
    TextFontCache cache = 1;  // as a node stores it on creation
    plat::CallLog log;
    DrawPortDrawTextRun(int(text.size()), &cache, &context_, text.data(), 12, 3);
    EXPECT_EQ(Named(log, "DrawTextW").size(), 1u);
    EXPECT_EQ(Named(log, "DrawTextA").size(), 0u);
    // The cache value combines the font number with the kind of run, which is how a later change
    // of font can be noticed.
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCachePlain));
    EXPECT_EQ(DrawPortTextExtent(&context_, &cache, text.data(), int(text.size())), WidthW(text));
}

// Neither letter exists in Comic Neue, so both go to the Symbol font together, as one byte string
// and not one call per letter.
TEST_F(TextRuns, GreekInAFaceWithoutItIsOneSymbolPiece) {
    Begin(u"Comic Neue", 16);
    const std::u16string text = u"αβ";
    TextFontCache cache = 1;
    plat::CallLog log;
    DrawPortDrawTextRun(2, &cache, &context_, text.data(), 12, 3);
    const auto a = Named(log, "DrawTextA");
    ASSERT_EQ(a.size(), 1u);
    // The text starts at the fourth recorded argument. α and β become the Symbol bytes 0x61 and
    // 0x62, that is codes 97 and 98.
    EXPECT_EQ(std::vector<double>(a[0].args.begin() + 3, a[0].args.end()),
              (std::vector<double>{0x61, 0x62}));
    EXPECT_EQ(Named(log, "DrawTextW").size(), 0u);
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCacheSplit));
    // A changed P starts again from unknown, and the walk records it anew.
    context_.style.font = int16_t(IndexOf(u"DejaVu Sans") + 1);
    // Changing the style field does not by itself change the font in the DC. The measuring call
    // that follows is enough to rewrite the cache from split to plain; no drawing is needed.
    DrawPortSetTextStyle(&context_);
    DrawPortTextExtent(&context_, &cache, text.data(), 2);
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCachePlain));
}

// In Comic Neue the text falls into "Kut ", "α" and " = 45°". The pieces must follow each other
// without gaps, and the measured extent must equal the sum of their widths.
TEST_F(TextRuns, MixedTextIsDrawnPieceByPieceOnOneBaseline) {
    Begin(u"Comic Neue", 16);
    const std::u16string text = u"Kut α = 45°";
    TextFontCache cache = 1;
    const int rise = 12, drop = 3;
    plat::CallLog log;
    DrawPortDrawTextRun(int(text.size()), &cache, &context_, text.data(), rise, drop);
    std::vector<plat::CallRecord> pieces;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == "DrawTextW" || r.name == "DrawTextA") pieces.push_back(r);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].name, "DrawTextA");
    const int w0 = WidthW(u"Kut ");
    EXPECT_EQ(pieces[0].args[0], 10);
    EXPECT_EQ(pieces[1].args[0], 10 + w0);
    EXPECT_EQ(pieces[0].args[1], 40 - rise);

    // The Symbol piece is raised by the ascent difference of the two fonts.
    TEXTMETRICW textTm{}, symbolTm{};
    GetTextMetricsW(Dc(), &textTm);
    HFONT symbol = FontCreateSymbolForStyle(&context_.style);
    // The Symbol font is selected just long enough to read its ascent and the width of α. The old
    // font goes back first, because a font must not be deleted while a DC holds it, and the later
    // WidthW call needs the text face.
    HGDIOBJ old = SelectObject(Dc(), symbol);
    GetTextMetricsW(Dc(), &symbolTm);
    const char alpha = 0x61;
    SIZE alphaSize{};
    TextOutDrawA(1, &alpha, &alphaSize, Dc());
    SelectObject(Dc(), old);
    DeleteObject(symbol);
    // A piece is placed by the top of its cell. If the Symbol ascent were 2 more than the text
    // ascent, its top would be 40 - (12 + 2) = 26 against 28 for the text, and both would stand on
    // the same baseline.
    EXPECT_EQ(pieces[1].args[1], 40 - (rise + symbolTm.tmAscent - textTm.tmAscent));
    EXPECT_EQ(pieces[2].args[0], 10 + w0 + alphaSize.cx);
    EXPECT_EQ(DrawPortTextExtent(&context_, &cache, text.data(), int(text.size())),
              w0 + alphaSize.cx + WidthW(u" = 45°"));
}

// A port without a DC must still give the width that the canvas gives for the same style. Begin is
// called here to supply that style and the width to compare with.
TEST_F(TextRuns, ExtentWithoutAContextUsesTheDesktop) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"Trokut ABC";
    const int expected = WidthW(text);
    DrawPort bare{};
    // Works on a copy, so that context_ keeps pointing at the canvas port that TearDown has to
    // close.
    MfsRenderContext detached = context_;
    detached.port = &bare;
    TextFontCache cache = TextFontCacheMake(context_.style.font, kTextCachePlain);
    EXPECT_EQ(DrawPortTextExtent(&detached, &cache, text.data(), int(text.size())), expected);
}

// A click in the left half of a character gives that character's index with trailing 1, and one in
// the right half gives the next index with trailing 0. Clicks beyond the ends are clamped to 0 and
// to the text length.
TEST_F(TextRuns, IndexAtAClick) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"WiWiW";
    const int n = int(text.size());
    std::vector<INT> partial(static_cast<size_t>(n));
    INT fit = 0;
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(Dc(), text.data(), n, 10000, &fit, partial.data(), &size));
    // The partial widths are cumulative, so partial[1] is where the third character begins. With a
    // character 16 wide, the first two cases click 9 and 6 pixels into it, on either side of its
    // middle.
    const int start = partial[1], third = partial[2] - partial[1];
    struct Case {
        int x, index, trailing;
    } cases[] = {
        {start + third * 6 / 10, 3, 0},
        {start + third * 4 / 10, 2, 1},
        {partial[size_t(n) - 1] + 50, n, 0},
        {-5, 0, 1},
    };
    for (const Case& c : cases) {
        // Starting from -1 makes a result that was not written fail the comparison.
        int index = -1, trailing = -1;
        TextFontCache cache = 1;
        DrawPortTextIndexAt(c.x, &cache, text.data(), n, &context_, &index, &trailing);
        EXPECT_EQ(index, c.index) << "x " << c.x;
        EXPECT_EQ(trailing, c.trailing) << "x " << c.x;
    }
}

// One pixel into α lies in the Symbol piece, so the index found there must have the three
// characters before it added: 3 and not 0.
TEST_F(TextRuns, IndexInsideASymbolPieceAndLongTexts) {
    Begin(u"Comic Neue", 16);
    const std::u16string text = u"ab αβγ";
    const int before = WidthW(u"ab ");
    int index = -1, trailing = -1;
    TextFontCache cache = 1;
    DrawPortTextIndexAt(before + 1, &cache, text.data(), int(text.size()), &context_, &index,
                        &trailing);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(trailing, 1);

    const std::u16string longText(300, u'i');
    DrawPortTextIndexAtW(WidthW(longText) + 10, Dc(), longText.data(), 300, &index, &trailing);
    EXPECT_EQ(index, 300);
    // With every allocation failing, the 300-character text must report 0 and 0 and not keep the
    // 300 from the call before. The guard is declared after the allocator, so it is destroyed
    // first.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    DrawPortTextIndexAtW(20, Dc(), longText.data(), 300, &index, &trailing);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(trailing, 0);
}

// An upright caret (italic 1) moves one pixel left as a whole. An italic one leans: over 20 pixels
// of height the top goes from x 20 to 22 and the bottom to 18, while over 9 pixels just the bottom
// moves, to 19. The y values stay as given.
TEST_F(TextRuns, CaretEnds) {
    struct Case {
        int italic;
        POINT top, bottom, wantTop, wantBottom;
    } cases[] = {
        {1, {20, 10}, {20, 30}, {19, 10}, {19, 30}},
        {2, {20, 10}, {20, 30}, {22, 10}, {18, 30}},
        {2, {20, 10}, {20, 31}, {22, 10}, {18, 31}},
        {2, {20, 10}, {20, 19}, {20, 10}, {19, 19}},
    };
    for (const Case& c : cases) {
        MfsStyle s = StyleOf(1, 12);
        s.italic = int16_t(c.italic);
        POINT top = c.top, bottom = c.bottom;
        DrawPortCaretEnds(&s, &top, &bottom);
        EXPECT_EQ(top.x, c.wantTop.x) << c.bottom.y;
        EXPECT_EQ(bottom.x, c.wantBottom.x) << c.bottom.y;
        EXPECT_EQ(top.y, c.top.y);
        EXPECT_EQ(bottom.y, c.bottom.y);
    }
}

using TextSymbols = TextFixture;

// 0xFFFF stands for no equivalent. It is expected for codes inside the range that have none, such
// as 33 and 255, and for -1 and 260 beyond its ends.
TEST_F(TextSymbols, UnicodeEquivalents) {
    const std::pair<int, char16_t> rows[] = {
        {32, u'\u00A0'},  {97, u'α'},   {165, u'∞'},   {208, u'∠'},  {258, u'\u25B3'},
        {259, u'\u2013'}, {33, 0xFFFF}, {255, 0xFFFF}, {-1, 0xFFFF}, {260, 0xFFFF}};
    for (const auto& [code, ch] : rows) EXPECT_EQ(SymbolToUnicode(code), ch) << code;
    char16_t table[kSymbolCodeCount];
    // The string names characters to leave out of the table: the entry for α becomes 0xFFFF while
    // its neighbour β stays.
    SymbolTableBuild(u"α", table);
    EXPECT_EQ(table[97], 0xFFFF);
    EXPECT_EQ(table[98], u'β');
}

// Codes from 256 up are sized from the ascent passed in: 256 and 258 are as wide as the ascent,
// 257 gives 28 for 32.
TEST_F(TextSymbols, Widths) {
    Begin(u"DejaVu Sans", 16);
    struct Case {
        int code, ascent, width;
    } cases[] = {{256, 30, 30}, {258, 17, 17}, {257, 32, 28}, {259, 40, 22}, {259, 31, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawPortSymbolWidth(&context_, c.code, c.ascent), c.width) << c.code;
    int alpha = 0;
    // An ordinary code takes the width of its character in the current face, here the same as
    // measuring α directly.
    ASSERT_TRUE(TextOutMeasure(u'α', &alpha, Dc()));
    EXPECT_EQ(DrawPortSymbolWidth(&context_, 97, 15), alpha);
}

// At ascent 32 the symbol is 28 wide, and strokes at 9 and 19 leave 9 on either side. They run
// from y 39 up to 13, both with the one pen created, and no text call is made.
TEST_F(TextSymbols, DoubleBarIsTwoStrokes) {
    Begin(u"DejaVu Sans", 18);  // pen 18 / 9 = 2
    plat::CallLog log;
    DrawPortDrawSymbol(&context_, 257, 32, 8);
    const auto moves = Named(log, "MoveToEx");
    const auto lines = Named(log, "LineTo");
    ASSERT_EQ(moves.size(), 2u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(moves[0].args, (std::vector<double>{10 + 9, 40 - 1}));
    EXPECT_EQ(lines[0].args, (std::vector<double>{10 + 9, 40 - 1 - 26}));
    EXPECT_EQ(moves[1].args, (std::vector<double>{10 + 19, 40 - 1}));
    EXPECT_EQ(Named(log, "DrawTextW").size() + Named(log, "ScriptStringOut").size(), 0u);
    const auto pens = Named(log, "CreatePen");
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].args[1], 2);
}

// The last recorded argument tells the two routes apart: the Unicode letter when the face has it,
// the Symbol byte 0x61 when it does not.
TEST_F(TextSymbols, AlphaFromTheFaceOrTheSymbolFont) {
    Begin(u"DejaVu Sans", 16);
    {
        plat::CallLog log;
        DrawPortDrawSymbol(&context_, 97, 15, 4);
        const auto out = Named(log, "ScriptStringOut");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].args.back(), double(u'α'));
    }
    context_.style.font = int16_t(IndexOf(u"Comic Neue") + 1);
    DrawPortSetTextStyle(&context_);
    {
        plat::CallLog log;
        DrawPortDrawSymbol(&context_, 97, 15, 4);
        EXPECT_EQ(Named(log, "ScriptStringOut").size(), 0u);
        const auto out = Named(log, "TextOutA");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].args.back(), 0x61);
    }
}

// Half opacity takes the colour half way to white: (200 + 255) / 2 gives 227 and (0 + 255) / 2
// gives 127, both cut down to whole numbers.
TEST_F(TextSymbols, FilledHatTakesTheFadedStyleColour) {
    Begin(u"DejaVu Sans", 16);
    canvas_->port.background = RGB(255, 255, 255);
    context_.style.red = 201;  // RGB (200, 0, 0)
    context_.opacity = 0.5f;
    DrawPortState.fraction = 0.5f;
    const RECT rect{20, 10, 60, 30};
    DrawPortOverHat(&rect, &context_, 1.0f);
    const COLORREF want = DrawPortStyleColor(&context_);
    EXPECT_EQ(want, RGB(227, 127, 127));
    // Inside the head's tip and inside its left wing (the notch rises to y 15 in the middle).
    EXPECT_EQ(plattest::RgbAt(canvas_->View(), 40, 12), want);
    EXPECT_EQ(plattest::RgbAt(canvas_->View(), 30, 21), want);
    EXPECT_EQ(plattest::RgbAt(canvas_->View(), 40, 24), RGB(255, 255, 255));

    plat::CallLog log;
    // A box 3 pixels high is too flat for a filled head, so the hat becomes two plain lines.
    const RECT flat{20, 10, 60, 13};
    DrawPortOverHat(&flat, &context_, 1.0f);
    EXPECT_EQ(Named(log, "Polygon").size(), 0u);
    EXPECT_EQ(Named(log, "LineTo").size(), 2u);
}

using TextBracket = TextFixture;

// Uses a port of its own so that it can look at the DC before, inside and after the bracket. Pen,
// background mode and port mode must all come back.
TEST_F(TextBracket, BeginAndEndLeaveTheContextAsFound) {
    plattest::MemoryCanvas canvas(40, 40);
    DrawPort port{};
    DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(canvas.dc));
    MfsRenderContext context{};
    context.port = &port;
    context.style = StyleOf(IndexOf(u"DejaVu Sans") + 1, 14);
    context.opacity = 1.0f;
    const int mode = port.mode;
    DrawPortBeginText(&context);
    HDC dc = port.dc;
    // SetBkMode returns the previous mode, so it is set to read the value and then set back at
    // once.
    const int bk = SetBkMode(dc, 2);
    SetBkMode(dc, bk);
    EXPECT_EQ(bk, TRANSPARENT);
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    DrawPortSetTextStyle(&context);
    DrawPortMakePen(&context, 3);
    EXPECT_NE(GetCurrentObject(dc, OBJ_PEN), pen);
    DrawPortEndText(&context);
    EXPECT_EQ(port.mode, mode);
    // After the bracket the port has returned to its earlier mode, so it is switched to mode 1 to
    // reach the DC again and read its pen and background mode.
    DrawPortSetMode(1, &port);
    EXPECT_EQ(GetCurrentObject(port.dc, OBJ_PEN), pen);
    EXPECT_NE(SetBkMode(port.dc, 2), TRANSPARENT);
    DrawPortSetMode(mode, &port);
    DrawPortFreeGraphics(&port);
}

// Without a given style the context takes face and size from the font selected in the DC; the bold
// flag raises size 20 to 22 and weight 1 to 2. A given style is used as it is.
TEST_F(TextBracket, MetricsAndContextsOnAPlainDC) {
    MfsRenderContext none{};
    DrawPort bare{};
    none.port = &bare;
    int a = -1, d = -1, l = -1;
    DrawPortTextMetrics(&none, &a, &d, &l);
    // Without a DC the outputs are still written: left at their starting -1 they would add up to
    // -3.
    EXPECT_EQ(a + d + l, 0);

    plattest::MemoryCanvas canvas(40, 40);
    plattest::SelectedFont font(canvas.dc, plattest::TestLogFont(u"Liberation Serif", -20));
    struct Case {
        int bold;
        int size, weight;
    } cases[] = {{0, 20, 1}, {1, 22, 2}};
    for (const Case& c : cases) {
        // Port and context have no initializers here, so the test relies on
        // DrawPortInitTextContext to fill in what is checked below.
        DrawPort port;
        MfsRenderContext context;
        DrawPortInitTextContext(&port, nullptr, &context, canvas.dc, c.bold);
        EXPECT_EQ(context.port, &port);
        EXPECT_EQ(context.opacity, 1.0f);
        EXPECT_EQ(context.style.font, IndexOf(u"Liberation Serif") + 1);
        EXPECT_EQ(context.style.size, c.size);
        EXPECT_EQ(context.style.bold, c.weight);
        EXPECT_EQ(context.style.red, 1);
        EXPECT_EQ(context.style.steps, 0);
        EXPECT_EQ(port.mode, 1);
        DrawPortFree(&port);
        EXPECT_EQ(port.mode, 0);
    }
    MfsStyle given = StyleOf(3, 9);
    DrawPort port;
    MfsRenderContext context;
    DrawPortInitTextContext(&port, &given, &context, canvas.dc, 0);
    EXPECT_EQ(context.style.font, 3);
    EXPECT_EQ(context.style.size, 9);
    DrawPortFree(&port);
}

// GDI draws an arc counterclockwise by default, so the order of the two points decides which part
// shows. The over arc runs from right to left across the top; the opening bracket runs downwards
// and the closing one upwards.
TEST_F(TextSymbols, OverMarkAndBracketArcCoordinates) {
    Begin(u"DejaVu Sans", 16);
    struct Case {
        const char* what;
        RECT rect;
        std::vector<double> arc;  // start and end points
    } cases[] = {
        {"over arc", {10, 20, 110, 60}, {95, 34, 24, 34}},
        {"over arc, small", {0, 0, 7, 5}, {5, 1, 1, 1}},
        // Fractions truncate toward zero, also below zero.
        {"over arc, negative", {-20, -10, -6, 0}, {-8, -7, -17, -7}},
        {"opening bracket", {0, 0, 40, 80}, {2, 10, 2, 70}},
        {"closing bracket", {0, 0, 40, 80}, {37, 70, 37, 10}},
        {"opening bracket, negative", {-40, -80, 0, 0}, {-37, -70, -37, -10}},
    };
    for (const Case& c : cases) {
        plat::CallLog log;
        const std::string what = c.what;
        // The wording of a case picks the function and its side argument, so renaming a case can
        // change what it tests.
        if (what.starts_with("over"))
            DrawPortOverArc(&c.rect, &context_, 1.0f);
        else
            DrawPortBracketArc(&c.rect, &context_, what.starts_with("opening") ? 1 : 0, 1.0f);
        const auto arcs = Named(log, "Arc");
        ASSERT_EQ(arcs.size(), 1u) << c.what;
        // The first four arguments of Arc are the bounding box, which is skipped here.
        const std::vector<double> points(arcs[0].args.begin() + 4, arcs[0].args.end());
        EXPECT_EQ(points, c.arc) << c.what;
    }
}

// LineTo leaves out its last pixel, so a shaft covering x 50 ends at 51. With heads the shaft
// moves down: at width 2 the head reaches 4 pixels back and 4 to each side, and the shaft goes
// from y 20 to 25.
TEST_F(TextSymbols, OverArrowStrokes) {
    Begin(u"DejaVu Sans", 16);
    using Stroke = std::vector<double>;  // from x, y, to x, y
    struct Case {
        float width;
        int left, right;
        std::vector<Stroke> strokes;
    } cases[] = {
        {2.0f, 0, 0, {{10, 20, 51, 20}}},
        {2.0f,
         1,
         1,
         {{10, 25, 51, 25},
          {14, 21, 10, 25},
          {14, 29, 10, 25},
          {46, 21, 50, 25},
          {46, 29, 50, 25}}},
        {0.4f, 0, 1, {{10, 23, 51, 23}, {48, 21, 50, 23}, {48, 25, 50, 23}}},
    };
    const RECT line{10, 20, 50, 20};
    for (const Case& c : cases) {
        plat::CallLog log;
        DrawPortOverArrow(&line, &context_, c.width, c.left, c.right);
        std::vector<Stroke> strokes;
        double x = 0, y = 0;
        // Follows the current position as GDI does: MoveToEx sets it, and LineTo adds a stroke
        // from it and moves it on. The strokes are compared in drawing order: shaft, left head,
        // right head.
        for (const plat::CallRecord& r : log.Records()) {
            if (r.name == "MoveToEx") {
                x = r.args[0];
                y = r.args[1];
            } else if (r.name == "LineTo") {
                strokes.push_back({x, y, r.args[0], r.args[1]});
                x = r.args[0];
                y = r.args[1];
            }
        }
        EXPECT_EQ(strokes, c.strokes) << "width " << c.width << " heads " << c.left << c.right;
    }
}

TEST_F(TextSymbols, BracketPairsInTheSymbolFace) {
    Begin(u"DejaVu Sans", 16);
    // The Symbol face at 30 pixels, measured here for comparison.
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, so it matches the
    // size 30 passed to the functions below.
    lf.lfHeight = -30;
    lf.lfCharSet = SYMBOL_CHARSET;
    WStrCopy(lf.lfFaceName, u"Symbol");
    HFONT symbol = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(Dc(), symbol);
    TEXTMETRICW tm{};
    GetTextMetricsW(Dc(), &tm);
    const char paren = '(';
    SIZE parenSize{};
    GetTextExtentPoint32A(Dc(), &paren, 1, &parenSize);
    SelectObject(Dc(), old);
    DeleteObject(symbol);

    int open = -1, close = -1, ascent = -1, descent = -1;
    DrawPortMeasureBracketPair(&open, &close, &context_, '(', ')', 30, &ascent, &descent);
    EXPECT_EQ(open, parenSize.cx);
    EXPECT_GT(close, 0);
    // The reported ascent leaves out the internal leading. The drawing check below subtracts the
    // full ascent, because DrawTextW is given the top of the whole cell.
    EXPECT_EQ(ascent, tm.tmAscent - tm.tmInternalLeading);
    EXPECT_EQ(descent, tm.tmDescent);

    plat::CallLog log;
    DrawPortDrawBracketPair(&context_, '(', ')', 30, 50);
    const auto draws = Named(log, "DrawTextW");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], 10);
    EXPECT_EQ(draws[0].args[1], 40 - tm.tmAscent);
    // The last argument of the draw call is the distance to the closing bracket: 10 + 50 = 60.
    EXPECT_EQ(draws[1].args[0], 60);
    EXPECT_EQ(draws[1].args.back(), double(')'));
}

TEST_F(TextSymbols, SymbolCodesInOtherCases) {
    Begin(u"DejaVu Sans", 16);
    // Codes drawn with lines by the text engine make no text call here.
    for (int code : {256, 258, 259}) {
        plat::CallLog log;
        DrawPortDrawSymbol(&context_, code, 15, 4);
        for (const plat::CallRecord& r : log.Records())
            EXPECT_TRUE(r.name != "ScriptStringOut" && r.name != "TextOutA" &&
                        r.name != "TextOutW" && r.name != "DrawTextW")
                << code << " " << r.name;
    }
    // Printing to a printer draws the glyph with TextOutW.
    const PrintScaleRecord saved = PrintScale;
    // PrintScale is shared by the whole program, so the saved record is put back before the width
    // check and before other tests run.
    PrintScale.printing = 1;
    PrintScale.printMode = 0;
    {
        plat::CallLog log;
        DrawPortDrawSymbol(&context_, 97, 15, 4);
        EXPECT_EQ(Named(log, "ScriptStringOut").size(), 0u);
        ASSERT_EQ(Named(log, "TextOutW").size(), 1u);
    }
    PrintScale = saved;
    // On a Symbol-set port font the code byte is measured.
    LOGFONTW lf = plattest::TestLogFont(u"Symbol", -16);
    lf.lfCharSet = SYMBOL_CHARSET;
    // Replaces the port's font directly in the DC, leaving the context's style alone, so the width
    // must come from the font actually selected. As a local it is gone before TearDown ends the
    // bracket.
    plattest::SelectedFont symbol(Dc(), lf);
    const char byte = 0x61;
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(Dc(), &byte, 1, &size));
    EXPECT_EQ(DrawPortSymbolWidth(&context_, 97, 12), size.cx);
}

// The division drops the fraction, so 17 still gives 1 and 18 gives 2, and sizes below 9 are held
// at 1. The context has no port: the style is enough.
TEST_F(TextSymbols, PenWidthIsANinthOfTheSize) {
    const std::pair<int, int> sizes[] = {{0, 1}, {8, 1}, {9, 1}, {17, 1}, {18, 2}, {40, 4}};
    for (const auto& [size, pen] : sizes) {
        MfsRenderContext c{};
        c.style = StyleOf(1, size);
        EXPECT_EQ(DrawPortSymbolPenWidth(&c), pen) << size;
    }
}

using TextGolden = TextFixture;

// Draws the same label whole in one face and in pieces in the other, so both paths are compared
// with a stored picture.
TEST_F(TextGolden, MixedLabelInTwoFaces) {
    struct Case {
        const char16_t* face;
        const char* golden;
    } cases[] = {{u"Comic Neue", "text_run_comic"}, {u"DejaVu Sans", "text_run_dejavu"}};
    const std::u16string text = u"Kut α = 45°";
    for (const Case& c : cases) {
        plattest::MemoryCanvas canvas(160, 32);
        DrawPort port{};
        DrawPortSetGraphicsFrom(&port, PortGraphicsCreate(canvas.dc));
        MfsRenderContext context{};
        context.port = &port;
        context.style = StyleOf(IndexOf(c.face) + 1, 16);
        context.x = 4;
        context.baseline = 22;
        context.opacity = 1.0f;
        DrawPortBeginText(&context);
        DrawPortSetTextStyle(&context);
        int ascent = 0, descent = 0, leading = 0;
        DrawPortTextMetrics(&context, &ascent, &descent, &leading);
        TextFontCache cache = 1;
        // Measuring first also fills the cache, which the drawing call then uses.
        const int width = DrawPortTextExtent(&context, &cache, text.data(), int(text.size()));
        DrawPortDrawTextRun(int(text.size()), &cache, &context, text.data(), ascent, descent);
        DrawPortEndText(&context);
        DrawPortFreeGraphics(&port);

        const plat::PixelView view = canvas.View();
        EXPECT_TRUE(plattest::CompareToGolden(c.golden, view));
        // Independent of the picture: ink only inside the text's extent and cell, black ink
        // present, and some ink in the part where α stands.
        int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
        bool black = false;
        // Finds the box around everything that is not white. With no ink at all the limits would
        // pass, but the check for black would fail.
        for (const auto& [x, y] : plattest::PixelsNot(view, RGB(255, 255, 255))) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            black = black || plattest::RgbAt(view, x, y) == RGB(0, 0, 0);
        }
        EXPECT_TRUE(black) << c.golden;
        EXPECT_GE(minX, 4) << c.golden;
        // One pixel of spill is allowed on the right and two above the ascent, but none on the
        // left or below the descent.
        EXPECT_LE(maxX, 4 + width + 1) << c.golden;
        EXPECT_GE(minY, 22 - ascent - 2) << c.golden;
        EXPECT_LE(maxY, 22 + descent) << c.golden;
    }
}
