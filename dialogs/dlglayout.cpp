// Dialog placement and the relayout by anchors; see dlglayout.h.
#include "dialogs/dlglayout.h"

#include <algorithm>

namespace {

// Half of a size change, corrected by the new size's parity so that accumulated truncation
// never moves a centred control away from the middle.
int32_t half(int32_t d, int32_t newSize) {
    // Division truncates toward zero, so an odd change loses half a pixel that the parity test
    // gives back every second time. Growing 100 to 101 to 102 yields 0 and then 1, the same as one
    // step of 2; shrinking back yields -1 and then 0.
    int32_t corr = 0;
    if (d % 2 != 0) {
        if (d > 0 && newSize % 2 == 0) corr = 1;
        if (d < 0 && newSize % 2 != 0) corr = -1;
    }
    return d / 2 + corr;
}

enum class Pane { kNone, kUpper, kLower };

}  // namespace

void DialogRelayout(const DialogAnchor* table, DlgPoint* stored, int32_t width, int32_t height,
                    const DlgRectAccess& io) {
    if (!table) return;
    const int32_t dx = width - stored->x;
    const int32_t dy = height - stored->y;
    const int32_t halfX = half(dx, width);
    const int32_t halfY = half(dy, height);

    // Split dy between the panes, each keeping its rows' minimum heights.
    int32_t upper = dy, lower = dy;
    // Remembers the pane of the latest stretching row, which decides below which pane's share is
    // binding.
    Pane last = Pane::kNone;
    for (const DialogAnchor* a = table; a->id; ++a) {
        DlgBox r;
        // This pass only measures. Rows that do not stretch vertically, and missing controls, have
        // no say in the split.
        if (!(a->flags & kAnchorStretchY) || !io.Get(io.user, a->id, &r)) continue;
        const int32_t h = r.bottom - r.top;
        if (a->flags & kAnchorUpperPane) {
            // Entering a pane from the other one restarts its share at the full change; further
            // rows of the same pane can only raise it.
            if (last != Pane::kUpper) upper = dy;
            // A row 100 high with a minimum of 80 and dy of -50 would end at 50, so the share is
            // raised to -20, the most it can give up.
            if (a->minHeight && h + dy < a->minHeight) upper = std::max(upper, a->minHeight - h);
            last = Pane::kUpper;
        } else if (a->flags & kAnchorLowerPane) {
            if (last != Pane::kLower) lower = dy;
            if (a->minHeight && h + dy < a->minHeight) lower = std::max(lower, a->minHeight - h);
            last = Pane::kLower;
        }
    }
    // The pane whose rows come last in the table keeps its computed share and the other takes the
    // rest: with dy -50 and upper -20, lower becomes -30. If no minimum interferes, the last pane
    // absorbs all of dy and the other gets 0. The order of the rows therefore matters.
    if (last == Pane::kNone) {
        upper = lower = dy;
    } else if (last == Pane::kUpper) {
        lower = dy - upper;
    } else {
        upper = dy - lower;
    }
    // Both differences are already taken, so the new size can be stored before any control moves.
    stored->x = width;
    stored->y = height;

    for (const DialogAnchor* a = table; a->id; ++a) {
        DlgBox r;
        if (!io.Get(io.user, a->id, &r)) continue;
        const uint16_t f = a->flags;
        if (f & kAnchorStretchX) {
            r.right += dx;
        } else if (f & kAnchorMoveX) {
            r.left += dx;
            r.right += dx;
        } else if (f & kAnchorCentreX) {
            r.left += halfX;
            r.right += halfX;
        }
        if (f & kAnchorStretchY) {
            if (f & kAnchorUpperPane) {
                r.bottom += upper;
            } else {
                // The top follows the upper pane's bottom edge while the bottom moves by dy, so
                // the row's height changes by dy - upper, the lower pane's share. A row in neither
                // pane takes the whole dy.
                if (f & kAnchorLowerPane) r.top += upper;
                r.bottom += dy;
            }
        } else if (f & kAnchorMoveY) {
            if (f & kAnchorLowerPane) {
                r.top += upper;
                r.bottom += upper + lower;
            } else {
                r.top += dy;
                r.bottom += dy;
            }
        } else if (f & kAnchorCentreY) {
            r.top += halfY;
            r.bottom += halfY;
        } else if (f & kAnchorUpperPane) {
            // The pane bit without a vertical anchor still stretches the row by the upper share,
            // though the measuring pass ignored its minimum height.
            r.bottom += upper;
        }
        io.Set(io.user, a->id, r);
    }
}

