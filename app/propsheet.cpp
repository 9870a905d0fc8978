// The property sheets on the toolkit; see propsheet.h.
#include "app/propsheet.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>

#include "app/docview.h"
#include "app/mfsctrls.h"
#include "app/proppages.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "text/richtext.h"
#include "tools/hover.h"

namespace {

// The sheet's own controls: OK, Cancel and Help; the notebook and the places are set by
// PlaceControls.
const DialogControl kSheetControls[] = {
    {DlgKind::kDefPush, 1, 0, 0, 50, 14, 0, u"U redu"},
    {DlgKind::kPush, 2, 0, 0, 50, 14, 0, u"Poništite"},
    {DlgKind::kPush, 9, 0, 0, 50, 14, 0, u"Pomoć"},
};
const DialogTemplate kSheetTemplate = {0, u"", 100, 60, kSheetControls, 3};

constexpr int kMargin = 7;      // dialog units around the notebook and between the buttons
constexpr int kButtonGap = 4;   // dialog units between two buttons
constexpr int kGrowSlack = 14;  // pixels below (right of) an extent control
constexpr int kParentsButton = 1015;
constexpr int kChildrenButton = 1016;
constexpr int kDescriptionField = 1071;

FieldDescriptor* objectSlot(PropertyRecord* r) {
    return r ? r->slots[0] : nullptr;
}

// The object page: description, parents and children menus, hidden, arrow-selectable.
class PropObjectPage : public DVNPropPage {
  public:
    PropObjectPage(FieldDescriptor* record, GObj* obj)
        : DVNPropPage(kPropObjectTemplate, kPropObjectExtent, record, obj, PropControlId, 0,
                      kPropObjectSlotSize) {
        SetHelpTopic(kPropObjectHelp);
    }
    void OnInitPage() override {
        // The description field takes the place of the template's control: it shows the edited
        // object's description (descriptor 0 names it) with links to the objects it mentions.
        if (wxWindow* owner = DlgControl(this, kDescriptionField)) {
            const wxRect at = owner->GetRect();
            owner->Destroy();
            description_ = new CMFSGObjWnd(this, kDescriptionField, at.GetPosition(), at.GetSize());
            description_->SetSource(&Record()[0], 1);
            description_->SetLinkHandler([this](RichTextLink* link) { onLink(link); });
        }
        for (int id : {kParentsButton, kChildrenButton}) CMenuButtonReplaceOwner(this, id);
        Bind(wxEVT_MENU, &PropObjectPage::onMenuItem, this, kPropMenuItemBase, kPropMenuItemLast);
        Bind(wxEVT_MENU_HIGHLIGHT, &PropObjectPage::onMenuHighlight, this);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save) {
            FieldDescriptor* r = Record();
            Controls()->SetText(kParentsButton,
                                DialogString((r[4].flags & kFieldEnabled) ? 1393 : 1392));
            Controls()->SetText(kChildrenButton,
                                DialogString((r[5].flags & kFieldEnabled) ? 1395 : 1394));
            fillMenu(kParentsButton, 4);
            fillMenu(kChildrenButton, 5);
            if (description_) description_->SetValue();
        }
        return ok;
    }

  private:
    // The object of item i of the parents (descriptor 4) or children (5) copy, or null when it
    // is gone. The copies live in the arena of the sketch the sheet was opened in.
    GObj* listObject(int descriptor, int i) {
        const ArenaList list = ArenaList(Record()[descriptor].value.i);
        if (!list || i < 0 || i >= ArenaCountOf(list)) return nullptr;
        const ObjRef ref = ArenaItemAt(list, i);
        return ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    }

    // The menu of a button: one text per object of the list (description and label).
    void fillMenu(int id, int descriptor) {
        auto* button = dynamic_cast<CMenuButton*>(DlgControl(this, id));
        if (!button) return;
        const ArenaList list = ArenaList(Record()[descriptor].value.i);
        const int count =
            list ? std::min(ArenaCountOf(list), kPropMenuItemLast - kPropMenuItemBase + 1) : 0;
        // Each button numbers its items from its own base, so that a command names its list.
        const int base = kPropMenuItemBase + (descriptor == 5 ? kChildrenOffset : 0);
        std::vector<std::u16string> texts;
        for (int i = 0; i < count && i < kChildrenOffset; ++i) {
            char16_t text[64] = {};
            if (GObj* obj = listObject(descriptor, i)) PropMenuItemText(obj, text, 41);
            texts.emplace_back(text);
        }
        button->SetItems(std::move(texts), base);
    }

    GObj* commandObject(int command) {
        const int k = command - kPropMenuItemBase;
        return k >= kChildrenOffset ? listObject(5, k - kChildrenOffset) : listObject(4, k);
    }

