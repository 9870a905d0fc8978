// Steps for window tests that drive the object property sheet: find it on screen and show one of
// its pages.
#pragma once

#include <wx/notebook.h>
#include <wx/toplevel.h>

#include "app/propsheet.h"
#include "tests/app/dialog_steps.h"

// The property sheet on screen, or null.
inline CPropDlg* ShownPropSheet() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<CPropDlg*>(w);
        if (d && d->IsShown()) return d;
    }
    return nullptr;
}

// The index of the sheet's page on template templateId, or -1.
inline int PropSheetPageOf(CPropDlg* d, int templateId) {
    for (size_t i = 0; i < d->Book()->GetPageCount(); ++i)
        if (d->Page(i) && d->Page(i)->TemplateId() == templateId) return int(i);
    return -1;
}

// Shows the page on template templateId as a click on its tab does (the page left is
// validated); the page, or null when the sheet has none.
inline DVNPropPage* PropSheetShowPage(CPropDlg* d, int templateId) {
    const int i = PropSheetPageOf(d, templateId);
    if (i < 0) return nullptr;
    d->Book()->SetSelection(size_t(i));
    DialogPump(150);
    return d->Page(size_t(i));
}

// The screen point at the middle of the tab of the sheet's page on template templateId (found as
// the notebook's own hit test finds it), or wxDefaultPosition when the sheet has no such page or
// its tab is not on screen.
inline wxPoint PropSheetTabPoint(CPropDlg* d, int templateId) {
    const int i = PropSheetPageOf(d, templateId);
    if (i < 0) return wxDefaultPosition;
    wxNotebook* book = d->Book();
    const wxSize size = book->GetSize();
    wxRect hits;
    for (int y = 0; y < size.y; y += 2) {
        for (int x = 0; x < size.x; x += 2) {
            if (book->HitTest(wxPoint(x, y)) != i) continue;
            hits = hits.IsEmpty() ? wxRect(x, y, 1, 1) : hits.Union(wxRect(x, y, 1, 1));
        }
    }
    if (hits.IsEmpty()) return wxDefaultPosition;
    return book->ClientToScreen(wxPoint(hits.x + hits.width / 2, hits.y + hits.height / 2));
}
