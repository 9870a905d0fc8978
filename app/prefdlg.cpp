// The preferences sheets; see prefdlg.h.
#include "app/prefdlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/notebook.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "app/fontdlgs.h"
#include "app/kerneldlg.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "dialogs/dlgfield.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/propmodel.h"
#include "docfile/prefmodel.h"
#include "draw/glbuffer.h"
#include "kernel/alert.h"
#include "kernel/restable.h"
#include "kernel/strgroup.h"
#include "text/mfsstyle.h"

namespace {

// Builds the preferences sheet from a record that holds one array of fields per page, where a null
// array leaves the page out. Each page fills its lists and binds its handlers in OnInitPage; after
// that Validate carries values between controls and fields, with ctx->save giving the direction.
// PrefPage runs the shared exchange, and the derived pages add what it does not cover, such as
// swatches that paint straight from the fields. The first three pages share one apply-to choice,
// PrefApplyMode, outside their fields. CPrefDlg adds the pages and hands back the page to reopen
// on.
constexpr int kApplyToRows = 3;  // units, colours and text carry the apply-to boxes
constexpr int kFadingCheck = 1159;
constexpr int kFadingSlider = 1166;
constexpr int kRandomInteriors = 1262;
constexpr int kInteriorLabel = 1716;
constexpr int kFirstSwatch = 1008;
constexpr int kLastSwatch = 1015;
constexpr int kInteriorSwatch = 1011;
constexpr int kStylesButton = 1714;
constexpr int kOpacityEdit = 1252;
constexpr int kMaxSamplesEdit = 1258;
// Control ids repeat between templates: 1252 is also kOpacityEdit, and 1262 serves as both
// kRandomInteriors and kColorMenuButton. They do not clash because each is looked up and bound on
// its own page.
constexpr int kSpeedEdit = 1252;
constexpr int kResolutionEdit = 1253;
constexpr int kBackendList = 1700;
constexpr int kEncodingList = 1433;
constexpr int kEncodingCheck = 1434;
constexpr int kColorMenuButton = 1262;
constexpr int kColorMenuTemplate = 226;
constexpr int kColorMenuHelp = 58;
constexpr int kFirstMenuSwatch = 1800;
constexpr int kResetAll = 1260;

// Fills a list or combo box once (when empty) with strings first ... last (group -1: ungrouped).
void fillOnce(wxWindow* page, int id, int group, int first, int last) {
    // wxItemContainer is the base that choices and combo boxes share, so one cast serves both; a
    // control that is missing or of another kind gives null and is left alone.
    auto* box = dynamic_cast<wxItemContainer*>(DlgControl(page, id));
    if (!box || box->GetCount() > 0) return;
    for (int i = first; i <= last; ++i) {
        const std::u16string text = group < 0 ? DialogString(i) : StrGroupText(group, i);
        box->Append(WxFromWide(text.c_str()));
    }
}

// The lowest byte is red, then green, then blue, and the top byte is ignored: 0x0000FF is pure red
// and 0xFF0000 pure blue.
wxColour colourOf(uint32_t packed) {
    return wxColour(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff);
}

// A colour swatch: a rectangle of the colour outlined in black, or light grey while it is
// disabled; a click calls back.
class Swatch : public wxWindow {
  public:
    // The colour comes in as a function that is called at each paint, so after a change of the
    // value a Refresh is enough. Whatever the two functions refer to must live as long as the
    // swatch.
    Swatch(wxWindow* parent, std::function<uint32_t()> colour, std::function<void()> clicked,
           wxWindowID id, const wxRect& r)
        : wxWindow(parent, id, r.GetPosition(), r.GetSize()), colour_(std::move(colour)) {
        // The paint handler covers the whole client area, so the system is told not to erase the
        // background first, which would flicker.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_LEFT_UP, [this, clicked](wxMouseEvent&) {
            if (IsEnabled()) clicked();
        });
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetPen(wxPen(IsEnabled() ? *wxBLACK : wxColour(192, 192, 192)));
            dc.SetBrush(wxBrush(colourOf(colour_())));
            dc.DrawRectangle(GetClientRect());
        });
    }
    // The outline depends on the enabled state, so the swatch is repainted here; the result of the
    // base call is passed on as wxWidgets expects.
    bool Enable(bool enable = true) override {
        const bool changed = wxWindow::Enable(enable);
        Refresh();
        return changed;
    }

  private:
    std::function<uint32_t()> colour_;
};

