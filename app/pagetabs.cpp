// The page-tab strip's geometry; see pagetabs.h.
#include "app/pagetabs.h"

#include <algorithm>

#include "kernel/numconv.h"

int PageTabsLayoutWidth(int tabWidth, int tabs, int row) {
    if (tabs < 2) return 0;
    if (tabWidth != 0 && tabWidth > row - 50) return std::max(0, row - 50);
    return tabWidth;
}

int PageTabsShownWidth(int lastRight, int column) {
    return std::min(lastRight + 8, column - 50);
}

int PageTabsDragWidth(int x, int column) {
    const int w = std::min(x, column - 20);
    return w < 6 ? kTabsCollapsed : w + 2;
}

int PageTabsReleaseWidth(int tabWidth, int firstRight, int tabs, bool* shown) {
    const int a = firstRight + (tabs == 1 ? 9 : 39);
    *shown = tabWidth >= a / 2;
    return *shown ? std::max(a, tabWidth) : kTabsCollapsed;
}

int16_t PageTabsExtent(int pixels, double zoom) {
    return NumClamp16(int64_t(pixels / zoom));
}
