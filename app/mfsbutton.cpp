// The formula button, which draws a markup tree, and the object-text window, the framed formula
// button that shows a sketch object's formula. See mfsctrls.h.
#include <cairo.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/dlgbuild.h"
#include "app/mfsctrls.h"
#include "app/mfsimage.h"
#include "app/mfsport.h"
#include "app/wxtext.h"
#include "calc/graph.h"
#include "dialogs/dlgfield.h"
#include "draw/portgdi.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "text/caption.h"
#include "text/linkedtext.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/richtext.h"
#include "text/textsvc.h"

using mfsctrls::filledImage;
using mfsctrls::paintImage;
using mfsctrls::repaintOnFocus;
using mfsctrls::SurfacePort;
using mfsctrls::windowStyle;

// Paints a markup tree through an off-screen image and turns mouse movement and clicks into
// highlighting and activation of the links in it. Each paint fits and aligns the tree, then
// records where it landed; the hit test reads that record, so links respond only once the tree has
// been drawn. The control owns its tree and links, and replacing either first clears the active
// link and frees the old links. The derived window fills the same control from a sketch object,
// with its mode choosing which markup is built.
inline constexpr unsigned char kObjFocusPink[3] = {255, 208, 208};

CMfsButton::CMfsButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       bool framed)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), framed_(framed) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CMfsButton::onPaint, this);
    repaintOnFocus(this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        e.Skip();
        if (framed_ && AcceptsFocus()) SetFocus();
        pointer(e.GetPosition(), true);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        e.Skip();
        pointer(e.GetPosition(), false);
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        e.Skip();
        pointer(e.GetPosition(), e.LeftIsDown());
    });
    // While the mouse is captured, leaving the window must not clear the active link, because a
    // press is still being followed.
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        e.Skip();
        if (!HasCapture()) pointer(wxPoint(-1, -1), false);
    });
    // wxWidgets requires a window that captures the mouse to handle this event. The press is
    // abandoned as if the pointer were released off the content.
    Bind(wxEVT_MOUSE_CAPTURE_LOST,
         [this](wxMouseCaptureLostEvent&) { pointer(wxPoint(-1, -1), false); });
}

// The capture has to end before the window goes, and the links are dropped while the tree they are
// bound to still exists.
CMfsButton::~CMfsButton() {
    if (HasCapture()) ReleaseMouse();
    dropLinks();
    MfsFreeTree(tree_);
}

void CMfsButton::dropLinks() {
    if (activeLink_) {
        // The sketch's highlight of the link's target goes with it.
        LinkedTextActive active{activeLink_, activeState_};
        LinkedTextSetActiveNode(nullptr, &active, 0, nullptr);
    }
    activeLink_ = nullptr;
    activeState_ = 0;
    RichTextFreeLinks(&links_);
}

RichTextLink* CMfsButton::LinkAt(const wxPoint& point) const {
    // An empty lastFormula_ means the last paint drew no tree, so origin_ can't be relied on.
    if (!tree_ || !links_ || lastFormula_.IsEmpty()) return nullptr;
    const Point16 origin{int16_t(origin_.x), int16_t(origin_.y)};
    // Clamping keeps the narrowing to 16 bits in range: an x of 40000 becomes 30000 instead of
    // wrapping to a negative value.
    const Point16 at{int16_t(std::clamp(point.x, -30000, 30000)),
                     int16_t(std::clamp(point.y, -30000, 30000))};
    return RichTextLinkAt(tree_, origin, at, links_);
}

// Shared end of all the mouse handlers. The active link and its state go through a local
// LinkedTextActive and are stored back before capture, repaint and click are dealt with.
void CMfsButton::pointer(const wxPoint& point, bool down) {
    if (!links_ || !linkHandler_) return;
    LinkedTextActive active{activeLink_, activeState_};
    RichTextLink* clicked = nullptr;
    const bool changed = LinkedTextSetActiveNode(LinkAt(point), &active, down ? 1 : 0, &clicked);
    activeLink_ = active.link;
    activeState_ = active.state;
    // A press is followed outside the window until the release.
    if (down && activeLink_ && !HasCapture()) CaptureMouse();
    if (!down && HasCapture()) ReleaseMouse();
    if (changed) Refresh(false);
    // This stays last: the handler may free the links, so nothing after it may use clicked or the
    // active link.
    if (clicked) {
        // The handler may replace the content and the handler itself: it runs from a copy.
        auto handler = linkHandler_;
        handler(clicked);
    }
}

