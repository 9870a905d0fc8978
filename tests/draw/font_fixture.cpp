/*
 * Takes the fixture down in exactly the reverse order of its set-up, so that the font table is
 * freed while the drawing fixture and the test fonts it was built on are still there.
 */
#include "tests/draw/font_fixture.h"

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/textstyle.h"

void FontFixture::SetUp() {
    fonts_ = std::make_unique<plattest::ScopedTestFonts>();
    ASSERT_TRUE(fonts_->ok());
    DrawFixture::SetUp();
    ASSERT_TRUE(plattest::BuildTestFontTable());
}

void FontFixture::TearDown() {
    DrawPortStacksFree();
    plattest::FreeTestFontTable();
    DrawFixture::TearDown();
    fonts_.reset();
}

int FontFixture::IndexOf(const char16_t* face) {
    const int i = FontTableFind(face);
    EXPECT_GT(i, 0) << "face missing from the table";
    return i;
}
