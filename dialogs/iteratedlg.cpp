// The Iterate dialog's rules; see iteratedlg.h.
#include "dialogs/iteratedlg.h"

#include <algorithm>

#include "dialogs/dlgfield.h"
#include "draw/drawport.h"
#include "kernel/rect16.h"
#include "plat/gdi.h"
#include "plat/system.h"

namespace {

// Turns an iteration's state into what its dialog shows, and input into numbered commands.
// IterateDlgMenu and IterateDlgKeyCommand give numbers from one shared range; IterateDialogCommand
// carries a number out on the record and then lets the dialog save. IterateDlgMenu and
// IterateDialogLoad read the record for display, so they must be called again after it changes.
// The growth calculation and the cell painting stand apart from that path, and no state is kept
// here between calls.
constexpr COLORREF kHighlightFill = RGB(255, 208, 208);

bool enabled(const IterationCommandRecord& r, int option) {
    return (r.states[option] & kIterStateEnabled) != 0;
}

IterateMenuItem command(int item, int command, bool on, bool checked = false) {
    return {IterateMenuItem::kCommand, item, command, on, checked};
}
IterateMenuItem header(int item) {
    return {IterateMenuItem::kHeader, item, -1, false, false};
}
IterateMenuItem separator() {
    return {IterateMenuItem::kSeparator, 0, -1, false, false};
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    // Frame steps of very small cells can come out empty or reversed; those are dropped before a
    // brush is created.
    if (right <= left || bottom <= top) return;
    const RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// One frame step inside [left, right) x [top, bottom): top and left edges in topLeft, bottom and
// right edges in bottomRight.
void frame3d(HDC dc, int left, int top, int right, int bottom, COLORREF topLeft,
             COLORREF bottomRight) {
    // The top and left edges stop one pixel short, so the top-right and bottom-left corners belong
    // to bottomRight. Rows and columns are half-open, as FillRect expects.
    fill(dc, left, top, right - 1, top + 1, topLeft);
    fill(dc, left, top, left + 1, bottom - 1, topLeft);
    fill(dc, right - 1, top, right, bottom, bottomRight);
    fill(dc, left, bottom - 1, right, bottom, bottomRight);
}

}  // namespace

DlgPoint IterateDlgGrowth(DlgPoint table, DlgPoint layout, DlgPoint dialog, DlgPoint workArea) {
    auto grow = [](int have, int need, int size, int limit) {
        const int shortfall = std::max(0, need - have);
        // With 200 of 300 pixels present the shortfall is 100, but a dialog of 500 in a work area
        // of 560 grows by only 60. A dialog already larger than the work area gets 0 rather than a
        // negative growth.
        return std::min(shortfall, std::max(0, limit - size));
    };
    return {grow(table.x, layout.x, dialog.x, workArea.x),
            grow(table.y, layout.y, dialog.y, workArea.y)};
}

std::vector<IterateMenuItem> IterateDlgMenu(const IterationCommandRecord& r, int menu) {
    const int* v = r.values;
    if (menu == kIterateDisplayMenu) {
        // Both rows of the pair are greyed by one flag and checked from opposite tests of one
        // value, so exactly one of them carries the mark.
        const bool finalOn = enabled(r, kIterOptFinalOnly);
        return {header(43),
                command(44, 7, r.depth < r.depthMax),
                command(45, 8, r.depth > r.depthMin),
                separator(),
                header(46),
                command(47, 9, finalOn, !v[kIterOptFinalOnly]),
                command(48, 10, finalOn, v[kIterOptFinalOnly] != 0)};
    }
    if (menu == kIterateStructuresMenu) {
        // The two pairs below follow the same scheme; the tabulate row stands alone and is checked
        // or not by its own value.
        const bool omitOn = enabled(r, kIterOptOmitPoints), randomOn = enabled(r, kIterOptRandom);
        return {header(33),
                command(34, 0, enabled(r, kIterOptAddMap)),
                command(35, 1, enabled(r, kIterOptRemoveMap)),
                separator(),
                header(36),
                command(37, 2, omitOn, !v[kIterOptOmitPoints]),
                command(38, 3, omitOn, v[kIterOptOmitPoints] != 0),
                separator(),
                command(39, 4, enabled(r, kIterOptTabulate), v[kIterOptTabulate] != 0),
                separator(),
                header(40),
                command(41, 5, randomOn, !v[kIterOptRandom]),
                command(42, 6, randomOn, v[kIterOptRandom] != 0)};
    }
    return {};
}

// The named keys are decided first, so ctrl makes no difference to them.
int IterateDlgKeyCommand(IterateKey key, char16_t ch, bool ctrl) {
    switch (key) {
        case IterateKey::kBack:
        case IterateKey::kDelete:
            return 17;
        case IterateKey::kLeft:
            return 13;
        case IterateKey::kUp:
            return 11;
        case IterateKey::kRight:
            return 14;
        case IterateKey::kDown:
            return 12;
        case IterateKey::kPadPlus:
            return 7;
        case IterateKey::kPadMinus:
            return 8;
        case IterateKey::kOther:
            break;
    }
    // Ctrl+A can arrive as the letter or as control character 1. With ctrl held nothing else is
    // taken, so Ctrl and plus gives -1, while a plain "a" falls through to -1 below.
    if (ctrl) return ch == u'a' || ch == u'A' || ch == 1 ? 0 : -1;
    if (ch == u'+') return 7;
    if (ch == u'-') return 8;
    return -1;
}

void IterateDialogCommand(IterationCommandRecord* record, int command, void (*save)(void* user),
                          void* user) {
    if (!record || command < 0 || command > kIterateLastCommand) return;
    // The command runs before save, so that the save sees its result.
    IterTableMarkDirty(record, command);
    if (save) save(user);
}

bool IterateDialogLoad(DlgControls* c, const IterationCommandRecord& r) {
    c->SetText(kIterateSummaryId, r.model ? std::u16string(r.model->message) : std::u16string());
    // OK needs both the enabled bit and a nonzero value; either one alone leaves it disabled.
    const bool ok = enabled(r, kIterOptOk) && r.values[kIterOptOk];
    c->Enable(1, ok);
    return ok;
}

void IterateDlgPaintSample(DrawPort* port, const Rect16* rect, int framed, int highlighted) {
    // Equal edges pass, since the inclusive rectangle then still covers one pixel. Returning here,
    // before the port is taken, leaves nothing to restore.
    if (!port || !rect || rect->right < rect->left || rect->bottom < rect->top) return;
    DrawPortModeGuard guard{};
    DrawPortTakeDC(port, &guard);
    HDC dc = port->dc;
    if (dc) {
        // The saved state is what lets RestoreDC undo the narrowed clip below.
        const int saved = SaveDC(dc);
        const int left = rect->left, top = rect->top;
        const int right = rect->right + 1, bottom = rect->bottom + 1;  // the edges are inclusive
        IntersectClipRect(dc, left, top, right, bottom);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        if (framed) {
            // The fill covers the whole cell, so it must come before the two frame steps drawn
            // over its edges.
            fill(dc, left, top, right, bottom, highlighted ? kHighlightFill : face);
            frame3d(dc, left, top, right, bottom, GetSysColor(COLOR_BTNTEXT),
                    GetSysColor(COLOR_BTNHIGHLIGHT));
            frame3d(dc, left + 1, top + 1, right - 1, bottom - 1, GetSysColor(COLOR_BTNSHADOW),
                    GetSysColor(COLOR_3DLIGHT));
        } else {
            fill(dc, left, top, right, bottom, face);
        }
        RestoreDC(dc, saved);
    }
    // This stays outside the test of dc, because the port was taken whether or not it has one.
    DrawPortRestoreMode(&guard);
}

void IterateDlgPaintCell(void*, DrawPort* port, const Rect16* rect, int framed, int highlighted) {
    IterateDlgPaintSample(port, rect, framed, highlighted);
}
