// The message dialog's layout; see errordlg.h.
#include "app/errordlg.h"

#include <initializer_list>

#include "app/shellsvc.h"

const ErrorDialogText kErrorDialogTexts[6] = {
    {kErrorDialogArea, "Mjesto za poruku"},
    {1, "U redu"},
    {2, "Poništite"},
    {6, "Da"},
    {7, "Ne"},
    {kErrorDialogHelp, "Pomoć"},
};

ErrorDialogLayout ErrorDialogTemplate() {
    ErrorDialogLayout t{};
    t.dialog = {0, 0, 252, 94};
    t.area = {38, 8, 206, 52};
    t.ok = {195, 72, 50, 14};
    t.yes = t.ok;
    t.cancel = {101, 72, 50, 14};
    t.no = t.cancel;
    t.help = {7, 72, 50, 14};
    t.showOk = t.showCancel = t.showYes = t.showNo = t.showHelp = true;
    return t;
}

ErrorDialogLayout ErrorDialogArrange(ErrorDialogLayout l, int textW, int textH, uint32_t buttons,
                                     int helpLinkId) {
    if (textH > l.area.h || textW < l.area.w) {
        const int dx = textW - l.area.w, dy = textH - l.area.h;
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
    return l;
}