    // While a text of a menu is highlighted its object is lit in the sketch (not in a tool-step
    // sketch); none when the menu closes.
    void onMenuHighlight(wxMenuEvent& event) {
        if (PropToolStepSketch()) return;
        const int id = event.GetMenuId();
        HoverSetHighlight(id >= kPropMenuItemBase ? commandObject(id) : nullptr);
        ViewPaintRefresh(1);
    }

    void onMenuItem(wxCommandEvent& event) {
        GObj* obj = commandObject(event.GetId());
        if (!obj) return;
        if (auto* sheet = dynamic_cast<CPropDlg*>(Sheet())) sheet->Retarget(obj);
    }

    // An object link of the description moves the sheet to that object, once the press that
    // activated it is over (the retarget replaces the description and its links).
    void onLink(RichTextLink* link) {
        if (!link) return;
        const ObjRef target = link->target;
        CallAfter([this, target] {
            auto* sheet = dynamic_cast<CPropDlg*>(Sheet());
            if (!sheet || sheet->Ending()) return;
            SketchHoldEnter enter;
            if (ObjRefIsLive(target)) sheet->Retarget(ObjRefDeref(target));
        });
    }

    static constexpr int kChildrenOffset = (kPropMenuItemLast - kPropMenuItemBase + 1) / 2;
    CMFSGObjWnd* description_ = nullptr;
};

}  // namespace

// ---- the page ----------------------------------------------------------------------------------

DVNPropPage::DVNPropPage(int templateId, int extent, FieldDescriptor* record, GObj* obj,
                         int (*controlId)(int, int), int slot, int count)
    : DVNPropPage(ResFindDialog(uint32_t(templateId)), extent, record, obj, controlId, slot,
                  count) {
    templateId_ = templateId;
}

DVNPropPage::DVNPropPage(const DialogTemplate* t, int extent, FieldDescriptor* record, GObj* obj,
                         int (*controlId)(int, int), int slot, int count)
    : templ_(t),
      templateId_(t ? t->id : 0),
      extent_(extent),
      record_(record),
      obj_(obj),
      controlId_(controlId),
      slot_(slot),
      count_(count) {}

DVNPropPage::~DVNPropPage() {
    edits_.clear();  // pops the handlers while the edits still exist
}

bool DVNPropPage::Build(wxNotebook* book) {
    const DialogTemplate* t = templ_;
    if (!t) return false;
    Create(book, wxID_ANY);
    SetClientSize(ConvertDialogToPixels(wxSize(t->w, t->h)));
    DialogBuild(this, *t);
    SetName(WxFromWide(t->caption));
    controls_ = DlgControlsOf(this, &edits_);
    OnInitPage();
    return true;
}

SmartEdit* DVNPropPage::AttachSmartEdit(int id, const char16_t* allowed) {
    auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(this, id));
    if (!edit) return nullptr;
    edits_.push_back(std::make_unique<SmartEdit>(allowed, edit));
    return edits_.back().get();
}

SmartEdit* DVNPropPage::AdoptSmartEdit(std::unique_ptr<SmartEdit> edit) {
    edits_.push_back(std::move(edit));
    return edits_.back().get();
}

CDVNPropSheet* DVNPropPage::Sheet() const {
    return dynamic_cast<CDVNPropSheet*>(wxGetTopLevelParent(const_cast<DVNPropPage*>(this)));
}

bool DVNPropPage::Validate(DlgExchange* ctx) {
    PropState.lastValidated = slot_;
    bool ok = true;
    for (int i = 0; i < count_ && controls_; ++i) {
        const int id = controlId_ ? controlId_(slot_, i) : 0;
        if (!id) continue;
        ok = ExchangeFields(controls_.get(), &record_[i], id, !ctx->save, true, ctx) && ok;
    }
    return ok;
}

// ---- the sheet ---------------------------------------------------------------------------------

void PropSheetLastPositionForget() {
    DialogPositions.Forget(DlgPositionFamily::kSheets);
}

CDVNPropSheet::CDVNPropSheet(wxWindow* parent, bool picks, void* kernelData,
                             int (*callback)(void* data))
    : CDVNDialog(&kSheetTemplate, callback, kernelData, picks, parent) {
    SetPositionFamily(DlgPositionFamily::kSheets);
    book_ = new wxNotebook(this, 12320, wxPoint(0, 0), wxDefaultSize);
    book_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CDVNPropSheet::onChanging, this);
    book_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CDVNPropSheet::onChanged, this);
}

CDVNPropSheet::~CDVNPropSheet() {
    book_->Unbind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CDVNPropSheet::onChanging, this);
    book_->Unbind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CDVNPropSheet::onChanged, this);
}

bool CDVNPropSheet::AddPage(DVNPropPage* page, bool select) {
    if (!page->Build(book_)) {
        delete page;
        return false;
    }
    book_->AddPage(page, page->GetName(), select);
    return true;
}

