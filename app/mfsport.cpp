// Formulas in ordinary windows; see mfsport.h.
#include "app/mfsport.h"

#include "draw/fonttable.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

// Measures formula trees and places them in rectangles. The fit and ideal-size functions mark the
// tree dirty, lay it out and then read its width, ascent and descent. Alignment runs no layout
// itself, so the tree must already carry its final measurements.
int MfsPortFontIndex(const char16_t* face) {
    const int index = FontTableFind(face);
    return index >= 0 ? index + 1 : 0;
}

void MfsPortAlignText(const MfsNode* tree, MfsRenderContext* rc, const Rect16& rect,
                      int alignment) {
    const int height = tree->ascent + tree->descent;
    // A box 20 high in a rectangle from 10 to 50 gets top 20; with ascent 15 the baseline is 35.
    const int top = rect.top + (rect.bottom - rect.top - height) / 2;
    rc->baseline = MfsClamp16(top + tree->ascent);
    const int room = rect.right - rect.left;
    int x = rect.left;
    if (alignment == kMfsAlignCentre && tree->width <= room)
        x = rect.left + (room - tree->width) / 2;
    if (alignment == kMfsAlignRight) x = rect.right - tree->width;
    rc->x = MfsClamp16(x);
}

int MfsPortFit(MfsRenderContext* rc, MfsNode* tree, int width, int height) {
    int steps = 0;
    for (;;) {
        MfsMarkTreeDirty(tree);
        MfsLayout(rc, tree);
        const bool fits = tree->width <= width && tree->ascent + tree->descent <= height;
        // Tested after each layout, so the tree leaves laid out at the returned step count even
        // when it still does not fit.
        if (fits || steps == kMfsFitSteps) return steps;
        ++rc->style.steps;
        ++steps;
    }
}

void MfsPortIdealSize(MfsRenderContext* rc, MfsNode* tree, int* width, int* height) {
    *width = *height = 2 * kMfsButtonInset;
    if (!tree) return;
    MfsMarkTreeDirty(tree);
    MfsLayout(rc, tree);
    *width += tree->width;
    *height += tree->ascent + tree->descent;
}
