#include "tests/draw/font_fixture.h"

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/textstyle.h"

void FontFixture::SetUp() {
    fonts_ = std::make_unique<plattest::ScopedTestFonts>();
    ASSERT_TRUE(fonts_->ok());
    DrawFixture::SetUp();
    FontTableFree();
    TextStyleDefaultsReset();
    ASSERT_EQ(FontTableBuild(), 1);
    ASSERT_EQ(FontTableSetDefaults(), 1);
}

void FontFixture::TearDown() {
    DrawPortStacksFree();
    FontTableFree();
    TextStyleDefaultsReset();
    DrawFixture::TearDown();
    fonts_.reset();
}

int FontFixture::IndexOf(const char16_t* face) {
    const int i = FontTableFind(face);
    EXPECT_GT(i, 0) << "face missing from the table";
    return i;
}
