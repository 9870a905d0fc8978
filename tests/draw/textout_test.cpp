// Text output in font runs, symbol codes, over-marks and the text drawing bracket, on the test
// fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/fonttable.h"
#include "draw/plainport.h"
#include "draw/portgdi.h"
#include "draw/symboltable.h"
#include "draw/textout.h"
#include "kernel/heap.h"
#include "plat/call_log.h"
#include "plat/gdi.h"
#include "tests/draw/font_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

MfsStyle StyleOf(int p, int size) {
    MfsStyle s{};
    s.font = int16_t(p);
    s.size = int16_t(size);
    s.bold = s.italic = s.underline = s.overMark = s.width = 1;
    s.red = s.green = s.blue = 1;
    return s;
}

std::vector<plat::CallRecord> Named(const plat::CallLog& log, const std::string& name) {
    std::vector<plat::CallRecord> out;
    for (const plat::CallRecord& r : log.Records())
        if (r.name == name) out.push_back(r);
    return out;
}

// A canvas port with a text context in a face at a size, inside the text bracket.
class TextFixture : public FontFixture {
  protected:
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
    void TearDown() override {
        if (canvas_) DrawPortEndText(&context_);
        canvas_.reset();
        FontFixture::TearDown();
    }
    HDC Dc() const { return canvas_->port.dc; }
    int WidthW(const std::u16string& s) {
        SIZE size{};
        EXPECT_TRUE(TextOutDrawW(int(s.size()), s.data(), &size, Dc()));
        return size.cx;
    }

    std::unique_ptr<CanvasPort> canvas_;
    MfsRenderContext context_{};
};

}  // namespace

using TextRuns = TextFixture;

TEST_F(TextRuns, PlainTextIsOneDrawTextAndCachedPlain) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"Kut α = 45°";
    TextFontCache cache = 1;  // as a node stores it on creation
    plat::CallLog log;
    DrawPortDrawTextRun(int(text.size()), &cache, &context_, text.data(), 12, 3);
    EXPECT_EQ(Named(log, "DrawTextW").size(), 1u);
    EXPECT_EQ(Named(log, "DrawTextA").size(), 0u);
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCachePlain));
    EXPECT_EQ(DrawPortTextExtent(&context_, &cache, text.data(), int(text.size())), WidthW(text));
}

TEST_F(TextRuns, GreekInAFaceWithoutItIsOneSymbolPiece) {
    Begin(u"Comic Neue", 16);
    const std::u16string text = u"αβ";
    TextFontCache cache = 1;
    plat::CallLog log;
    DrawPortDrawTextRun(2, &cache, &context_, text.data(), 12, 3);
    const auto a = Named(log, "DrawTextA");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(std::vector<double>(a[0].args.begin() + 3, a[0].args.end()),
              (std::vector<double>{0x61, 0x62}));
    EXPECT_EQ(Named(log, "DrawTextW").size(), 0u);
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCacheSplit));
    // A changed P starts again from unknown, and the walk records it anew.
    context_.style.font = int16_t(IndexOf(u"DejaVu Sans") + 1);
    DrawPortSetTextStyle(&context_);
    DrawPortTextExtent(&context_, &cache, text.data(), 2);
    EXPECT_EQ(cache, TextFontCacheMake(context_.style.font, kTextCachePlain));
}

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
    HGDIOBJ old = SelectObject(Dc(), symbol);
    GetTextMetricsW(Dc(), &symbolTm);
    const char alpha = 0x61;
    SIZE alphaSize{};
    TextOutDrawA(1, &alpha, &alphaSize, Dc());
    SelectObject(Dc(), old);
    DeleteObject(symbol);
    EXPECT_EQ(pieces[1].args[1], 40 - (rise + symbolTm.tmAscent - textTm.tmAscent));
    EXPECT_EQ(pieces[2].args[0], 10 + w0 + alphaSize.cx);
    EXPECT_EQ(DrawPortTextExtent(&context_, &cache, text.data(), int(text.size())),
              w0 + alphaSize.cx + WidthW(u" = 45°"));
}

