// The message dialog's layout; see errordlg.h.
#include "app/errordlg.h"

#include <initializer_list>
#include <iterator>

#include "app/shellsvc.h"
#include "kernel/restable.h"

ErrorDialogLayout ErrorDialogTemplate() {
    ErrorDialogLayout t{};
    const DialogTemplate* d = ResFindDialog(kErrorDialogTemplate);
    if (!d) return t;
    t.dialog = {0, 0, d->w, d->h};
    struct Slot {
        int id;
        DlgRect* rect;
    } const slots[] = {
        {kErrorDialogArea, &t.area}, {1, &t.ok}, {6, &t.yes}, {2, &t.cancel}, {7, &t.no},
        {kErrorDialogHelp, &t.help}};
    for (const Slot& slot : slots) {
        for (int i = 0; i < d->controlCount; ++i) {
            const DialogControl& c = d->controls[i];
            if (c.id == slot.id) *slot.rect = {c.x, c.y, c.w, c.h};
        }
    }
    t.showOk = t.showCancel = t.showYes = t.showNo = t.showHelp = true;
    return t;
}

ErrorDialogLayout ErrorDialogArrange(ErrorDialogLayout l, int textW, int textH, uint32_t buttons,
                                     int helpLinkId) {
    // The template's left margin (7 units) is also the gap between buttons and the right margin.
    const int margin = l.help.x;
    // The height always follows the text (no line cut, no empty area under it); the width
    // changes when the text needs more height than the area has, or less width.
    const bool fitWidth = textH > l.area.h || textW < l.area.w;
    if (fitWidth || textH != l.area.h) {
        const int dx = fitWidth ? textW - l.area.w : 0, dy = textH - l.area.h;
        l.dialog.w += dx;
        l.dialog.h += dy;
        l.area.w += dx;
        l.area.h += dy;
        for (DlgRect* r : {&l.ok, &l.yes}) {
            r->x += dx;
            r->y += dy;
        }
        for (DlgRect* r : {&l.cancel, &l.no}) {
            r->x += dx / 2;
            r->y += dy;
        }
        l.help.y += dy;
    }
    l.showOk = buttons & kMsgBoxOk;
    l.showCancel = buttons & kMsgBoxCancel;
    l.showYes = buttons & kMsgBoxYes;
    l.showNo = buttons & kMsgBoxNo;
    if (l.showCancel && !l.showOk) l.cancel = l.ok;
    l.showHelp = helpLinkId != 0;

    // The dialog stays as wide as its shown buttons need; buttons sharing a place, or a dialog
    // held at that width, get a row of their own from the right margin.
    struct Shown {
        DlgRect* rect;
        bool shown;
    } row[] = {
        {&l.ok, l.showOk}, {&l.yes, l.showYes}, {&l.no, l.showNo}, {&l.cancel, l.showCancel}};
    int count = l.showHelp ? 1 : 0;
    int widths = l.showHelp ? l.help.w : 0;
    for (const Shown& b : row) {
        if (!b.shown) continue;
        ++count;
        widths += b.rect->w;
    }
    if (count == 0) return l;
    const int need = widths + margin * (count + 1);
    bool rearrange = false;
    if (l.dialog.w < need) {
        l.dialog.w = need;
        rearrange = true;
    }
    for (size_t i = 0; i < std::size(row) && !rearrange; ++i) {
        for (size_t j = i + 1; j < std::size(row); ++j) {
            const DlgRect& a = *row[i].rect;
            const DlgRect& b = *row[j].rect;
            if (row[i].shown && row[j].shown && a.x < b.x + b.w && b.x < a.x + a.w) {
                rearrange = true;
            }
        }
    }
    if (!rearrange) return l;
    int right = l.dialog.w - margin;
    for (const Shown& b : row) {
        if (!b.shown) continue;
        b.rect->x = right - b.rect->w;
        right = b.rect->x - margin;
    }
    l.help.x = margin;
    return l;
}
