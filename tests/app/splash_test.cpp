// The splash window's rules: the layout strings, the credits mask, the pages and their placement,
// the composed face and which presses close the window.
#include "app/splash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tests/app/credits_lines.h"
#include "tests/support/draw_fixture.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

// Calls the splash functions directly, mostly as tables of inputs and expected results walked by a
// loop. The figures build on one another: a row's opacity scales the mask alpha, and that alpha
// darkens the composed face. Layout strings give the band that pages are placed in, and the
// credits tests apply this to page trees laid out over a canvas. Trees from SplashPageParse and
// the cairo surfaces belong to the test that got them, which must free them.
TEST(SplashRules, TheMaskFadesRowsInAndOutAndFollowsTheTextsGrey) {
    // Full opacity is 72 % of 255, 183.6 cut to 183. In a fade band it is scaled by the distance
    // to the nearer end row: row 19 gives 183.6 * 19 / 20 = 174.42, so 174. Cutting to 183 before
    // scaling would give 173. Row 150 is 19 rows before the last row, 169, and so gives 174 too.
    const struct {
        int i, rows, fade, opacity;
    } rows[] = {
        {0, 170, 20, 0},     {10, 170, 20, 91},   {19, 170, 20, 174},  // fading in
        {20, 170, 20, 183},  {149, 170, 20, 183},                      // inside: 72 %
        {150, 170, 20, 174}, {169, 170, 20, 0},                        // fading out
        {0, 170, 0, 183},    {169, 170, 0, 183},                       // no fade band
    };
    for (const auto& r : rows)
        EXPECT_EQ(SplashRowOpacity(r.i, r.rows, r.fade), r.opacity) << r.i << " of " << r.rows;
    // The alpha is the text's darkness scaled by the row's opacity, with grey as the plain mean of
    // the three channels. Grey 128 gives (255 - 128) * 183 / 255 = 91; pure red has a mean of 85
    // and gives 170 at opacity 255.
    const struct {
        int r, g, b, a, alpha;
    } pixels[] = {{255, 255, 255, 183, 0},
                  {0, 0, 0, 183, 183},
                  {128, 128, 128, 183, 91},
                  {0, 0, 0, 0, 0},
                  {255, 0, 0, 255, 170}};
    for (const auto& p : pixels) EXPECT_EQ(SplashMaskAlpha(p.r, p.g, p.b, p.a), p.alpha);
}

TEST(SplashRules, LayoutStringsGiveTheBandOrTheFallback) {
    // The numbers come as top, left, bottom, right, not in RECT's field order, then the scroll
    // top, the fade and two right edges for the mask: the seventh number for About, the eighth for
    // Start. A ninth is ignored. The number too big for 32 bits ends the reading after two, so
    // that string takes the fallback as well, whose scroll top is the band's bottom.
    const struct {
        const char16_t* text;
        int mode;
        RECT band;
        int32_t scrollTop, fade, maskRight;
    } cases[] = {
        {u"140 30 310 265 130 20 540 580", kSplashModeAbout, {30, 140, 265, 310}, 130, 20, 540},
        {u"140 30 310 265 130 20 540 580", kSplashModeStart, {30, 140, 265, 310}, 130, 20, 580},
        {u"  140\t30 310 265 130 20 540 580 9",
         kSplashModeStart,
         {30, 140, 265, 310},
         130,
         20,
         580},
        // Fewer than eight numbers: the client inset by 10.
        {u"140 30 310 265 130 20 540", kSplashModeAbout, {10, 10, 590, 330}, 330, 0, 590},
        {u"140 30 31000000000 265 130 20 540 580",
         kSplashModeAbout,
         {10, 10, 590, 330},
         330,
         0,
         590},
        {u"", kSplashModeAbout, {10, 10, 590, 330}, 330, 0, 590},
        {nullptr, kSplashModeAbout, {10, 10, 590, 330}, 330, 0, 590},
    };
    for (const auto& c : cases) {
        const SplashLayout l = SplashLayoutOf(c.text, c.mode, 600, 340);
        EXPECT_EQ(l.text.left, c.band.left);
        EXPECT_EQ(l.text.top, c.band.top);
        EXPECT_EQ(l.text.right, c.band.right);
        EXPECT_EQ(l.text.bottom, c.band.bottom);
        EXPECT_EQ(l.scrollTop, c.scrollTop);
        EXPECT_EQ(l.fade, c.fade);
        EXPECT_EQ(l.maskRight, c.maskRight);
    }
    RECT click{};
    EXPECT_FALSE(SplashClickRectOf(u"-1", &click));
    EXPECT_FALSE(SplashClickRectOf(u"1 2 3", &click));
    // Again top, left, bottom, right. Four readable numbers are enough: the negative right edge is
    // kept, though it lies left of the left edge.
    ASSERT_TRUE(SplashClickRectOf(u"10 20 30 -40", &click));
    EXPECT_EQ(click.top, 10);
    EXPECT_EQ(click.left, 20);
    EXPECT_EQ(click.bottom, 30);
    EXPECT_EQ(click.right, -40);
}

