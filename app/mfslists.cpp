// The owner-drawn list boxes: a list whose items the derived class draws and measures, and the
// list of formulas measured once on one port. See mfsctrls.h.
#include <cairo.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/mfsctrls.h"
#include "app/mfsimage.h"

using mfsctrls::filledImage;
using mfsctrls::paintImage;
using mfsctrls::SurfacePort;
using mfsctrls::windowStyle;

// Keeps list rows as bare indexes: the base list receives empty strings, and derived classes
// measure and draw each row from their own data. For formulas, SetItemCount measures the whole
// list into sizes_ up front, and later height requests read that cache. Drawing goes through a
// temporary image per row. A change in the owner's data therefore needs another SetItemCount
// before the heights follow.
COwnerDrawListBox::COwnerDrawListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size)
    : DragListBox(parent, id, pos, size) {
    Bind(wxEVT_SET_CURSOR, [this](wxSetCursorEvent& e) {
        // An event that is not skipped ends here, so a cursor chosen by the hook is not handed on
        // to further handlers.
        if (!CursorHook(wxPoint(e.GetX(), e.GetY()))) e.Skip();
    });
}

void COwnerDrawListBox::SetItemCount(int count) {
    SetRows(std::vector<std::u16string>(size_t(std::max(count, 0))));
    if (count > 0) SetSelection(0);
}

void COwnerDrawListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    // Drawn before the content; CMFSListBox insets its image by 2 pixels, which leaves this
    // outline uncovered.
    if (HasFocus() && int(n) == GetSelection())
        wxRendererNative::Get().DrawFocusRect(const_cast<COwnerDrawListBox*>(this), dc, rect);
    DrawItemBody(dc, rect, n);
}

wxCoord COwnerDrawListBox::OnMeasureItem(size_t n) const {
    return MeasureItemBody(n).y;
}

void CMFSListBox::SetItemCount(int count) {
    // Sizes start at 0 x 0 and stay so if the port fails, making such rows 2 pixels high. The base
    // call comes last because it creates the rows whose heights are read from sizes_.
    sizes_.assign(size_t(std::max(count, 0)), wxSize());
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    {
        SurfacePort port(scratch, windowStyle(GetFont(), 0, listFontSize()));
        if (port.ok())
            for (size_t i = 0; i < sizes_.size(); ++i)
                MeasureItemContent(port.context(), int(i), &sizes_[i]);
    }
    cairo_surface_destroy(scratch);
    COwnerDrawListBox::SetItemCount(count);
}

int CMFSListBox::listFontSize() const {
    wxClientDC dc(const_cast<CMFSListBox*>(this));
    dc.SetFont(GetFont());
    const wxFontMetrics m = dc.GetFontMetrics();
    // A font 16 high with internal leading 3 gives 13; tiny fonts are held at 8.
    return std::max(8, m.height - m.internalLeading);
}

wxSize CMFSListBox::MeasureItemBody(size_t n) const {
    if (n >= sizes_.size()) return COwnerDrawListBox::MeasureItemBody(n);
    return sizes_[n] + wxSize(2, 2);
}

void CMFSListBox::DrawItemBody(wxDC& dc, const wxRect& rect, size_t n) const {
    wxRect inside = rect;
    inside.Deflate(2);
    if (inside.width <= 0 || inside.height <= 0) return;
    const wxColour back =
        wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_LISTBOX);
    cairo_surface_t* image = filledImage(inside.GetSize(), back);
    {
        // The same style as in SetItemCount, so that the drawing agrees with the cached sizes. If
        // the port fails, the row still gets its background.
        SurfacePort port(image, windowStyle(GetFont(), 0, listFontSize()));
        if (port.ok()) DrawItemContent(port.context(), int(n), wxRect(inside.GetSize()));
    }
    // paintImage also frees the image, so it must not be destroyed here.
    paintImage(dc, image, inside);
}