// Base of all the pages. The row selects the template, extent, help topic and field count from
// kPrefPages, and rows below kApplyToRows also get the two apply-to boxes.
class PrefPage : public DVNPropPage {
  public:
    PrefPage(int row, FieldDescriptor* record)
        : DVNPropPage(kPrefPages[size_t(row)].templateId, kPrefPages[size_t(row)].extent, record,
                      nullptr, PrefControlId, row, kPrefPages[size_t(row)].count) {
        SetHelpTopic(kPrefPages[size_t(row)].help);
    }
    // An override on one of the first three rows must call this, or clicks on its apply-to boxes
    // are not handled.
    void OnInitPage() override {
        if (Slot() >= kApplyToRows) return;
        for (int id : {kPrefThisSketch, kPrefNewSketches})
            Bind(
                wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { PrefApplyToClick(Controls(), id); },
                DlgWindowId(id));
    }
    // The apply-to boxes are exchanged before the fields, so on a save PrefApplyMode is already
    // updated even when a field then fails.
    bool Validate(DlgExchange* ctx) override {
        if (Slot() < kApplyToRows) {
            if (ctx->save)
                PrefApplyMode = PrefApplyToSave(Controls());
            else
                PrefApplyToLoad(Controls(), PrefApplyMode, PrefSettingsFromSketch);
        }
        return DVNPropPage::Validate(ctx);
    }

  protected:
    // The page's own exchange, as the sheet runs it (validation messages shown).
    bool exchange(bool save) {
        DlgExchange ctx{save, 0};
        return Validate(&ctx);
    }
};

class PrefUnitPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    void OnInitPage() override {
        PrefPage::OnInitPage();
        // Both ends count, so 4 to 6 gives three rows and 1398 to 1403 gives six, appended in the
        // order of their numbers.
        fillOnce(this, 1110, kStrGroupUnitSuffixes, 4, 6);
        fillOnce(this, 1111, kStrGroupUnitSuffixes, 7, 9);
        for (int id : {1108, 1112, 1115}) fillOnce(this, id, -1, 1398, 1403);
        const std::pair<int, int> labels[] = {{1113, 114}, {1109, 115}, {1116, 116}, {1117, 117}};
        for (auto [id, item] : labels)
            Controls()->SetText(id, StrGroupText(kStrGroupButtonTexts, item));
    }
};

class PrefColorPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    void OnInitPage() override {
        PrefPage::OnInitPage();
        for (int id = kFirstSwatch; id <= kLastSwatch; ++id) {
            // The field's index is the id less 1004: swatch 1008 shows field 4, the interior
            // swatch 1011 field 7 and swatch 1015 field 11. The swatch keeps a pointer to the
            // field, so the record must outlive the page.
            FieldDescriptor* f = &Record()[id - 1004];
            DlgReplaceOwner<Swatch>(
                this, id, this, [f] { return uint32_t(f->value.i); }, [this, id] { choose(id); });
        }
        Bind(
            wxEVT_CHECKBOX,
            [this](wxCommandEvent&) {
                // The interior swatch follows the box at once.
                if (exchange(true)) exchange(false);
            },
            DlgWindowId(kRandomInteriors));
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = PrefPage::Validate(ctx);
        if (!ctx->save) {
            const bool random = Record()[3].value.i == 1;
            Controls()->Enable(kInteriorLabel, !random);
            Controls()->Enable(kInteriorSwatch, !random);
            // The shared exchange knows nothing of the swatches, so a load has to repaint them;
            // otherwise they would show old colours after a reset to the defaults.
            for (int id = kFirstSwatch; id <= kLastSwatch; ++id)
                if (wxWindow* w = DlgControl(this, id)) w->Refresh();
        }
        return ok;
    }

  private:
    // A chosen colour goes straight into the field without waiting for a save, while a cancelled
    // chooser leaves the field alone. Only the low 24 bits are kept, so 0xFF123456 is stored as
    // 0x123456.
    void choose(int id) {
        FieldDescriptor& f = Record()[id - 1004];
        uint32_t colour = uint32_t(f.value.i);
        if (!FrameChooseColor(&colour, this)) return;
        f.value.i = int32_t(colour & 0xFFFFFF);
        if (wxWindow* w = DlgControl(this, id)) w->Refresh();
    }
};

class PrefTextPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    void OnInitPage() override {
        PrefPage::OnInitPage();
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { editStyles(); }, DlgWindowId(kStylesButton));
    }

  private:
    // The text style dialog edits a copy of the six styles and of the apply-to mode; OK takes
    // both, anything else keeps the mode from before.
    void editStyles() {
        // Field 7 holds a pointer to an array of six styles, which is overwritten in place on OK;
        // with a null pointer there is nothing to edit.
        auto* styles = static_cast<MfsStyle*>(Record()[7].value.p);
        if (!styles) return;
        // Reads the boxes as they stand, since clicks on them may not have been saved yet, so the
        // dialog starts from the choice the page shows.
        PrefApplyMode = PrefApplyToSave(Controls());
        const int before = PrefApplyMode;
        MfsStyle copy[6];
        std::copy(styles, styles + 6, copy);
        int mode = PrefApplyMode;
        CDvnTextStyleDialog dialog(this, copy, &mode);
        if (dialog.DoModal() == wxID_OK) {
            std::copy(copy, copy + 6, styles);
            PrefApplyMode = mode;
        } else {
            PrefApplyMode = before;
        }
        // The dialog may have changed the mode, so the boxes are set from it again; otherwise the
        // page's next save would read the old choice back over the new one.
        PrefApplyToLoad(Controls(), PrefApplyMode, PrefSettingsFromSketch);
    }
};

class PrefStylusPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    void OnInitPage() override {
        PrefPage::OnInitPage();
        fillOnce(this, 1442, kStrGroupButtonTexts, 118, 120);
        fillOnce(this, 1556, kStrGroupButtonTexts, 121, 123);
        AttachSmartEdit(kOpacityEdit, nullptr);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = PrefPage::Validate(ctx);
        // Written after the shared load, so that this text for field 3 is what remains in the
        // edit.
        if (!ctx->save) Controls()->SetText(kOpacityEdit, PrefOpacityText(Record()[3].value.d));
        return ok;
    }
};

class PrefExportPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    // The base version is not called, because it returns at once for rows from 3 up and this page
    // is row 4.
    void OnInitPage() override { fillOnce(this, 1280, -1, 1407, 1410); }
};

class PrefSamplePage : public PrefPage {
  public:
    using PrefPage::PrefPage;
};

// The colour menu editor: the sixteen colours of a count-prefixed list, each swatch opening the
// colour chooser; OK writes them back, as many as the list holds.
class CColorMenuEditor : public CDVNDialog {
  public:
    // The swatches work on palette_, a copy taken here, so the caller's list stays unchanged until
    // a save. The list is kept by pointer and must outlive the dialog.
    CColorMenuEditor(wxWindow* parent, uint32_t* list)
        : CDVNDialog(kColorMenuTemplate, parent), list_(list), palette_(ColorListPalette(list)) {
        SetHelpTopic(kColorMenuHelp);
        for (int i = 0; i < 16; ++i) {
            DlgReplaceOwner<Swatch>(
                this, kFirstMenuSwatch + i, this, [this, i] { return palette_[size_t(i)]; },
                [this, i] { choose(i); });
        }
    }
    bool DoDataExchange(DlgExchange* ctx) override {
        if (ctx->save) ColorListTakeBack(list_, palette_);
        return true;
    }

  private:
    void choose(int i) {
        uint32_t colour = palette_[size_t(i)];
        // The chooser gets a copy of the palette as its custom colours; changes it makes there are
        // dropped, and only the picked colour enters palette_.
        std::array<uint32_t, 16> custom = palette_;
        if (!FrameChooseColorWith(&colour, this, &custom)) return;
        palette_[size_t(i)] = colour & 0xFFFFFF;
        if (wxWindow* w = DlgControl(this, kFirstMenuSwatch + i)) w->Refresh();
    }