DVNPropPage* CDVNPropSheet::ActivePage() const {
    const int i = book_->GetSelection();
    return i == wxNOT_FOUND ? nullptr : Page(size_t(i));
}

DVNPropPage* CDVNPropSheet::Page(size_t i) const {
    return i < book_->GetPageCount() ? dynamic_cast<DVNPropPage*>(book_->GetPage(i)) : nullptr;
}

void CDVNPropSheet::DeletePagesFrom(size_t first) {
    while (book_->GetPageCount() > first) book_->DeletePage(book_->GetPageCount() - 1);
}

void CDVNPropSheet::PlaceControls() {
    // The notebook holds the largest page.
    wxSize page(0, 0);
    for (size_t i = 0; i < book_->GetPageCount(); ++i) {
        const wxSize s = book_->GetPage(i)->GetSize();
        page.x = std::max(page.x, s.x);
        page.y = std::max(page.y, s.y);
    }
    const int margin = ConvertDialogToPixels(wxSize(kMargin, 0)).x;
    const wxSize bookSize = book_->CalcSizeFromPage(page);
    book_->SetSize(margin, margin, bookSize.x, bookSize.y);
    const wxSize button = ConvertDialogToPixels(wxSize(50, 14));
    const int gap = ConvertDialogToPixels(wxSize(kButtonGap, 0)).x;
    const int width = std::max(bookSize.x + 2 * margin, 3 * button.x + 2 * gap + 2 * margin);
    const int top = margin + bookSize.y + margin;
    // The framework's row is OK, Cancel, Help from the right edge leftwards as Help, Cancel,
    // OK; OK and Help then trade places.
    const int right = width - margin;
    const wxPoint helpPlace(right - button.x, top);
    const wxPoint cancelPlace(right - 2 * button.x - gap, top);
    const wxPoint okPlace(right - 3 * button.x - 2 * gap, top);
    if (wxWindow* ok = DlgControl(this, 1)) ok->SetSize(wxRect(helpPlace, button));
    if (wxWindow* cancel = DlgControl(this, 2)) cancel->SetSize(wxRect(cancelPlace, button));
    if (wxWindow* help = DlgControl(this, 9)) help->SetSize(wxRect(okPlace, button));
    const wxSize client(width, top + button.y + margin);
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetClientSize(client);
}

void CDVNPropSheet::BuildPages(bool) {}

bool CDVNPropSheet::DoDataExchange(DlgExchange* ctx) {
    // Once the run ends the records may go before the window does (it is destroyed later).
    if (Ending()) return true;
    DVNPropPage* page = ActivePage();
    return !page || page->Validate(ctx);
}

int CDVNPropSheet::HelpTopic() const {
    DVNPropPage* page = ActivePage();
    return page ? page->HelpTopic() : 0;
}

void CDVNPropSheet::OnInitDialog() {
    // The pages take their places in the notebook once the sheet is on screen.
    CallAfter([this] {
        if (DVNPropPage* page = ActivePage(); page && !Ending()) Grow(page, 1);
    });
}

void CDVNPropSheet::onChanging(wxBookCtrlEvent& event) {
    if (Ending()) return;
    DVNPropPage* page = ActivePage();
    // Leaving a page validates it (unless the user is leaving the sheet).
    if (page && !UpdateDataWithCallback(true)) {
        event.Veto();
        return;
    }
    if (page) Grow(page, -1);
}

void CDVNPropSheet::onChanged(wxBookCtrlEvent& event) {
    event.Skip();
    if (Ending()) return;
    DVNPropPage* page = ActivePage();
    if (!page) return;
    // The page loads in the sheet's sketch (its units, its settings).
    SketchHoldEnter enter;
    UpdateData(false);
    Grow(page, 1);
}

void CDVNPropSheet::Grow(DVNPropPage* page, int sign) {
    int dx = 0, dy = 0;
    // The sheet opening and a page change may both grow the page shown; only the first does.
    if (sign > 0 && page == grownPage_) return;
    if (sign < 0 && page != grownPage_) return;
    if (sign > 0) {
        wxWindow* extent =
            page->ExtentControl() ? DlgControl(page, page->ExtentControl()) : nullptr;
        if (!extent) return;
        const wxRect e = extent->GetScreenRect();
        const wxRect tab = book_->GetScreenRect();
        page->growHeight = PropPageGrowth(e.GetBottom(), tab.GetBottom());
        page->growWidth = PropPageGrowth(e.GetRight(), tab.GetRight());
        dx = page->growWidth;
        dy = page->growHeight;
    } else {
        dx = -page->growWidth;
        dy = -page->growHeight;
        page->growWidth = page->growHeight = 0;
    }
    grownPage_ = sign > 0 ? page : nullptr;
    if (!dx && !dy) return;
    if (grown_ == wxSize()) {
        baseSize_ = GetSize();
        bookBaseSize_ = book_->GetSize();
    }
    grown_ += wxSize(dx, dy);
    SetMinSize(wxDefaultSize);
    SetMaxSize(wxDefaultSize);
    SetSize(baseSize_ + grown_);
    book_->SetSize(bookBaseSize_ + grown_);
    for (int id : {1, 2, 9}) {
        if (wxWindow* b = DlgControl(this, id)) MoveControlBy(b, wxPoint(dx, dy));
    }
    Refresh();
}

