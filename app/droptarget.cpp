// Pictures dragged over a sketch view and dropped on it; see docview.h.
#include <wx/utils.h>

#include "app/docview.h"
#include "app/wxtext.h"
#include "draw/viewpaint.h"
#include "kernel/rect16.h"
#include "kernel/sketchhold.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

// ---- drops

ViewDropTarget::ViewDropTarget(CDVNView* view)
    : view_(view),
      files_(new wxFileDataObject),
      png_(new wxCustomDataObject(wxDataFormat("image/png"))),
      ownPng_(new wxCustomDataObject(wxDataFormat("DVN500PNGImageFormat"))) {
    // The composite owns the three objects added to it, and the drop target owns the composite.
    // The member pointers only borrow them and must not be deleted here.
    auto* all = new wxDataObjectComposite;
    all->Add(files_, true);
    all->Add(png_);
    all->Add(ownPng_);
    SetDataObject(all);
}

bool ViewDropTarget::targetAt(wxCoord x, wxCoord y) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    // Without a hover begun by OnEnter there is nothing to look up.
    if (!hover_ || !doc || !doc->Front()) return false;
    const Point16 p = ViewPointToSketch(view_->core.geom, x, y);
    // The result comes back through the captured variable; it starts at 0, which means no target.
    int found = 0;
    SketchHoldRun(doc->Front(), [&] {
        GObj* obj = nullptr;
        found = TrackDropHoverAt(p, 1, &obj);
    });
    return found != 0;
}

wxDragResult ViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (!doc || !doc->Front()) return wxDragNone;
    // The files themselves can only be read at the drop: a drag offering any of the formats may
    // carry pictures until then.
    kind_ = GetMatchingPair() != wxDF_INVALID ? 1 : 0;
    // Must precede OnDragOver, because targetAt refuses every point while hover_ is false.
    SketchHoldRun(doc->Front(), [&] { hover_ = TrackDropHoverBegin(doc->Front()) != 0; });
    return OnDragOver(x, y, def);
}

wxDragResult ViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    // targetAt comes first so that the hover follows the pointer even when the formats offered
    // don't match.
    return targetAt(x, y) && kind_ > 0 ? wxDragCopy : wxDragNone;
}

void ViewDropTarget::OnLeave() {
    // OnDrop, OnData and the toolkit can all arrive here; clearing hover_ makes a repeated call do
    // nothing.
    if (!hover_) return;
    hover_ = false;
    TrackDropHoverEnd();
}

bool ViewDropTarget::OnDrop(wxCoord x, wxCoord y) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    const bool taken = doc && ViewDropAccepted(hover_, ToolTrack.dropSketch == doc->Front(), kind_,
                                               targetAt(x, y));
    // Only a refusal ends the hover here. After an accepted drop OnData follows, and Place still
    // needs hover_ set.
    if (!taken) OnLeave();
    return taken;
}

wxDragResult ViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    bool placed = false;
    // GetData has to succeed before the data objects are read. It fills just one of them, and
    // GetReceivedFormat tells which.
    if (doc && doc->Front() && GetData()) {
        DropOffer offer;
        const wxDataFormat got =
            static_cast<wxDataObjectComposite*>(GetDataObject())->GetReceivedFormat();
        if (got == files_->GetFormat()) {
            for (const wxString& f : files_->GetFilenames()) offer.files.push_back(WxToWide(f));
        }
        // A plain PNG picture counts as the offered bitmap does.
        offer.dib = got == png_->GetFormat() && png_->GetSize() > 0;
        offer.programPng = got == ownPng_->GetFormat() && ownPng_->GetSize() > 0;
        if (offer.dib) {
            const auto* bytes = static_cast<const uint8_t*>(png_->GetData());
            // The bytes are copied, so the offer doesn't depend on the data object's buffer.
            offer.pngBytes.assign(bytes, bytes + png_->GetSize());
        }
        if (offer.programPng) {
            const auto* bytes = static_cast<const uint8_t*>(ownPng_->GetData());
            offer.programPngBytes.assign(bytes, bytes + ownPng_->GetSize());
        }
        placed = Place(x, y, offer);
    }
    // Comes after Place, which tests hover_, and runs on failure too, so no hover outlasts the
    // drop.
    OnLeave();
    return placed ? wxDragCopy : wxDragNone;
}

bool ViewDropTarget::Place(wxCoord x, wxCoord y, const DropOffer& offer) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (!doc || !doc->Front()) return false;
    // Replaces the provisional 0 or 1 from OnEnter with a count taken from the delivered data, so
    // acceptance is tested again below.
    kind_ = ViewCountDroppedPictures(offer);
    if (!ViewDropAccepted(hover_, ToolTrack.dropSketch == doc->Front(), kind_, targetAt(x, y)))
        return false;
    const Point16 at = ViewPointToSketch(view_->core.geom, x, y);
    // The modifier keys are read at the moment of the drop, before the sketch is held.
    const bool shift = wxGetKeyState(WXK_SHIFT), alt = wxGetKeyState(WXK_ALT);
    bool placed = false;
    SketchHoldRun(doc->Front(), [&] {
        placed = ViewDropPictures(offer, at, shift, alt);
        // Repaints within the same hold, and only if something was placed.
        if (placed) ViewPaintRefresh(1);
    });
    return placed;
}
