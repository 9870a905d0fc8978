// The collection browser dialog; see rdbdlg.h.
#include "app/rdbdlg.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <algorithm>

#include "app/mfsctrls.h"
#include "app/wxtext.h"
#include "draw/fonttable.h"
#include "text/textsvc.h"

namespace {

// Control numbers in this file, these and the Open button's 1, are looked up in template 294. The
// lookups of the text, the list and the button all allow for a missing control.
inline constexpr int kTemplate = 294;
inline constexpr int kDescription = 1706;
inline constexpr int kEntries = 1705;
// Counts twice in a row's height and once as the left inset: an entry 20 high gets a row of 24.
inline constexpr int kRowPad = 2;

// Not owned: it points at the dialog on runModal's stack and is null when no run is active.
CRDBDialog* currentDialog = nullptr;

}  // namespace

// The entries: each row its kind's icon and its primary description, several rows selectable.
class RDBItemList : public wxVListBox {
  public:
    RDBItemList(wxWindow* parent, const RdbBrowser* browser, wxWindowID id, const wxRect& r)
        : wxVListBox(parent, id, r.GetPosition(), r.GetSize(),
                     wxLB_MULTIPLE | wxLB_EXTENDED | wxBORDER_SUNKEN),
          browser_(browser) {}

    // The entries of the browser's record, measured once; nothing selected.
    void Reload() {
        const Collection* c = &browser_->shown;
        {
            wxClientDC dc(this);
            dc.SetFont(GetFont());
            const wxFontMetrics m = dc.GetFontMetrics();
            // The character height without internal leading, at least 8. style() uses it, so it
            // must be set before the entries are measured below.
            size_ = std::max(8, m.height - m.internalLeading);
        }
        // Each row has a height before measuring starts, and SetItemCount below already asks
        // OnMeasureItem for heights, so this must come first.
        heights_.assign(c->count, 1);
        MfsMeasureOnScratch(style(), [&](MfsRenderContext* rc) {
            for (size_t i = 0; i < c->count; ++i)
                heights_[i] = std::max(RdbMeasureEntry(rc, c, int(i)).height, 1) + 2 * kRowPad;
        });
        // Selection goes by row number, which means nothing in a replaced record, so it is dropped
        // before the count changes.
        DeselectAll();
        SetItemCount(c->count);
        RefreshAll();
    }

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
        const wxColour back = wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHT
                                                                        : wxSYS_COLOUR_LISTBOX);
        const wxColour ink = wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                                       : wxSYS_COLOUR_LISTBOXTEXT);
        MfsStyle s = style();
        // MfsStyle holds each colour channel plus one: 0 becomes 1 and 255 becomes 256.
        s.red = int16_t(ink.Red() + 1);
        s.green = int16_t(ink.Green() + 1);
        s.blue = int16_t(ink.Blue() + 1);
        MfsPaintOnImage(dc, rect, back, s, [&](MfsRenderContext* rc, cairo_surface_t*) {
            RdbDrawEntry(rc, int(n), &browser_->shown, kRowPad, 0, rect.width, rect.height);
        });
    }
    // Empty because OnDrawItem fills the whole row itself, the selection colour included.
    void OnDrawBackground(wxDC&, const wxRect&, size_t) const override {}
    wxCoord OnMeasureItem(size_t n) const override { return n < heights_.size() ? heights_[n] : 1; }

  private:
    // The list's text style: the dialog face at the list font's character height.
    MfsStyle style() const {
        char16_t face[32] = {};
        FontPreferredUi(face);
        return MfsStyle{
            int16_t(FontTableFind(face) + 1), int16_t(size_), 1, 1, 1, 1, 1, 1, 1, 1, 0};
    }
    int size_ = 8;

    // Not owned. Rows are drawn from the record as it is at that moment, so after a replacement
    // heights_ is stale until Reload runs.
    const RdbBrowser* browser_;
    std::vector<int> heights_;
};

CRDBDialog::CRDBDialog(RdbBrowser* browser) : CDVNDialog(kTemplate), browser_(browser) {
    // Null when the list could not be put in place; the other methods then treat the selection as
    // empty.
    list_ = DlgReplaceOwner<RDBItemList>(this, kEntries, this, browser);
    if (!list_) return;
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateOpenButton(); });
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        // The dialog's OK, as the Open button.
        if (UpdateData(true)) EndModal(wxID_OK);
    });
}

wxVListBox* CRDBDialog::List() const {
    return list_;
}

CRDBDialog* CRDBDialog::Current() {
    return currentDialog;
}

// The cookie carries the walk's position between the calls, so it must be the same variable
// throughout.
std::vector<int> CRDBDialog::Selection() const {
    std::vector<int> rows;
    if (!list_) return rows;
    unsigned long cookie = 0;
    for (int n = list_->GetFirstSelected(cookie); n != wxNOT_FOUND;
         n = list_->GetNextSelected(cookie))
        rows.push_back(n);
    return rows;
}

// Runs when the dialog opens and again through refresh when the browser's record is replaced.
void CRDBDialog::ShowCollection() {
    if (auto* text = dynamic_cast<wxTextCtrl*>(DlgControl(this, kDescription))) {
        // The index's line breaks are CR LF; the edit wants LF.
        std::u16string description =
            browser_->shown.description ? browser_->shown.description : u"";
        description.erase(std::remove(description.begin(), description.end(), u'\r'),
                          description.end());
        text->ChangeValue(WxFromWide(description));
    }
    if (list_) list_->Reload();
    // Must follow Reload, which cleared the selection; Open is then judged on no rows.
    UpdateOpenButton();
}

void CRDBDialog::UpdateOpenButton() {
    const std::vector<int> rows = Selection();
    if (wxWindow* open = DlgControl(this, 1))
        open->Enable(RdbBrowserCanOpen(browser_, rows.data(), int(rows.size())));
}

// Does nothing when loading, as ShowCollection fills the controls. When saving it opens the
// entries, and a false answer keeps the dialog up. The rows are copied first, so a Reload during
// the opening does not disturb them.
bool CRDBDialog::DoDataExchange(DlgExchange* ctx) {
    if (!ctx->save) return true;
    const std::vector<int> rows = Selection();
    return RdbBrowserOpenSelection(browser_, rows.data(), int(rows.size())) != 0;
}

namespace {

int runModal(RdbBrowser* browser, void*) {
    CRDBDialog dialog(browser);
    // The previous pointer is put back after the loop, so a nested run would leave the outer
    // dialog current again.
    CRDBDialog* outer = currentDialog;
    currentDialog = &dialog;
    const int code = dialog.DoModal();
    currentDialog = outer;
    return code == wxID_OK ? 1 : 0;
}

void refresh(RdbBrowser*, void*) {
    if (currentDialog) currentDialog->ShowCollection();
}

// Static because the browser keeps a pointer to its window for the whole run.
const RdbBrowserWindow kWindow{runModal, refresh, nullptr};

}  // namespace

int RdbBrowserOpenShell(Collection* collection) {
    return RdbBrowserRun(collection, kWindow);
}