DlgPoint DialogDefaultPosition(const DlgBox& main, const DlgBox& dialog) {
    const int32_t w = dialog.right - dialog.left;
    const int32_t h = dialog.bottom - dialog.top;
    return {(main.left + main.right - w) / 2, (main.top + main.bottom - h) / 3};
}

DlgPoint DialogPlaceOnDesktop(const DlgBox* window, const DlgBox* desktop, int32_t x, int32_t y) {
    // The window's box supplies only the size; where it stands now plays no part.
    if (!window || !desktop) return {x, y};
    const int32_t w = window->right - window->left;
    const int32_t h = window->bottom - window->top;
    if (x < desktop->left) {
        x = desktop->left;
    } else if (x + w > desktop->right) {
        // On a desktop from 0 to 1920, a window 400 wide asked to open at 1700 is moved to 1520.
        x = desktop->right - w;
    }
    if (y < desktop->top) {
        y = desktop->top;
    } else if (y + h > desktop->bottom) {
        y = desktop->bottom - h;
    }
    return {x, y};
}

DlgPositions DialogPositions;

bool DlgPositions::Exchange(DlgPositionFamily family, bool store, DlgPoint* point) {
    const size_t i = size_t(family);
    if (store) {
        point_[i] = *point;
        stored_[i] = true;
        return true;
    }
    // The flag, not the point, tells whether a slot is filled, so (0, 0) is a valid remembered
    // place.
    if (stored_[i]) *point = point_[i];
    return stored_[i];
}

DlgPoint DlgPositions::Open(DlgPositionFamily family, const DlgBox& main, const DlgBox& window) {
    DlgPoint p{0, 0};
    if (!Exchange(family, false, &p)) {
        p = DialogDefaultPosition(main, window);
        // Keeping the default means that later windows of the family open at the same place even
        // if the main window has moved, until another point is stored or the slot is forgotten.
        Exchange(family, true, &p);
    }
    return p;
}

void DlgPositions::Forget(DlgPositionFamily family) {
    // The old point stays in the array but cannot be read out once the flag is down.
    stored_[size_t(family)] = false;
}

bool DialogLastPosition(bool store, DlgPoint* point) {
    return DialogPositions.Exchange(DlgPositionFamily::kDialogs, store, point);
}

void DialogLastPositionForget() {
    DialogPositions.Forget(DlgPositionFamily::kDialogs);
}

namespace {

struct TemplateHelpRow {
    int templateId;
    DlgTemplateHelp help;
};
constexpr const char16_t* kWindowsPage = u"help://Reference Center/windows.htm";
// A row holds either a topic or a page, never both; topic 0 marks the page rows. Template ids must
// stay unique, since the lookup stops at the first match.
constexpr TemplateHelpRow kTemplateHelp[] = {
    {140, {2, nullptr}},  {141, {3, nullptr}},  {142, {4, nullptr}},  {171, {0, kWindowsPage}},
    {172, {39, nullptr}}, {180, {65, nullptr}}, {185, {34, nullptr}}, {199, {46, nullptr}},
    {200, {47, nullptr}}, {201, {48, nullptr}}, {226, {58, nullptr}}, {244, {45, nullptr}},
    {251, {49, nullptr}}, {269, {52, nullptr}}, {270, {53, nullptr}}, {273, {38, nullptr}},
    {281, {59, nullptr}}, {288, {62, nullptr}}, {289, {63, nullptr}}, {301, {0, kWindowsPage}},
    {306, {36, nullptr}}, {311, {37, nullptr}}, {312, {65, nullptr}}, {313, {60, nullptr}},
};

}  // namespace

DlgTemplateHelp DialogTemplateHelp(int templateId) {
    for (const TemplateHelpRow& row : kTemplateHelp)
        if (row.templateId == templateId) return row.help;
    return {0, nullptr};
}