TEST_F(TextRuns, ExtentWithoutAContextUsesTheDesktop) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"Trokut ABC";
    const int expected = WidthW(text);
    DrawPort bare{};
    MfsRenderContext detached = context_;
    detached.port = &bare;
    TextFontCache cache = TextFontCacheMake(context_.style.font, kTextCachePlain);
    EXPECT_EQ(DrawPortTextExtent(&detached, &cache, text.data(), int(text.size())), expected);
}

TEST_F(TextRuns, IndexAtAClick) {
    Begin(u"DejaVu Sans", 16);
    const std::u16string text = u"WiWiW";
    const int n = int(text.size());
    std::vector<INT> partial(static_cast<size_t>(n));
    INT fit = 0;
    SIZE size{};
    ASSERT_TRUE(GetTextExtentExPointW(Dc(), text.data(), n, 10000, &fit, partial.data(), &size));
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
        int index = -1, trailing = -1;
        TextFontCache cache = 1;
        DrawPortTextIndexAt(c.x, &cache, text.data(), n, &context_, &index, &trailing);
        EXPECT_EQ(index, c.index) << "x " << c.x;
        EXPECT_EQ(trailing, c.trailing) << "x " << c.x;
    }
}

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
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    DrawPortTextIndexAtW(20, Dc(), longText.data(), 300, &index, &trailing);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(trailing, 0);
}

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

TEST_F(TextSymbols, UnicodeEquivalents) {
    const std::pair<int, char16_t> rows[] = {
        {32, u'\u00A0'}, {97, u'α'}, {165, u'∞'}, {208, u'∠'}, {258, u'\u25B3'},
        {259, u'\u2013'}, {33, 0xFFFF}, {255, 0xFFFF}, {-1, 0xFFFF}, {260, 0xFFFF}};
    for (const auto& [code, ch] : rows) EXPECT_EQ(SymbolToUnicode(code), ch) << code;
    char16_t table[kSymbolCodeCount];
    SymbolTableBuild(u"α", table);
    EXPECT_EQ(table[97], 0xFFFF);
    EXPECT_EQ(table[98], u'β');
}

TEST_F(TextSymbols, Widths) {
    Begin(u"DejaVu Sans", 16);
    struct Case {
        int code, ascent, width;
    } cases[] = {{256, 30, 30}, {258, 17, 17}, {257, 32, 28}, {259, 40, 22}, {259, 31, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawPortSymbolWidth(&context_, c.code, c.ascent), c.width) << c.code;
    int alpha = 0;
    ASSERT_TRUE(TextOutMeasure(u'α', &alpha, Dc()));
    EXPECT_EQ(DrawPortSymbolWidth(&context_, 97, 15), alpha);
}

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
    const RECT flat{20, 10, 60, 13};
    DrawPortOverHat(&flat, &context_, 1.0f);
    EXPECT_EQ(Named(log, "Polygon").size(), 0u);
    EXPECT_EQ(Named(log, "LineTo").size(), 2u);
}

using TextBracket = TextFixture;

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
    const int bk = SetBkMode(dc, 2);
    SetBkMode(dc, bk);
    EXPECT_EQ(bk, TRANSPARENT);
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    DrawPortSetTextStyle(&context);
    DrawPortMakePen(&context, 3);
    EXPECT_NE(GetCurrentObject(dc, OBJ_PEN), pen);
    DrawPortEndText(&context);
    EXPECT_EQ(port.mode, mode);
    DrawPortSetMode(1, &port);
    EXPECT_EQ(GetCurrentObject(port.dc, OBJ_PEN), pen);
    EXPECT_NE(SetBkMode(port.dc, 2), TRANSPARENT);
    DrawPortSetMode(mode, &port);
    DrawPortFreeGraphics(&port);
}

TEST_F(TextBracket, MetricsAndContextsOnAPlainDC) {
    MfsRenderContext none{};
    DrawPort bare{};
    none.port = &bare;
    int a = -1, d = -1, l = -1;
    DrawPortTextMetrics(&none, &a, &d, &l);
    EXPECT_EQ(a + d + l, 0);

    plattest::MemoryCanvas canvas(40, 40);
    plattest::SelectedFont font(canvas.dc, plattest::TestLogFont(u"Liberation Serif", -20));
    struct Case {
        int bold;
        int size, weight;
    } cases[] = {{0, 20, 1}, {1, 22, 2}};
    for (const Case& c : cases) {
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
