/*
 * Reads markup into trees, lays them out in a style that sets only a size, and writes them back as
 * markup. It also gives the tests on real fonts their setup and teardown.
 */
#include "tests/text/markup_trees.h"

#include <gtest/gtest.h>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "kernel/textstyle.h"
#include "tests/text/markup_fixture.h"
#include "text/mfsmarkup.h"

MfsNode* ReadTree(const std::u16string& markup) {
    MfsNode* root = nullptr;
    const int rc = MfsParseTemplate(nullptr, &root, markup.data(), markup.size());
    // Codes 0 and 1 pass; the root is returned even when this check fails, and the caller owns it.
    EXPECT_LT(rc, 2) << U8(markup);
    return root;
}

MfsStyle SizeStyle(int size) {
    MfsStyle s{};
    s.size = int16_t(size);
    return s;
}

MfsRenderContext SizedContext(int size, DrawPort* port) {
    return MfsRenderContext{port, SizeStyle(size), 0, 0, 1.0f};
}

void LayOut(MfsNode* tree, int size) {
    MfsRenderContext rc = SizedContext(size);
    MfsLayout(&rc, tree);
}

std::string MarkupOf(MfsNode* tree) {
    return U8(WriteW(tree));
}

void RealTextTest::SetUp() {
    fonts_ = std::make_unique<plattest::ScopedTestFonts>();
    ASSERT_TRUE(fonts_->ok());
    DrawFixture::SetUp();
    ASSERT_TRUE(plattest::BuildTestFontTable());
}

// Frees in the reverse of SetUp's order; the fonts go last.
void RealTextTest::TearDown() {
    DrawPortStacksFree();
    plattest::FreeTestFontTable();
    DrawFixture::TearDown();
    fonts_.reset();
}

MfsStyle RealTextTest::StyleIn(const char16_t* face, int size) {
    MfsStyle s{};
    // The field holds the table index plus one.
    s.font = int16_t(FontTableFind(face) + 1);
    s.size = int16_t(size);
    s.red = s.green = s.blue = 1;
    return s;
}
