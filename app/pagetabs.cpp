// The page-tab strip's geometry; see pagetabs.h.
#include "app/pagetabs.h"

#include <algorithm>

#include "app/docrules.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"

// Computes the tab strip's width for layout, showing, settings changes and divider moves, and
// builds window titles and tab labels. The functions keep no state of their own: the strip's
// measurements come in as arguments and the new width goes out as the result.
int PageTabsLayoutWidth(int tabWidth, int tabs, int row) {
    if (tabs < 2) return 0;
    if (tabWidth != 0 && tabWidth > row - 50) return std::max(0, row - 50);
    return tabWidth;
}

int PageTabsShownWidth(int lastRight, int column) {
    return std::min(lastRight + 8, column - 50);
}

int PageTabsSettingsWidth(int tabWidth, int lastRight, int column) {
    if (tabWidth <= kTabsCollapsed) return tabWidth;
    return std::min(lastRight + 8, column - 18);
}

int PageTabsDragWidth(int x, int column) {
    const int w = std::min(x, column - 20);
    // An open strip is at least 8 wide, so it never equals the collapsed 7.
    return w < 6 ? kTabsCollapsed : w + 2;
}

int PageTabsReleaseWidth(int tabWidth, int firstRight, int tabs, bool* shown) {
    // With firstRight 60 and several tabs, a is 99: a width of 49 opens to 99, while 48 collapses
    // to 7.
    const int a = firstRight + (tabs == 1 ? 9 : 39);
    *shown = tabWidth >= a / 2;
    return *shown ? std::max(a, tabWidth) : kTabsCollapsed;
}

int16_t PageTabsExtent(int pixels, double zoom) {
    return NumClamp16(int64_t(pixels / zoom));
}

namespace {

std::u16string decimal(int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string ChildFrameBuildTitle(const std::u16string& docTitle, int windowNumber,
                                    DocRecord* kdoc) {
    std::u16string title = docTitle;
    if (windowNumber > 0) title += u":" + decimal(windowNumber);
    if (kdoc) title += AppDocPageTitleSuffix(kdoc);
    return title;
}

std::u16string PageTabLabel(const SketchRecord* page, int index) {
    if (page && page->title && page->title[0]) return std::u16string(page->title);
    // Reached for a null page and for a null or empty title; index 0 gives "1".
    return decimal(index + 1);
}
