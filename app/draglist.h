// The drag list: an owner-drawn list whose items are reordered by press-move-release dragging,
// with auto-scrolling at the edges, a 4-pixel insert band painted in the list's own paint with a
// 50 % stipple of the text colour, and the drag cursors. The drag steps and the drop rule are a
// DragListCore (dialogs/userlist.h) that the list's owner supplies; the list only turns mouse
// events into its steps and paints its rows and mark.
#pragma once

#include <wx/vlbox.h>

#include <string>
#include <vector>

#include "dialogs/userlist.h"

class DragListBox : public wxVListBox {
  public:
    // Until AttachCore, the list's own core drags nothing. A sideways list has a horizontal
    // scroll bar, shown while its rows are wider than its client (SetHorizontalExtent).
    DragListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                bool sideways = false);
    // core (not owned) must outlive the list; the list installs its repaint as core's
    // markChanged. Derived lists attach their core from their constructor's body.
    void AttachCore(DragListCore* core);

    // The rows' texts.
    void SetRows(const std::vector<std::u16string>& rows);
    void AppendRow(const std::u16string& text);
    void SetRowText(int row, const std::u16string& text);
    const std::vector<std::u16string>& Rows() const { return rows_; }
    // The width the rows are drawn in, from the left edge of the rows: when it is wider than the
    // client, the horizontal bar scrolls the rows (a sideways list only; 0: no extent).
    void SetHorizontalExtent(int width);
    // The drop target under a client point: a row, the count (just below the last row), or -1.
    int TargetAt(const wxPoint& p) const;
    // The client y of the mark's edge for a target (the row's top, or the last row's bottom).
    int MarkEdge(int target) const;

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    // Double click on a row (-1 outside the rows); nothing here.
    virtual void OnRowDoubleClick(int) {}

  private:
    void onDown(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onUp(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onDouble(wxMouseEvent& event);
    void onPaint(wxPaintEvent& event);
    void onKey(wxKeyEvent& event);
    void onSize(wxSizeEvent& event);
    void onSideways(wxScrollWinEvent& event);
    void updateSideways();
    void updateCursor(const wxPoint& p);
    void autoScroll(const wxPoint& p);

    // Refuses every drag: a list without a core of its own only shows and selects rows.
    class Fixed : public DragListCore {
      public:
        bool CanReorder() const override { return false; }
    };
    Fixed own_;
    DragListCore* core_ = &own_;
    std::vector<std::u16string> rows_;
    bool sideways_ = false;
    int extent_ = 0;
    int offset_ = 0;
};
