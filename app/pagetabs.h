// The page-tab strip's geometry without the toolkit: its width in the scroll-bar row, the divider
// drag, and the visible extent a child frame stores in its kernel document.
//
// A width of 7 is the collapsed strip (only the divider grip); 0 means no strip and no grip.
#pragma once

#include <cstdint>
#include <string>

struct DocRecord;
struct SketchRecord;

inline constexpr int kTabsCollapsed = 7;

// The width a layout pass leaves: 0 with fewer than two tabs; else at most row - 50 (never below
// 0).
int PageTabsLayoutWidth(int tabWidth, int tabs, int row);
// The width of a strip being shown: min(last tab's right edge + 8, column width - 50).
int PageTabsShownWidth(int lastRight, int column);
// The width after the system's settings changed: a strip that is not collapsed (nor absent) takes
// min(last tab's right edge + 8, column width - 18); else the width stays.
int PageTabsSettingsWidth(int tabWidth, int lastRight, int column);
// The width while the divider is dragged to x: min(x, column - 20); below 6 collapsed, else + 2.
int PageTabsDragWidth(int x, int column);
// The width after the divider is released; *shown says whether the tabs stay visible (the
// document's page-tabs flag). The threshold a is the first tab's right edge + 9 with one tab, + 39
// with several: below a / 2 the strip collapses, else it is at least a wide.
int PageTabsReleaseWidth(int tabWidth, int firstRight, int tabs, bool* shown);
// Client pixels in sketch units at a zoom, truncated toward zero into 16 bits.
int16_t PageTabsExtent(int pixels, double zoom);

// A document window's title: the document's title, ":" and the window number when it is above 0,
// then the front page's suffix (AppDocPageTitleSuffix).
std::u16string ChildFrameBuildTitle(const std::u16string& docTitle, int windowNumber,
                                    DocRecord* kdoc);
// A page's tab label: its title, or its 1-based number when it has none.
std::u16string PageTabLabel(const SketchRecord* page, int index);