TEST(SplashRules, NumbersAreReadWithinThirtyTwoBits) {
    // Reading stops at the first number that does not fit and keeps those before it, so the 1
    // after 99999999999 is not reached. In "7 2x 3" the 2 still counts and the x ends the reading.
    // The count is capped at the array size passed in.
    const struct {
        const char16_t* text;
        int count;
        int32_t first;
    } cases[] = {
        {u"2147483647", 1, 2147483647},
        {u"-2147483648", 1, INT32_MIN},
        {u"2147483648", 0, 0},
        {u"99999999999 1", 0, 0},
        {u"7 2x 3", 2, 7},
        {u"-", 0, 0},
        {u"1 2 3 4 5 6 7 8 9 10", 8, 1},
    };
    for (const auto& c : cases) {
        int32_t n[8] = {};
        EXPECT_EQ(SplashReadNumbers(c.text, n, 8), c.count);
        if (c.count > 0) {
            EXPECT_EQ(n[0], c.first);
        }
    }
}

TEST(SplashRules, PagesLoopAndArePlacedInTheBand) {
    int page = 0;
    std::vector<int> seen;
    // Seven steps, so that the wrap from page 5 back to 0 shows.
    for (int i = 0; i < 7; ++i) {
        seen.push_back(page);
        page = SplashNextPage(page);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    for (int n = 0; n < kSplashPages; ++n) {
        MfsNode* tree = SplashPageParse(n);
        ASSERT_NE(tree, nullptr) << n;
        EXPECT_EQ(tree->type, kMfsColumn);
        EXPECT_EQ(tree->typeParam, 1);  // centred
        MfsFreeTree(tree);
    }
    EXPECT_EQ(SplashPageParse(kSplashPages), nullptr);
    EXPECT_EQ(SplashPageParse(-1), nullptr);

    const RECT band{30, 140, 265, 310};
    // An unplaced page of height 40 is centred, 140 + 65 = 205, and then moved down by 12 to 217.
    // A page that already has a position keeps it.
    EXPECT_EQ(SplashPageY(kSplashUnplaced, band, 12, 40), 140 + (310 - 40 - 140) / 2 + 12);
    EXPECT_EQ(SplashPageY(200, band, 12, 40), 200);
    // Centring divides in integers: 195 / 2 gives 97. Right alignment also leaves room for the
    // overhang of 3, giving 162.
    const struct {
        int align, width, x;
    } places[] = {
        {0, 100, 30},
        {1, 100, (30 + 265 - 100) / 2},
        {2, 100, 265 - 100 - 3},
        // Wider than the band: from its left edge, never cut off at it.
        {1, 300, 30},
        {2, 300, 30},
        {0, 300, 30},
    };
    for (const auto& p : places)
        EXPECT_EQ(SplashPageX(p.align, band, p.width, 3), p.x) << p.align << " " << p.width;
    // The page is gone once its bottom is above the limit: 100 + 29 = 129 is, exactly 130 is not
    // yet.
    EXPECT_TRUE(SplashPageGone(100, 29, 130));
    EXPECT_FALSE(SplashPageGone(100, 30, 130));
}

// The credits pages laid out in their style with the test fonts.
class SplashCredits : public FontsDrawFixture {
  protected:
    void SetUp() override {
        FontsDrawFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        canvas_ = std::make_unique<CanvasPort>(600, 340);
        // The context holds a bare pointer into the canvas, so the canvas must outlive every
        // layout made with it.
        rc_ = MfsRenderContext{&canvas_->port, SplashCreditsStyle(), 0, 0, 1.0f};
    }
    void TearDown() override {
        canvas_.reset();
        FontsDrawFixture::TearDown();
    }
    std::unique_ptr<CanvasPort> canvas_;
    MfsRenderContext rc_{};
};

TEST_F(SplashCredits, TheVersionLineNamesTheVersionAndTheBuild) {
    MfsNode* page = SplashPageParse(0);
    ASSERT_NE(page, nullptr);
    MfsLayout(&rc_, page);
    std::vector<std::u16string> texts;
    for (const CreditsLine& line : CreditsLines(page)) texts.push_back(line.text);
    MfsFreeTree(page);
    // Guards the indexing below. It stands after MfsFreeTree so that a failure here does not leak
    // the tree.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Dorvane");
    EXPECT_EQ(texts[1], u"Verzija 5.03 (izdanje 1014)");
}

TEST_F(SplashCredits, EveryLineOfEveryPageFitsTheBand) {
    const SplashLayout layout =
        SplashLayoutOf(u"140 30 310 265 130 20 540 580", kSplashModeAbout, 600, 340);
    for (int n = 0; n < kSplashPages; ++n) {
        MfsNode* page = SplashPageParse(n);
        ASSERT_NE(page, nullptr) << n;
        MfsLayout(&rc_, page);
        // Must follow MfsLayout, as it places the page by the laid out width and overhang.
        const int x = SplashPageX(page->typeParam, layout.text, page->width, page->overhang);
        int shown = 0;
        for (const CreditsLine& line : CreditsLines(page)) {
            if (line.text.empty()) continue;
            ++shown;
            EXPECT_GE(x + line.left, layout.text.left) << "page " << n << " line " << shown;
            EXPECT_LE(x + line.left + line.width, layout.text.right)
                << "page " << n << " line " << shown;
        }
        // Keeps the loop from passing on a page with no visible text.
        EXPECT_GE(shown, 2) << n;
        MfsFreeTree(page);
    }
}

TEST(SplashRules, TheFaceIsThePictureDarkenedWhereTheTextIs) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_surface_t* text = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 2);
    // Fills a 4 x 2 surface and returns its pixels with the stride in pixels, not bytes. Cairo
    // needs the flush before direct access and the dirty mark after it.
    auto fill = [](cairo_surface_t* s, uint32_t v) {
        cairo_surface_flush(s);
        auto* p = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
        const int stride = cairo_image_surface_get_stride(s) / 4;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) p[y * stride + x] = v;
        cairo_surface_mark_dirty(s);
        return std::pair{p, stride};
    };
    fill(picture, 0xFFC80000);  // opaque red
    auto [t, stride] = fill(text, 0x00FFFFFF);
    t[0] = 0x00000000;       // black text at (0, 0)
    t[1] = 0x00808080;       // grey at (1, 0)
    t[3] = 0x00000000;       // black beyond the mask's right edge
    t[stride] = 0x00000000;  // black below the band
    // The pixels were written again after fill marked the surface, so it is marked once more.
    cairo_surface_mark_dirty(text);
    // The band is row 0, columns 0 to 2. With no fade its single row has the full opacity of 183.
    const SplashLayout layout{{0, 0, 3, 1}, 0, 0, 3};
    cairo_surface_t* face = SplashComposeFace(picture, text, layout);
    ASSERT_NE(face, nullptr);
    cairo_surface_flush(face);
    const auto* f = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(face));
    const int fs = cairo_image_surface_get_stride(face) / 4;
    // Red 200 is scaled by what the mask lets through: 200 * 72 / 255 = 56, and for the grey pixel
    // 200 * 164 / 255 = 128. The face stays opaque.
    EXPECT_EQ(f[0], 0xFF000000u | uint32_t(200 * (255 - 183) / 255) << 16);
    EXPECT_EQ(f[1], 0xFF000000u | uint32_t(200 * (255 - 91) / 255) << 16);
    EXPECT_EQ(f[2], 0xFFC80000u);   // white text: the picture
    EXPECT_EQ(f[3], 0xFFC80000u);   // outside the mask area
    EXPECT_EQ(f[fs], 0xFFC80000u);  // below the band
    cairo_surface_destroy(face);
    // Without text, the picture alone.
    face = SplashComposeFace(picture, nullptr, layout);
    ASSERT_NE(face, nullptr);
    cairo_surface_flush(face);
    // The black text darkened this pixel before, so the plain red shows that no mask was applied.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(face))[0],
              0xFFC80000u);
    cairo_surface_destroy(face);
    cairo_surface_destroy(text);
    cairo_surface_destroy(picture);
}