    uint32_t* list_;
    std::array<uint32_t, 16> palette_;
};

class PrefSystemPage : public PrefPage {
  public:
    using PrefPage::PrefPage;
    void OnInitPage() override {
        AttachSmartEdit(kSpeedEdit, nullptr);
        AttachSmartEdit(kResolutionEdit, nullptr);
        if (auto* box = dynamic_cast<wxItemContainer*>(DlgControl(this, kEncodingList));
            box && box->GetCount() == 0) {
            for (const CodePageEntry& e : CodePageList()) box->Append(WxFromWide(e.name));
        }
        if (auto* box = dynamic_cast<wxItemContainer*>(DlgControl(this, kBackendList));
            box && box->GetCount() == 0) {
            // The order matters: Validate and onBackend take row 0 as no back end and row 1 as
            // OpenGL.
            box->Append(WxFromWide(DialogString(1701).c_str()));
            box->Append(WxFromWide(DialogString(1703).c_str()));
        }
        // A combo box and a choice send different events for a new selection, so both are bound
        // and the handler works with either kind of control.
        Bind(
            wxEVT_COMBOBOX, [this](wxCommandEvent&) { onBackend(); }, DlgWindowId(kBackendList));
        Bind(
            wxEVT_CHOICE, [this](wxCommandEvent&) { onBackend(); }, DlgWindowId(kBackendList));
        Bind(
            wxEVT_CHECKBOX,
            [this](wxCommandEvent&) {
                const int on = Controls()->CheckState(kEncodingCheck) ? 1 : 0;
                Record()[6].value.i = on;
                // Clears the enabled bit of field 5 and sets it again from the box. Combining with
                // a plain 0 or 1 needs kFieldEnabled to have the value 1.
                Record()[5].flags = (Record()[5].flags & ~kFieldEnabled) | on;
                exchange(true);
            },
            DlgWindowId(kEncodingCheck));
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent&) {
                CColorMenuEditor editor(this, static_cast<uint32_t*>(Record()[4].value.p));
                editor.DoModal();
            },
            DlgWindowId(kColorMenuButton));
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { resetAll(); }, DlgWindowId(kResetAll));
    }
    bool Validate(DlgExchange* ctx) override {
        // The list shows "nijedan" and "OpenGL": a stored back end above 0 is OpenGL's row.
        FieldDescriptor& backend = Record()[7];
        if (!ctx->save) {
            // The field holds a back-end number but the list needs a row, so the row stands in for
            // it during the load and the stored number is then put back. Merely showing the page
            // thus leaves the setting as it was.
            const int stored = backend.value.i;
            backend.value.i = PrefBackendShown(stored) == kPrefBackendOpenGl ? 1 : 0;
            const bool ok = PrefPage::Validate(ctx);
            backend.value.i = stored;
            return ok;
        }
        bool ok = PrefPage::Validate(ctx);
        // Turns the row from the list back into a back-end constant. It runs after a failed save
        // too, so the field is not left holding a row number.
        backend.value.i = backend.value.i > 0 ? kPrefBackendOpenGl : kPrefBackendNone;
        // Skipped when the shared save has already failed; otherwise its own result decides
        // whether the page passes.
        if (ok) ok = PrefResolutionFieldSave(Controls(), kResolutionEdit, &Record()[2], ctx);
        return ok;
    }

  private:
    // Every page goes back to the defaults; the sheet's pages show them at once.
    void resetAll() {
        PrefResetAll();
        CDVNPropSheet* sheet = Sheet();
        if (!sheet) return;
        for (size_t i = 0, n = sheet->Book()->GetPageCount(); i < n; ++i) {
            DlgExchange load{false, 0};
            // Validate is virtual, so each page's own load runs as well: swatches repaint and the
            // back end is mapped to its row. Edits not yet saved on any page are overwritten.
            if (DVNPropPage* page = sheet->Page(i)) page->Validate(&load);
        }
    }
    // Tries OpenGL as soon as its row is chosen. Row 0 needs no test and a negative row means no
    // selection; when the start fails, the choice drops from row 1 back to row 0.
    void onBackend() {
        const int row = Controls()->Selection(kBackendList);
        if (row <= 0) return;
        if (GLBufferInit()) return;
        AlertShowError(kAlertNoOpenGL, 0);
        Controls()->SetSelection(kBackendList, row - 1);
    }
};

