// Helpers of the layout and editing tests of markup trees: reading markup into an owned tree,
// laying it out on the fixed-metrics text port, and reading a tree back as markup.
#pragma once

#include <memory>
#include <string>

#include "tests/support/draw_fixture.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/mfs_check.h"
#include "tests/support/test_fonts.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

struct MfsTreeFreer {
    void operator()(MfsNode* n) const { MfsTreeFree(n); }
};
using MfsTree = std::unique_ptr<MfsNode, MfsTreeFreer>;

// Reads markup without callbacks; fails the test when it does not read.
MfsNode* ReadTree(const std::u16string& markup);
// A style with only the size set.
MfsStyle SizeStyle(int size);
// A context without a port in a style of the size, at the origin.
MfsRenderContext SizedContext(int size, DrawPort* port = nullptr);
// Lays the tree out in a style of the size.
void LayOut(MfsNode* tree, int size);
// The tree written as markup (UTF-8).
std::string MarkupOf(MfsNode* tree);

class MarkupTreeTest : public DrawFixture {
  protected:
    FakeTextPort text;
};

// The real text services over the private test fonts, with the font table built for them.
class RealTextTest : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A black style in a face of the font table at a size.
    static MfsStyle StyleIn(const char16_t* face, int size);

  private:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};
