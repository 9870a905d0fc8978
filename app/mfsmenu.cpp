// The drawn pop-up menu's rules; see mfsmenu.h.
#include "app/mfsmenu.h"

#include <algorithm>

// Computes the pop-up menu's geometry without keeping any state. Cells become rectangles in menu
// coordinates, placement turns those into a position in the work area, and hit testing and key
// steps work on the same cells. Callers must therefore pass the cells in the order and number they
// were arranged in.
MfsMenuCell MfsMenuTextCell(int textWidth, int ascent, int descent) {
    return MfsMenuCell{kMfsMenuCheckWidth + textWidth + 4, ascent + descent + 6, false, false};
}

// Widths 30, 50 and 40, all 20 high, with columnEvery 2: the first column spans x 2 to 52, the
// second 52 to 92, and the menu is 94 x 44. No cells leave just the frame, 4 x 4.
MfsMenuGeometry MfsMenuArrange(const std::vector<MfsMenuCell>& cells, int columnEvery) {
    MfsMenuGeometry g{};
    g.items.resize(cells.size());
    int x = kMfsMenuBorder, bottom = kMfsMenuBorder;
    size_t first = 0;
    while (first < cells.size()) {
        const size_t end =
            columnEvery > 0 ? std::min(cells.size(), first + size_t(columnEvery)) : cells.size();
        int width = 0, y = kMfsMenuBorder;
        for (size_t i = first; i < end; ++i) width = std::max(width, cells[i].width);
        for (size_t i = first; i < end; ++i) {
            const int h = cells[i].separator ? kMfsMenuSeparatorHeight : cells[i].height;
            g.items[i] = RECT{x, y, x + width, y + h};
            y += h;
        }
        bottom = std::max(bottom, y);
        x += width;
        first = end;
    }
    g.width = x + kMfsMenuBorder;
    g.height = bottom + kMfsMenuBorder;
    return g;
}

POINT MfsMenuPlace(const MfsMenuGeometry& g, int index, POINT at, const RECT& work) {
    POINT p{at.x, at.y};
    if (index >= 0 && size_t(index) < g.items.size()) {
        const RECT& r = g.items[size_t(index)];
        p.x = at.x - r.left;
        // For an item from 22 to 42 and at.y 590, the top is 590 - 22 - 10 = 558.
        p.y = at.y - r.top - (r.bottom - r.top) / 2;
    }
    if (p.y + g.height > work.bottom - kMfsMenuEdgeMargin) {
        p.y = work.bottom - kMfsMenuEdgeMargin - g.height;
        p.x += kMfsMenuShiftRight;
    }
    // Tested after the bottom, so the top wins for a menu too tall to fit, which has then moved
    // right twice, by 42.
    if (p.y < work.top) {
        p.y = work.top;
        p.x += kMfsMenuShiftRight;
    }
    if (p.x + g.width > work.right) p.x = work.right - g.width;
    // Comes last, so a menu wider than the work area keeps its left edge visible.
    if (p.x < work.left) p.x = work.left;
    return p;
}

int MfsMenuHit(const MfsMenuGeometry& g, const std::vector<MfsMenuCell>& cells, POINT p) {
    for (size_t i = 0; i < g.items.size(); ++i) {
        const RECT& r = g.items[i];
        // Right and bottom edges are exclusive, so a point on a shared border belongs to one item
        // only.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return cells[i].separator ? -1 : int(i);
    }
    return -1;
}

int MfsMenuStep(const std::vector<MfsMenuCell>& cells, int from, int delta, int columnEvery) {
    const int n = int(cells.size());
    bool any = false;
    for (const MfsMenuCell& c : cells) any = any || !c.separator;
    if (!any || delta == 0) return any && from >= 0 && from < n ? from : -1;
    if (delta == 1 || delta == -1) {
        // Starting just outside the list makes the first step land on item 0 or n - 1. The loop
        // ends because a non-separator is known to exist; greyed items are not passed over.
        int i = from < 0 ? (delta > 0 ? -1 : n) : from;
        do {
            i = (i + delta + n) % n;
        } while (cells[size_t(i)].separator);
        return i;
    }
    if (columnEvery <= 0 || from < 0) return from;
    const int to = from + delta;
    // With 5 items in columns of 2, Right from 2 reaches 4, but from 3 it stays.
    if (to < 0 || to >= n || cells[size_t(to)].separator) return from;
    return to;
}