// The same row number indexes kPrefPages, the record's pages and this switch, so all three must
// keep one order; numbers past 5 give the system page.
DVNPropPage* makePage(int row, FieldDescriptor* record) {
    switch (row) {
        case 0:
            return new PrefUnitPage(row, record);
        case 1:
            return new PrefColorPage(row, record);
        case 2:
            return new PrefTextPage(row, record);
        case 3:
            return new PrefStylusPage(row, record);
        case 4:
            return new PrefExportPage(row, record);
        case 5:
            return new PrefSamplePage(row, record);
        default:
            return new PrefSystemPage(row, record);
    }
}

}  // namespace

CPrefDlg::CPrefDlg(wxWindow* parent, PreferencesRecord* record, int (*callback)(void* data),
                   bool advanced)
    : CDVNPropSheet(parent, false, record, callback), record_(record), advanced_(advanced) {
    const wxString caption = WxFromWide(DialogString(advanced ? 1397 : 1396).c_str());
    SetCaption(caption);
    SetTitle(caption);
    BuildPages(false);
    PlaceControls();
    // A change of the maximum samples renews the sampling bounds of the other fields at once. The
    // save runs with validation suppressed: a text being typed ("3" on the way to "300") is no
    // error, and only a number in range becomes the new bound; OK and leaving the page validate.
    if (callback)
        Bind(
            wxEVT_TEXT,
            [this](wxCommandEvent& event) {
                event.Skip();
                // The earlier state is restored rather than false, so a change that arrives while
                // validation is already suppressed leaves it suppressed.
                const bool was = SuppressValidation();
                SetSuppressValidation(true);
                UpdateDataWithCallback(true);
                SetSuppressValidation(was);
            },
            DlgWindowId(kMaxSamplesEdit));
}

CPrefDlg::~CPrefDlg() = default;

void CPrefDlg::BuildPages(bool tearDown) {
    if (tearDown) {
        // Only the first teardown stores the page; torn_ keeps a later call from overwriting it
        // with whatever PropState holds by then.
        if (!torn_) record_->activePage = PropState.lastValidated;
        torn_ = true;
        return;
    }
    int open = -1;
    // The advanced sheet starts at kPrefFirstAdvancedRow, while the plain one offers each row that
    // has fields in the record.
    for (int row = advanced_ ? kPrefFirstAdvancedRow : 0; row < kPrefRows; ++row) {
        FieldDescriptor* r = record_->pages[row];
        if (!r || !AddPage(makePage(row, r))) continue;
        // Rows and tabs differ once a row is skipped: with row 1 absent, row 2 is tab 1. The tab
        // is therefore taken from the page count just after adding.
        if (row == record_->activePage) open = int(Book()->GetPageCount()) - 1;
    }
    // ChangeSelection, unlike SetSelection, sends no page-changing events, so opening on this page
    // does not look like the user leaving another.
    if (open >= 0) Book()->ChangeSelection(size_t(open));
    // Starts from the page that was asked for, so closing before any other page has been validated
    // hands the same page back.
    PropState.lastValidated = record_->activePage;
}

void CPrefDlg::EndModal(int code) {
    // The caller reads the page to reopen on as soon as the run returns.
    if (!Ending()) BuildPages(true);
    CDVNPropSheet::EndModal(code);
}

wxDialog* CPrefDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    // The dialog and its pages keep pointers into this record, so it must stay alive until the
    // dialog is gone.
    auto* record = static_cast<PreferencesRecord*>(request.data);
    if (!record) return nullptr;
    return new CPrefDlg(parent, record, request.callback,
                        request.kind == kDialogPreferencesAdvanced);
}
