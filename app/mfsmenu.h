// The drawn pop-up menu's rules without the toolkit: item sizes, columns, placement so that a
// given item lies at a given point inside the work area, the item under a point, and keyboard
// moves. The window (CMfsMenu, app/mfsctrls.h) measures and paints the items and runs the loop.
#pragma once

#include <vector>

#include "plat/win_types.h"

inline constexpr int kMfsMenuBorder = 2;       // the menu's frame, each side
inline constexpr int kMfsMenuCheckWidth = 13;  // the check mark's column
inline constexpr int kMfsMenuSeparatorHeight = 8;
inline constexpr int kMfsMenuEdgeMargin = 5;   // kept free above the work area's bottom
inline constexpr int kMfsMenuShiftRight = 21;  // a menu moved to fit also moves this far right

// One item's measured size; a separator takes its own height and no width.
struct MfsMenuCell {
    int width;
    int height;
    bool separator;
    bool greyed;
};

// The item size of laid-out text: check-mark column + text width + 4 wide, ascent + descent + 6
// high.
MfsMenuCell MfsMenuTextCell(int textWidth, int ascent, int descent);

// Item rectangles inside the menu (the frame included) and the menu's size. With columnEvery above
// 0 every columnEvery-th item starts a new column right of the last; each column is as wide as its
// widest item, and every item spans its column.
struct MfsMenuGeometry {
    std::vector<RECT> items;
    int width;
    int height;
};
MfsMenuGeometry MfsMenuArrange(const std::vector<MfsMenuCell>& cells, int columnEvery);

// The menu's top left for a menu of size (w, h) so that item `index` (-1: the menu's top left)
// has its left edge at at.x and its vertical middle at at.y. A menu that would reach below the
// work area less 5 pixels moves up to fit, one that would start above it starts at its top; either
// also moves 21 pixels right. It never passes the work area's right or left edge.
POINT MfsMenuPlace(const MfsMenuGeometry& g, int index, POINT at, const RECT& work);

// The item at a point in menu coordinates, or -1 (outside, or on a separator).
int MfsMenuHit(const MfsMenuGeometry& g, const std::vector<MfsMenuCell>& cells, POINT p);

// The item a key moves the hot item to: delta +1/-1 for Down/Up (wrapping, past separators), or
// +columnEvery/-columnEvery for Right/Left (staying put at the ends). From -1, Down takes the first
// item and Up the last. -1 when there is no item.
int MfsMenuStep(const std::vector<MfsMenuCell>& cells, int from, int delta, int columnEvery);
