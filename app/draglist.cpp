// The drag list; see draglist.h.
#include "app/draglist.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/cursors.h"
#include "app/wxtext.h"

namespace {

// Turns the list's mouse, key and scroll events into steps of the attached DragListCore and paints
// the rows with the core's insert mark on top. A press passes the row under the pointer to the
// core, motion and release pass the drop target from TargetAt, and Escape or a lost mouse capture
// cancels. The core requests a repaint through markChanged, and the paint handler then asks it
// where the mark lies. Vertical scrolling belongs to wxVListBox; the sideways offset is kept here
// and applied only while painting.
const wxCursor& dragHandCursor() {
    // Built on the first call and kept, so the picture is decoded once however often the pointer
    // moves.
    static wxCursor cursor = [] {
        wxCursor made;
        if (const EmbeddedFile* f = CursorFile(kDragHandCursor)) {
            // wxImage can't decode a PNG until a handler for it is registered; looking for one
            // first avoids adding a second.
            if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
            wxMemoryInputStream in(f->data, f->size);
            wxImage image(in, wxBITMAP_TYPE_PNG);
            if (image.IsOk()) {
                // The hotspot options must be on the image before the cursor is made from it, as
                // the conversion reads them.
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 10);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 10);
                made = wxCursor(image);
            }
        }
        // With the file absent or undecodable, made is still invalid, and the standard cursor
        // takes its place.
        return made.IsOk() ? made : *wxSTANDARD_CURSOR;
    }();
    return cursor;
}

}  // namespace

DragListBox::DragListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                         bool sideways)
    : wxVListBox(parent, id, pos, size, wxBORDER_THEME | (sideways ? wxHSCROLL : 0)),
      sideways_(sideways) {
    // wxAutoBufferedPaintDC needs this style. The system then erases nothing, so onPaint has to
    // fill the whole client itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Handlers bound here run before wxVListBox's own. Those that call Skip let the base act
    // afterwards; onPaint doesn't, and so replaces the base's painting.
    Bind(wxEVT_PAINT, &DragListBox::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &DragListBox::onDown, this);
    Bind(wxEVT_MOTION, &DragListBox::onMotion, this);
    Bind(wxEVT_LEFT_UP, &DragListBox::onUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DragListBox::onCaptureLost, this);
    Bind(wxEVT_LEFT_DCLICK, &DragListBox::onDouble, this);
    Bind(wxEVT_KEY_DOWN, &DragListBox::onKey, this);
    if (sideways_) {
        Bind(wxEVT_SIZE, &DragListBox::onSize, this);
        for (const auto& type :
             {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
              wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
              wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
            Bind(type, &DragListBox::onSideways, this);
    }
    SetItemCount(0);
}

void DragListBox::SetHorizontalExtent(int width) {
    width = std::max(width, 0);
    if (!sideways_ || width == extent_) return;
    extent_ = width;
    updateSideways();
}

// The bar covers the extent with the client's width as its thumb; the offset stays inside it.
void DragListBox::updateSideways() {
    const int client = GetClientSize().x;
    // Never below the client's width, so a narrow extent leaves nothing to scroll. With extent
    // 300, client 200 and offset 150, the offset is clamped to 300 - 200 = 100 and the rows are
    // repainted.
    const int range = std::max(extent_, client);
    const int offset = std::clamp(offset_, 0, std::max(range - client, 0));
    SetScrollbar(wxHORIZONTAL, offset, client, range);
    if (offset != offset_) {
        offset_ = offset;
        Refresh();
    }
}

void DragListBox::onSize(wxSizeEvent& event) {
    // wxVListBox must still see the new size for its vertical layout.
    event.Skip();
    updateSideways();
}

void DragListBox::onSideways(wxScrollWinEvent& event) {
    // Vertical scrolling is left to wxVListBox.
    if (event.GetOrientation() != wxHORIZONTAL) {
        event.Skip();
        return;
    }
    const int client = GetClientSize().x;
    const int most = std::max(std::max(extent_, client) - client, 0);
    const wxEventType type = event.GetEventType();
    int offset = offset_;
    // A line step is one row height and a page step one client width; the thumb events carry their
    // position. Overshoot is cut off by the clamp below.
    if (type == wxEVT_SCROLLWIN_TOP)
        offset = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        offset = most;
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        offset -= OnMeasureItem(0);
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        offset += OnMeasureItem(0);
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        offset -= client;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        offset += client;
    else
        offset = event.GetPosition();
    offset = std::clamp(offset, 0, most);
    // The bar is brought into line before the early return, since it can differ from the clamped
    // offset even when offset_ needn't change.
    if (GetScrollPos(wxHORIZONTAL) != offset) SetScrollPos(wxHORIZONTAL, offset);
    if (offset == offset_) return;
    offset_ = offset;
    Refresh();
}

void DragListBox::AttachCore(DragListCore* core) {
    // Ends any drag on the core being replaced, which must therefore still be alive here. A null
    // core puts the list back on own_.
    core_->Cancel();
    core_ = core ? core : &own_;
    core_->markChanged = [this] { Refresh(); };
}

void DragListBox::SetRows(const std::vector<std::u16string>& rows) {
    rows_ = rows;
    // The base's count has to follow rows_, because hit tests and row rectangles depend on it.
    SetItemCount(rows_.size());
    Refresh();
}

void DragListBox::AppendRow(const std::u16string& text) {
    rows_.push_back(text);
    SetItemCount(rows_.size());
    Refresh();
}

void DragListBox::SetRowText(int row, const std::u16string& text) {
    // The sign is tested before the cast, which would turn a negative row into a huge index.
    if (row < 0 || size_t(row) >= rows_.size()) return;
    rows_[size_t(row)] = text;
    RefreshRow(size_t(row));
}

wxCoord DragListBox::OnMeasureItem(size_t) const {
    // Every row has the same height, so callers can pass index 0 even for an empty list. The 4
    // pixels are the 2 above and 2 below the text in OnDrawItem.
    return GetCharHeight() + 4;
}

void DragListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= rows_.size()) return;
    const bool selected = IsSelected(n);
    dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                              : wxSYS_COLOUR_LISTBOXTEXT));
    dc.DrawText(WxFromWide(rows_[n]), rect.x + 2, rect.y + 2);
}