// Takes ownership of both arguments. Passing the tree already held keeps it and only renews links
// and label. Null links disable the control.
void CMfsButton::SetLinkedContent(RichTextLink* links, MfsNode* tree) {
    dropLinks();
    links_ = links;
    Enable(links_ != nullptr);
    if (tree != tree_) {
        MfsFreeTree(tree_);
        tree_ = tree;
    }
    SetLabel(WxFromWide(MfsTreePlainText(tree_)));
    Refresh(false);
}

// Takes ownership of the tree; null empties the control and gives false. Unlike SetLinkedContent,
// it leaves the enabled state alone.
bool CMfsButton::SetContent(MfsNode* tree) {
    // Links are bound to the nodes of the tree they came with.
    dropLinks();
    if (tree != tree_) {
        MfsFreeTree(tree_);
        tree_ = tree;
    }
    // The label is the formula's plain text (read by accessibility and tests; not drawn).
    SetLabel(WxFromWide(MfsTreePlainText(tree_)));
    Refresh(false);
    return tree_ != nullptr;
}

void CMfsButton::SetFontNumber(int font) {
    fontNumber_ = font;
    Refresh(false);
}
void CMfsButton::SetFontSize(int size) {
    fontSize_ = size;
    Refresh(false);
}
void CMfsButton::SetAlignment(int alignment) {
    alignment_ = alignment;
    Refresh(false);
}
void CMfsButton::SetWrap(bool wrap) {
    wrap_ = wrap;
    Refresh(false);
}
void CMfsButton::SetFocusColour(const wxColour& colour) {
    focusColour_ = colour;
    Refresh(false);
}

// The window font's face and character height stand in for font and size not set.

MfsStyle CMfsButton::style() const {
    return windowStyle(GetFont(), fontNumber_, fontSize_);
}

// Measures on a 1 by 1 image, since only a drawing context is needed. With no tree the result is
// just the insets. The inner block closes the port before its surface is destroyed.
wxSize CMfsButton::DoGetBestSize() const {
    int w = 2 * kMfsButtonInset, h = 2 * kMfsButtonInset;
    if (!tree_) return wxSize(w, h);
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    {
        SurfacePort port(scratch, style());
        if (port.ok()) {
            MfsRenderContext* rc = port.context();
            auto* self = const_cast<CMfsButton*>(this);
            // The lower bound of 1 matters in a narrow window: a client width of 6 would otherwise
            // give -2. Render passes 0 for the unwrapped case, so wrapping must not reach it.
            if (wrap_) MfsSetWrapWidth(&self->tree_, std::max(1, GetClientSize().x - 8), 1);
            MfsPortIdealSize(rc, self->tree_, &w, &h);
        }
    }
    cairo_surface_destroy(scratch);
    return wxSize(w, h);
}

void CMfsButton::onPaint(wxPaintEvent&) {
    ++paints_;
    wxPaintDC dc(this);
    Render(dc, HasFocus());
}

void CMfsButton::Render(wxDC& dc, bool focused) {
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    // Framed: a white box with a frame in the button-shadow colour, like an edit box; the image
    // drawn below fills the frame's inside.
    wxRect inside(size);
    if (framed_) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxRect(size));
        inside.Deflate(1);
    }
    if (inside.width <= 0 || inside.height <= 0) return;
    // Without a frame the button takes its parent's background and so blends into it; the focus
    // colour applies only to framed buttons.
    const wxColour back =
        framed_ ? (focused ? focusColour_ : *wxWHITE) : GetParent()->GetBackgroundColour();
    cairo_surface_t* image = filledImage(inside.GetSize(), back);
    // Cleared first, so that if the port can't be opened LinkAt finds nothing instead of using an
    // earlier layout.
    lastSteps_ = 0;
    lastFormula_ = wxRect();
    if (tree_) {
        SurfacePort port(image, style());
        if (port.ok()) {
            MfsRenderContext* rc = port.context();
            // The formula's rectangle in the image: the client less 4 on every side.
            const Rect16 area{int16_t(kMfsButtonInset - inside.x),
                              int16_t(kMfsButtonInset - inside.y),
                              int16_t(size.x - kMfsButtonInset - inside.x),
                              int16_t(size.y - kMfsButtonInset - inside.y)};
            if (wrap_)
                MfsSetWrapWidth(&tree_, std::max(1, size.x - 8), 1);
            else if (MfsFindColumn(tree_))
                MfsSetWrapWidth(&tree_, 0, 1);
            // Kept from before the fit and put back after drawing, so a step change made by the
            // fit lasts only while this formula is aligned and drawn.
            const int16_t steps = rc->style.steps;
            // For a framed client of 100 by 30, inside starts at 1 and the area runs from 3 to 95
            // and from 3 to 25, so the tree is fitted to 92 by 22. The wrap width above is the
            // same 92.
            lastSteps_ = MfsPortFit(rc, tree_, area.right - area.left, area.bottom - area.top);
            MfsPortAlignText(tree_, rc, area, alignment_);
            if (framed_ && focused && tree_->width > 0) {
                // With an inset of 4 the vertical terms cancel out to the area's own top and
                // bottom; sideways the mark reaches 2 beyond the formula. It is drawn before the
                // formula, which then lies on top.
                const Rect16 mark{int16_t(rc->x - 2), int16_t(area.top + 3 - kMfsButtonInset + 1),
                                  int16_t(rc->x + tree_->width + 2),
                                  int16_t(area.bottom - 3 + kMfsButtonInset - 1)};
                DrawPortHighlightRect(rc->port, &mark);
            }
            // Layout positions are relative to the image, so adding inside's corner gives client
            // coordinates, as mouse events use. In a framed button an rc->x of 10 is stored as 11.
            lastFormula_ = wxRect(rc->x + inside.x, rc->baseline - tree_->ascent + inside.y,
                                  tree_->width, tree_->ascent + tree_->descent);
            origin_ = wxPoint(rc->x + inside.x, rc->baseline + inside.y);
            MfsDraw(rc, tree_, nullptr);
            rc->style.steps = steps;
        }
    }
    // Also frees the image, which is why the port's block has to end before this call.
    paintImage(dc, image, inside);
}