TEST(SplashRules, EveryPressClosesOnlyItsOwnAreConsumed) {
    // A key or button press closes wherever it lands, but is consumed only on the splash. A click
    // is reported only for the left button on the splash inside the rectangle, whose right and
    // bottom edges count as inside, unlike in PtInRect: (30, 40) hits and (31, 40) misses.
    const RECT click{10, 20, 30, 40};
    const struct {
        const char* what;
        SplashInput input;
        bool onSplash;
        POINT at;
        const RECT* rect;
        SplashFilterResult result;
    } cases[] = {
        {"key on the splash", SplashInput::Key, true, {15, 25}, &click, {true, true, false}},
        {"key elsewhere", SplashInput::Key, false, {15, 25}, &click, {true, false, false}},
        {"click inside", SplashInput::LeftButton, true, {15, 25}, &click, {true, true, true}},
        {"top left edge", SplashInput::LeftButton, true, {10, 20}, &click, {true, true, true}},
        {"bottom right edge", SplashInput::LeftButton, true, {30, 40}, &click, {true, true, true}},
        {"just outside", SplashInput::LeftButton, true, {31, 40}, &click, {true, true, false}},
        {"no rectangle", SplashInput::LeftButton, true, {15, 25}, nullptr, {true, true, false}},
        {"click elsewhere", SplashInput::LeftButton, false, {15, 25}, &click, {true, false, false}},
        {"right button inside",
         SplashInput::OtherButton,
         true,
         {15, 25},
         &click,
         {true, true, false}},
        {"anything else", SplashInput::Other, true, {15, 25}, &click, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SplashFilterResult r = SplashFilterDecide(c.input, c.onSplash, c.at, c.rect);
        EXPECT_EQ(r.close, c.result.close);
        EXPECT_EQ(r.consumed, c.result.consumed);
        EXPECT_EQ(r.click, c.result.click);
    }
}

}  // namespace
