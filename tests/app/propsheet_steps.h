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
