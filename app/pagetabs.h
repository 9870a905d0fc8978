// The page-tab strip's geometry without the toolkit: its width in the scroll-bar row, the divider
// drag, and the visible extent a child frame stores in its kernel document.
//
// A width of 7 is the collapsed strip (only the divider grip); 0 means no strip and no grip.
#pragma once

#include <cstdint>

inline constexpr int kTabsCollapsed = 7;

// The width a layout pass leaves: 0 with fewer than two tabs; else at most row - 50 (never below
// 0).
int PageTabsLayoutWidth(int tabWidth, int tabs, int row);
// The width of a strip being shown: min(last tab's right edge + 8, column width - 50).
int PageTabsShownWidth(int lastRight, int column);
// The width while the divider is dragged to x: min(x, column - 20); below 6 collapsed, else + 2.
int PageTabsDragWidth(int x, int column);
// The width after the divider is released; *shown says whether the tabs stay visible (the
// document's page-tabs flag). The threshold a is the first tab's right edge + 9 with one tab, + 39
// with several: below a / 2 the strip collapses, else it is at least a wide.
int PageTabsReleaseWidth(int tabWidth, int firstRight, int tabs, bool* shown);
// Client pixels in sketch units at a zoom, truncated toward zero into 16 bits.
int16_t PageTabsExtent(int pixels, double zoom);