// ---- the object sheet --------------------------------------------------------------------------

CPropDlg::CPropDlg(wxWindow* parent, bool picks, PropertyRecord* record,
                   int (*callback)(void* data))
    : CDVNPropSheet(parent, picks, record, callback), record_(record) {
    PropState.shiftHeld = [] { return wxGetKeyState(WXK_SHIFT); };
    buildForRecord(record_->pageToOpen);
    PlaceControls();
}

CPropDlg::~CPropDlg() {
    PropState.shiftHeld = nullptr;
}

void CPropDlg::EndModal(int code) {
    // The run's caller reads the page to reopen as soon as the run returns, before the window
    // is destroyed.
    if (!Ending()) record_->pageToOpen = PropState.lastValidated;
    CDVNPropSheet::EndModal(code);
}

GObj* CPropDlg::Object() const {
    FieldDescriptor* r = objectSlot(record_);
    return r ? static_cast<GObj*>(r[0].value.p) : nullptr;
}

void CPropDlg::buildForRecord(int pageToOpen) {
    FieldDescriptor* r = objectSlot(record_);
    if (!r) return;
    GObj* obj = Object();
    int activate = pageToOpen == 0 ? 0 : -1;
    if (Book()->GetPageCount() > 0) {
        if (DVNPropPage* first = Page(0)) {
            DlgExchange ctx{false, 0};
            first->Validate(&ctx);
        }
    } else if (!AddPage(new PropObjectPage(r, obj))) {
        return;
    }
    for (const PropPageRow& row : PropPageOrder) {
        FieldDescriptor* slot = record_->slots[row.slot];
        if (!slot) continue;
        int extent = 0;
        const int templ = PropPageTemplate(row.slot, slot, &extent);
        DVNPropPage* page =
            PropPageMake(row.slot, templ, extent, slot, obj,
                         obj && obj->objClass == kClassButton && row.slot >= 6 && row.slot <= 11
                             ? PropPageForKind(obj)
                             : row.slot,
                         int(PropSlotTable[row.slot].count));
        page->SetHelpTopic(row.helpTopic);
        if (!AddPage(page)) continue;
        if (row.slot == pageToOpen) activate = int(Book()->GetPageCount()) - 1;
    }
    if (activate >= 0) Book()->ChangeSelection(size_t(activate));
    SetCaption(WxFromWide(PropSheetTitle(obj)));
    SetTitle(WxFromWide(PropSheetTitle(obj)));
}

void CPropDlg::BuildPages(bool tearDown) {
    if (!tearDown) {
        buildForRecord(record_->pageToOpen);
        PlaceControls();
        if (DVNPropPage* active = ActivePage()) Grow(active, 1);
        UpdateData(false);
        return;
    }
    record_->pageToOpen = PropState.lastValidated;
    if (DVNPropPage* first = Page(0)) {
        DlgExchange ctx{true, 0};
        first->Validate(&ctx);
    }
    if (DVNPropPage* active = ActivePage()) Grow(active, -1);
    Book()->ChangeSelection(0);
    DeletePagesFrom(1);
}

void CPropDlg::retargetRoad() {
    BuildPages(true);
    if (!PropRetarget(record_)) {
        // Memory failed while the slots were built for the new object: nothing is left to edit.
        EndModal(wxID_CANCEL);
        return;
    }
    BuildPages(false);
}

bool CPropDlg::Retarget(GObj* obj) {
    FieldDescriptor* r = objectSlot(record_);
    if (!r || !obj) return false;
    SketchHoldEnter enter;
    const bool wasSuppressed = SuppressValidation();
    SetSuppressValidation(true);
    UpdateDataWithCallback(true);
    SetSuppressValidation(wasSuppressed);
    r[1].value.p = obj;
    retargetRoad();
    return !Ending();
}

void CPropDlg::OnPicked(int32_t out) {
    // The pick stored the object in slot 0 and asked for a retarget; the active page saved
    // already, with validation suppressed.
    if (out == 1) {
        retargetRoad();
        return;
    }
    CDVNPropSheet::OnPicked(out);
}

wxDialog* PropSheetMake(wxWindow* parent, const KernelDialogRequest& request) {
    auto* record = static_cast<PropertyRecord*>(request.data);
    if (!objectSlot(record)) return nullptr;
    return new CPropDlg(parent, request.mode != 0, record, request.callback);
}