// Puts a formula button in place of a dialog control, keeping its id, rectangle and visibility. A
// missing control or one already replaced is left alone, so repeated calls do no harm. Geometry
// and visibility are read before the owner gives up its place.
void CMfsButtonReplaceOwner(wxWindow* dialog, int id) {
    wxWindow* owner = DlgControl(dialog, id);
    if (!owner || dynamic_cast<CMfsButton*>(owner)) return;
    const wxRect r = owner->GetRect();
    const bool shown = owner->IsShown();
    auto* button = new CMfsButton(dialog, DlgWindowId(id), r.GetPosition(), r.GetSize());
    DlgTakeOwnerPlace(owner, button);
    button->Show(shown);
}

// Font number and size are both positive, so windowStyle uses them as given instead of deriving
// them from the window font.
CMFSGObjWnd::CMFSGObjWnd(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : CMfsButton(parent, id, pos, size, true) {
    SetFocusColour(wxColour(kObjFocusPink[0], kObjFocusPink[1], kObjFocusPink[2]));
    SetFontNumber(1);
    SetFontSize(13);
}

// Copies the tree, so the caller keeps its own. The base version takes ownership, which is why
// SetValue calls that one directly with trees built for it.
void CMFSGObjWnd::SetContent(const MfsNode* tree) {
    CMfsButton::SetContent(tree ? MfsCopyTree(tree) : nullptr);
}

// Mode 2 gives the plot caption. Mode 0 gives the built name for measurements and the genera
// descending from them; everything else falls through to the object's description. A null object
// gives null.
MfsNode* MfsFieldFormulaOf(GObj* obj, int mode) {
    if (!obj) return nullptr;
    if (mode == 2) return PlotCaptionNode(obj);
    // Limits the table walk to genus numbers up to 76; larger ones go straight to the description.
    if (mode == 0 && obj->genus <= 76) {
        int genus = obj->genus;
        while (genus > kGenusMeasurement) genus = GenusTable[genus].parent;
        // The climb stops at the first ancestor not above kGenusMeasurement, so only equality
        // shows that the object is a kind of measurement.
        if (genus == kGenusMeasurement) return CaptionBuildName(obj, nullptr);
    }
    return DescrObjectMarkup(obj);
}

// With no source or no object the present content stays; DropContent is what empties it. Mode 1 is
// the only one that brings links, and so goes through SetLinkedContent.
void CMFSGObjWnd::SetValue() {
    GObj* obj = source_ ? static_cast<GObj*>(source_->value.p) : nullptr;
    if (!obj) return;
    if (mode_ == 1) {
        RichTextLink* links = nullptr;
        MfsNode* tree = LinkedTextDescribeObject(obj, &links, 0, 0);
        SetLinkedContent(links, tree);
        return;
    }
    CMfsButton::SetContent(MfsFieldFormulaOf(obj, mode_));
}

void CMFSGObjWnd::DropContent() {
    // Forgetting the object as well makes a later SetValue return early instead of describing it
    // again.
    if (source_) source_->value.p = nullptr;
    CMfsButton::SetContent(nullptr);
}