int DragListBox::TargetAt(const wxPoint& p) const {
    const int count = int(rows_.size());
    const int hit = VirtualHitTest(p.y);
    int lastBottom = 0;
    if (count > 0) {
        // GetBottom is the last pixel inside the row, hence the + 1: three rows of 20 pixels from
        // y 0 end at 59, and lastBottom is 60.
        const wxRect last = GetItemRect(size_t(count - 1));
        // A last row scrolled out of view gives an empty rectangle: no end target then.
        lastBottom = last.IsEmpty() ? -1000000 : last.GetBottom() + 1;
    }
    return DragListTargetAt(hit == wxNOT_FOUND ? -1 : hit, p.y, lastBottom, OnMeasureItem(0),
                            count);
}

int DragListBox::MarkEdge(int target) const {
    // A target equal to the count marks the end of the list. A row scrolled out of view has no
    // edge and gives -1, like no target.
    const int count = int(rows_.size());
    if (target < 0 || count == 0) return -1;
    if (target < count) {
        const wxRect r = GetItemRect(size_t(target));
        return r.IsEmpty() ? -1 : r.y;
    }
    const wxRect last = GetItemRect(size_t(count - 1));
    return last.IsEmpty() ? -1 : last.GetBottom() + 1;
}

void DragListBox::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    dc.Clear();
    dc.SetFont(GetFont());
    // Bounded by rows_ as well, so that a row is never read past its end.
    const size_t end = std::min(GetVisibleRowsEnd(), rows_.size());
    for (size_t n = GetVisibleRowsBegin(); n < end; ++n) {
        wxRect r = GetItemRect(n);
        if (r.IsEmpty()) continue;
        // Scrolled sideways, the row is drawn over the whole extent, shifted left.
        r.x -= offset_;
        // Keeps the highlight as wide as the extent: extent 300 and offset 50 give a bar from x
        // -50 to 249.
        r.width = std::max(r.width, extent_);
        if (IsSelected(n)) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
            dc.DrawRectangle(r);
        }
        OnDrawItem(dc, r, n);
    }
    // The insert mark: a band of every other pixel in the text colour, clipped to the client.
    const int edge = MarkEdge(core_->InsertMark());
    if (edge < 0) return;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT)));
    const int top = DragListBandTop(edge);
    // Odd lines start at x 1 and even ones at 0, which makes the checkerboard. Drawn after the
    // rows, the band lies over them.
    for (int y = std::max(top, 0); y < std::min(top + kDragListBandHeight, client.y); ++y)
        for (int x = (y & 1); x < client.x; x += 2) dc.DrawPoint(x, y);
}

