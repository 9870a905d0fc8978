// The semi-modal run's mouse filter: while a semi-modal dialog runs, the main window's mouse input
// is eaten; clicks beep, and in the current sketch's view the pointer hovers and picks objects for
// the dialog. Members of CDVNDialog (dvndialog.h).
#include <wx/app.h>
#include <wx/menu.h>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "draw/viewpaint.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "plat/system.h"
#include "tools/hover.h"

namespace {

bool isButtonDown(wxEventType t) {
    return t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_MIDDLE_DOWN ||
           t == wxEVT_LEFT_DCLICK || t == wxEVT_RIGHT_DCLICK || t == wxEVT_MIDDLE_DCLICK;
}

bool isMouse(wxEventType t) {
    return isButtonDown(t) || t == wxEVT_LEFT_UP || t == wxEVT_RIGHT_UP || t == wxEVT_MIDDLE_UP ||
           t == wxEVT_MOTION || t == wxEVT_MOUSEWHEEL;
}

}  // namespace

bool CDVNDialog::DispatchEnters(wxEvtHandler* handler) {
    auto* window = dynamic_cast<wxWindow*>(handler);
    if (auto* menu = window ? nullptr : dynamic_cast<wxMenu*>(handler)) window = menu->GetWindow();
    return window && dynamic_cast<CDVNDialog*>(wxGetTopLevelParent(window)) != nullptr;
}

int CDVNDialog::MouseFilter(wxEvent& event) {
    if (!hookDialog_ || !isMouse(event.GetEventType())) return -1;
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (!window || DialogComboDropped) return -1;
    wxWindow* top = wxGetTopLevelParent(window);
    CMainFrame* frame = CDVNDialog::MainFrame();
    // The dialog itself, and every dialog, box or pop-up opened meanwhile, take their clicks.
    if (!frame || top != frame) return -1;
    auto& mouse = static_cast<wxMouseEvent&>(event);
    hookDialog_->pickMouse(mouse, window);
    return wxApp::Event_Processed;
}

void CDVNDialog::pickMouse(wxMouseEvent& event, wxWindow* window) {
    const wxEventType type = event.GetEventType();
    CMainFrame* frame = CDVNDialog::MainFrame();
    CDVNAppDoc* doc = frame ? frame->currentDocument : nullptr;
    CDVNView* view = doc ? doc->primary : nullptr;
    // Picks run in the sketch the dialog's loop holds (the front one when it holds none), and
    // only in that sketch's view.
    SketchRecord* held = SketchHoldInnermost(nullptr);
    if (!held) held = FrontSketch;
    SketchHoldScope in(held);
    if (picks_ && view && window == view->canvas && held && held == FrontSketch) {
        const Point16 point = ViewPointToSketch(view->core.geom, event.GetX(), event.GetY());
        if (type == wxEVT_MOTION) {
            const int found = HoverFindObject(point);
            ViewPaintRefresh(1);
            window->SetCursor(ViewSetToolCursor(found ? 1 : 0));
        } else if (type == wxEVT_LEFT_DOWN) {
            suppress_ = true;
            UpdateDataWithCallback(true);
            int32_t out = 0;
            if (HoverAccept(&out, point)) {
                OnPicked(out);
            } else {
                MessageBeep(static_cast<UINT>(-1));
            }
            suppress_ = false;
            ViewPaintRefresh(1);
        }
        return;
    }
    if (held) {
        HoverEndTracking();
        ViewPaintRefresh(1);
    }
    if (frame && window == frame->GetClientWindow()) window->SetCursor(*wxSTANDARD_CURSOR);
    if (isButtonDown(type)) MessageBeep(static_cast<UINT>(-1));
}
