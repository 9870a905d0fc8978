// Markup layout on the real text services with the test fonts: a run measures as the services
// measure its text, and a point at each unit boundary maps back to that boundary.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "draw/textout.h"
#include "kernel/textstyle.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/test_fonts.h"
#include "text/mfslayout.h"

namespace {

class MfsRenderGolden : public DrawFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        DrawFixture::SetUp();
        FontTableFree();
        TextStyleDefaultsReset();
        ASSERT_EQ(FontTableBuild(), 1);
        ASSERT_EQ(FontTableSetDefaults(), 1);
    }
    void TearDown() override {
        DrawPortStacksFree();
        FontTableFree();
        TextStyleDefaultsReset();
        DrawFixture::TearDown();
        fonts_.reset();
    }
    static MfsStyle StyleIn(const char16_t* face, int size) {
        MfsStyle s{};
        s.font = int16_t(FontTableFind(face) + 1);
        s.size = int16_t(size);
        s.red = s.green = s.blue = 1;
        return s;
    }
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

TEST_F(MfsRenderGolden, RunWidthIsTheTextExtentAndBoundariesMapBack) {
    CanvasPort canvas(240, 160);
    const std::u16string text = u"Kut ABC = 45°";
    for (int size : {12, 20}) {
        MfsStyle style = StyleIn(u"DejaVu Sans", size);
        MfsNode* run = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
        MfsRenderContext rc{&canvas.port, style, 10, 80, 1.0f};
        MfsLayout(&rc, run);

        MfsRenderContext measure = rc;
        DrawPortBeginText(&measure);
        DrawPortSetTextStyle(&measure);
        TextFontCache cache = kTextCacheUnknown;
        EXPECT_EQ(run->width, DrawPortTextExtent(&measure, &cache, text.data(), int(text.size())));
        std::vector<int> xs;
        for (int i = 0; i <= int(text.size()); ++i)
            xs.push_back(i == 0 ? 0 : DrawPortTextExtent(&measure, &cache, text.data(), i));
        DrawPortEndText(&measure);

        for (int i = 0; i < int(text.size()); ++i) {
            const POINT p{10 + xs[size_t(i)], 78};
            EXPECT_EQ(MfsPointToCaret(run, &rc, p, nullptr), i) << "size " << size << " at " << i;
        }
        MfsTreeFree(run);
    }
}

}  // namespace