void DragListBox::updateCursor(const wxPoint& p) {
    // Row and target are passed separately because they can differ: below the last row there is no
    // hit, yet TargetAt may give the count.
    const int hit = VirtualHitTest(p.y);
    switch (core_->CursorFor(hit == wxNOT_FOUND ? -1 : hit, TargetAt(p))) {
        case DragListCursor::SizeNS:
            SetCursor(wxCursor(wxCURSOR_SIZENS));
            break;
        case DragListCursor::NoEntry:
            SetCursor(wxCursor(wxCURSOR_NO_ENTRY));
            break;
        case DragListCursor::DragHand:
            SetCursor(dragHandCursor());
            break;
        case DragListCursor::Arrow:
            SetCursor(*wxSTANDARD_CURSOR);
            break;
    }
}

void DragListBox::autoScroll(const wxPoint& p) {
    const int row = OnMeasureItem(0);
    // The zone is half a row at either edge: with rows of 20 and a client of 200, y below 10
    // scrolls up and y above 190 down, one row per motion event. Captured positions outside the
    // client count too.
    if (p.y < row / 2 && GetVisibleRowsBegin() > 0)
        ScrollRows(-1);
    else if (p.y > GetClientSize().y - row / 2 && GetVisibleRowsEnd() < rows_.size())
        ScrollRows(1);
}

void DragListBox::onDown(wxMouseEvent& event) {
    event.Skip();  // the toolkit selects the row and takes the focus
    const int hit = VirtualHitTest(event.GetPosition().y);
    core_->Press(hit == wxNOT_FOUND ? -1 : hit);
}

void DragListBox::onMotion(wxMouseEvent& event) {
    event.Skip();
    if (event.LeftIsDown()) {
        const bool was = core_->IsDragging();
        // Scrolling comes first so that TargetAt sees the rows where they now are.
        if (core_->IsDragging()) autoScroll(event.GetPosition());
        core_->Move(TargetAt(event.GetPosition()));
        // Captured only on the move that starts the drag, so that it continues outside the client.
        if (!was && core_->IsDragging() && !HasCapture()) CaptureMouse();
    }
    updateCursor(event.GetPosition());
}

void DragListBox::onUp(wxMouseEvent& event) {
    event.Skip();
    // A press that never became a drag took no capture here, and releasing without one asserts.
    if (HasCapture()) ReleaseMouse();
    core_->Release(TargetAt(event.GetPosition()));
    updateCursor(event.GetPosition());
}

void DragListBox::onCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone, so only the core's drag is left to end.
    core_->Cancel();
}

void DragListBox::onKey(wxKeyEvent& event) {
    // Escape is swallowed only during a drag; otherwise it goes on to its usual handling.
    if (event.GetKeyCode() == WXK_ESCAPE && core_->IsDragging()) {
        if (HasCapture()) ReleaseMouse();
        core_->Cancel();
        return;
    }
    event.Skip();
}

void DragListBox::onDouble(wxMouseEvent& event) {
    event.Skip();
    const int hit = VirtualHitTest(event.GetPosition().y);
    OnRowDoubleClick(hit == wxNOT_FOUND ? -1 : hit);
}
