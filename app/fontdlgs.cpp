// The font and text style dialogs; see fontdlgs.h.
#include "app/fontdlgs.h"

#include <cairo.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/listbox.h>
#include <wx/odcombo.h>
#include <wx/settings.h>

#include <functional>

#include "app/kerneldlg.h"
#include "app/menubuild.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "dialogs/dlgsvc.h"
#include "draw/fonttable.h"
#include "kernel/strgroup.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "text/mfsstyle.h"

namespace {

// Lets the user edit a text style beside a live sample, either in one record or in a list of six
// styles. Control events go to model_ and then ask for a repaint; the paint handlers call
// ShownStyle, which lays the controls' values over a copy of the current style, so the stored one
// is left alone until DoDataExchange saves. Colour takes a shorter way: onSwatch and
// ApplyColorItem put it straight into the current style. In the text style dialog a change of row
// has to save the old style before the new one is loaded.
inline constexpr int kFontTemplate = 180;
inline constexpr int kTextStyleTemplate = 312;
inline constexpr int kTextStyleHelp = 65;
inline constexpr int kStyleList = 1293;
inline constexpr int kThisSketch = 1264;
inline constexpr int kNewSketches = 1265;
inline constexpr int kColorMenuButton = 1248;
inline constexpr int kSwatch = 1249;
inline constexpr int kSample = 1266;

// The face list: faces drawn 6 pixels in, the separator a grey line 4 pixels in from each end.
class FaceCombo : public wxOwnerDrawnComboBox {
  public:
    FaceCombo(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
        : wxOwnerDrawnComboBox(parent, id, wxEmptyString, pos, size, 0, nullptr, wxCB_READONLY) {}

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override {
        if (item == wxNOT_FOUND) return;
        const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
        const wxString text = GetString(unsigned(item));
        if (text.empty()) {
            dc.SetPen(wxPen(wxColour(128, 128, 128)));
            const int y = rect.y + rect.height / 2;
            // In a row 100 wide at x 0, GetRight() is 99 and the line goes from 4 to 96; wxDC
            // leaves the end point out, so 4 pixels stay free on both sides.
            dc.DrawLine(rect.x + 4, y, rect.GetRight() - 3, y);
            return;
        }
        dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                                  : wxSYS_COLOUR_WINDOWTEXT));
        dc.DrawText(text, rect.x + 6, rect.y + (rect.height - dc.GetCharHeight()) / 2);
    }
    void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override {
        // The item is tested before GetString, which needs a valid index. The separator keeps the
        // window colour even when it is the selected row.
        const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0 && item != wxNOT_FOUND &&
                              !GetString(unsigned(item)).empty();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(
            wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
        dc.DrawRectangle(rect);
    }
};

// Draws through the plat layer on an image of the window's size, then shows the image.
template <class Draw>
void paintThroughPlat(wxWindow* window, Draw draw) {
    // The paint DC is made before the size test: a paint handler has to create one even when it
    // draws nothing.
    wxPaintDC dc(window);
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    // A new image surface is all zero, so whatever draw leaves untouched comes out black; both
    // callers fill the whole rectangle first.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y);
    if (HDC hdc = plat::CreateSurfaceDC(image)) {
        draw(hdc, RECT{0, 0, size.x, size.y});
        DeleteDC(hdc);
    }
    cairo_surface_flush(image);
    if (auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext())) {
        cairo_save(cr);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(image);
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// The sample: "Primjer" in the shown style on white.
class SampleWindow : public wxWindow {
  public:
    SampleWindow(CDvnFontDialog* dialog, wxWindowID id, const wxRect& r)
        : wxWindow(dialog, id, r.GetPosition(), r.GetSize()), dialog_(dialog) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            const MfsStyle style = dialog_->ShownStyle();
            paintThroughPlat(this, [&](HDC dc, const RECT& r) {
                fill(dc, r, RGB(255, 255, 255));
                char16_t text[64] = {};
                StrGroupLoadW(kStrGroupKernelTexts, 28, text, 64);
                HFONT font = FontCreateFromRecord(&style);
                HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
                FontApplyTextColor(&style, dc);
                SetBkMode(dc, TRANSPARENT);
                // One line without prefix processing, centred in the window.
                const auto* wide = reinterpret_cast<const WCHAR*>(text);
                RECT box = {0, 0, 0, 0};
                DrawTextW(dc, wide, -1, &box, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
                const int w = box.right - box.left, h = box.bottom - box.top;
                // A 60 by 16 text in a 100 by 40 window gets left 20, right 81, top 12 and bottom
                // 29. The added 1 matters when the text is wider than the window, as division
                // rounds toward zero: 105 in 100 gives -2 and 102, one short of the text's width
                // without it.
                box = {(r.right - w) / 2, (r.bottom - h) / 2, (r.right + w) / 2 + 1,
                       (r.bottom + h) / 2 + 1};
                DrawTextW(dc, wide, -1, &box, DT_SINGLELINE | DT_NOPREFIX);
                if (font) {
                    // A font must not be deleted while a DC still has it selected, so the old one
                    // goes back first.
                    SelectObject(dc, old);
                    DeleteObject(font);
                }
            });
        });
    }

  private:
    CDvnFontDialog* dialog_;
};

// The colour swatch: the style's colour 3 pixels in at the top, bottom and right; a click opens
// the colour chooser.
class SwatchWindow : public wxWindow {
  public:
    SwatchWindow(CDvnFontDialog* dialog, std::function<void()> clicked, wxWindowID id,
                 const wxRect& r)
        : wxWindow(dialog, id, r.GetPosition(), r.GetSize(), wxBORDER_THEME), dialog_(dialog) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_LEFT_UP, [clicked](wxMouseEvent&) { clicked(); });
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            const MfsStyle style = dialog_->ShownStyle();
            uint32_t rgb = 0x10000;
            ColorToRgb(&style, &rgb);
            const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
            paintThroughPlat(this, [&](HDC dc, const RECT& r) {
                fill(dc, r, RGB(face.Red(), face.Green(), face.Blue()));
                // The inset is 3 on all four sides: a 40 by 20 window shows the colour from 3,3 to
                // 37,17 with the face colour around it. The mask keeps the three colour bytes.
                fill(dc, RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, rgb & 0xFFFFFF);
            });
        });
    }

  private:
    CDvnFontDialog* dialog_;
};

}  // namespace

CDvnFontDialog::CDvnFontDialog(int templateId, FontDialogRecord* record, wxWindow* parent)
    : CDVNDialog(nullptr, templateId, record, false, parent),
      record_(record),
      model_(Controls(), this) {
    SetPositionFamily(DlgPositionFamily::kFont);
    if (record_ && record_->caption) SetCaption(WxFromWide(record_->caption));
    // The template's control gives only the place and the width; the height is left to the combo.
    // SetFaceRows allows for a template without this control.
    if (wxWindow* owner = DlgControl(this, kFontDlgFace)) {
        const wxRect r = owner->GetRect();
        faces_ = new FaceCombo(this, DlgWindowId(kFontDlgFace), r.GetPosition(),
                               wxSize(r.width, wxDefaultCoord));
        DlgTakeOwnerPlace(owner, faces_);
    }
    sample_ = DlgReplaceOwner<SampleWindow>(this, kSample, this);
    swatch_ = DlgReplaceOwner<SwatchWindow>(this, kSwatch, this, [this] { onSwatch(); });
    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        const int id = DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject()));
        if (id == kFontDlgFace) model_.OnFaceChanged();
        if (id == kFontDlgFace || id == kFontDlgSize) RepaintSample();
        event.Skip();
    });
    Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        event.Skip();
        if (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())) != kFontDlgSize) return;
        model_.OnSizeEdited();
        RepaintSample();
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        const int id = DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject()));
        // The ids from bold to underline are taken as one unbroken run, so a box numbered between
        // them would reach the model as a style box.
        if (id >= kFontDlgBold && id <= kFontDlgUnderline) {
            model_.OnCheckClicked(id);
            RepaintSample();
        }
        event.Skip();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
        // Only the colour menu's button stops here; other buttons have to go on to the dialog's
        // own handling.
        if (DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject())) == kColorMenuButton)
            onColorMenu();
        else
            event.Skip();
    });
}

CDvnFontDialog::~CDvnFontDialog() = default;

void CDvnFontDialog::OnInitDialog() {
    model_.FillFaces();
}

bool CDvnFontDialog::DoDataExchange(DlgExchange* ctx) {
    MfsStyle* style = CurrentStyle();
    if (!style) return true;
    if (!ctx->save) {
        model_.StyleToControls(*style);
        RepaintSample();
        return true;
    }
    // A false result means a value could not be taken; onList relies on it to stay on its row.
    return model_.StyleFromControls(style, ctx);
}

MfsStyle CDvnFontDialog::ShownStyle() {
    MfsStyle style = {};
    if (const MfsStyle* current = CurrentStyle()) style = *current;
    // The result is not looked at, so the sample is painted even while a typed size is unfinished.
    // Whatever the controls do not supply comes from the copy.
    model_.StyleFromControls(&style, nullptr);
    return style;
}

void CDvnFontDialog::ApplyColorItem(int n) {
    if (MfsStyle* style = CurrentStyle(); style && FontDlgApplyColorItem(style, n)) RepaintSample();
}

void CDvnFontDialog::SetFaceRows(const std::vector<FontFaceRow>& rows) {
    if (!faces_) return;
    faces_->Clear();
    for (const FontFaceRow& row : rows) faces_->Append(WxFromWide(row.face));
}

void CDvnFontDialog::SetSizeRows(const std::vector<int>& sizes) {
    auto* box = dynamic_cast<wxComboBox*>(DlgControl(this, kFontDlgSize));
    if (!box) return;
    box->Clear();
    for (int size : sizes) box->Append(wxString::Format("%i", size));
}

void CDvnFontDialog::RepaintSample() {
    if (sample_) sample_->Refresh();
    if (swatch_) swatch_->Refresh();
}

void CDvnFontDialog::onColorMenu() {
    wxWindow* button = DlgControl(this, kColorMenuButton);
    MenuBackend* menus = MenuBarBackend();
    HMENU popup = MenuBarColourPopup();
    if (!button || !menus || !popup) return;
    const MfsStyle shown = ShownStyle();
    uint32_t rgb = 0;
    // A style without a colour passes null, so there is none to mark. The menu's state is updated
    // before the popup opens, to be right when it shows.
    const uint32_t* mark = ColorToRgb(&shown, &rgb) ? &rgb : nullptr;
    MenuBarUpdateState(mark, 1);
    const wxPoint at = button->ClientToScreen(wxPoint(0, button->GetSize().y));
    const int command = menus->TrackPopup(popup, button, at.x, at.y);
    // Sixteen commands in a row stand for the colours: kFontDlgColorMenuFirst + 3 applies item 3.
    // Any other result is dropped.
    if (command >= kFontDlgColorMenuFirst && command < kFontDlgColorMenuFirst + 16)
        ApplyColorItem(command - kFontDlgColorMenuFirst);
}

void CDvnFontDialog::onSwatch() {
    MfsStyle* style = CurrentStyle();
    if (!style) return;
    uint32_t rgb = 0;
    if (!ColorToRgb(style, &rgb)) rgb = 0;  // unset: start from black, the drawing colour
    if (!FrameChooseColor(&rgb, this)) return;
    // The colour travels in an otherwise zeroed style; the current style's other fields stay only
    // as far as MfsCopyStyle passes over unset ones.
    MfsStyle colour = {};
    ColorFromRgb(&colour, rgb);
    MfsCopyStyle(&colour, style);
    RepaintSample();
}

CDvnTextStyleDialog::CDvnTextStyleDialog(wxWindow* page, MfsStyle* styles, int* applyTo)
    : CDvnFontDialog(kTextStyleTemplate, nullptr, page),
      page_(page),
      styles_(styles),
      applyTo_(applyTo) {
    record_ = &own_;
    SetPositionFamily(DlgPositionFamily::kTextStyle);
    SetHelpTopic(kTextStyleHelp);
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { onList(); });
    // wx calls the handler bound last first, so this one sees the event before the base class's,
    // which gets the style boxes through Skip.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        const int id = DlgTemplateId(static_cast<wxWindow*>(event.GetEventObject()));
        if (id == kThisSketch || id == kNewSketches)
            onApplyBox();
        else
            event.Skip();
    });
}

void CDvnTextStyleDialog::OnInitDialog() {
    CDvnFontDialog::OnInitDialog();
    if (auto* list = dynamic_cast<wxListBox*>(DlgControl(this, kStyleList))) {
        list->Clear();
        // The row number serves as the style number in current_; the names are texts 137 to 142 of
        // the group.
        for (int i = 0; i < 6; ++i) {
            char16_t name[64] = {};
            StrGroupLoadW(kStrGroupButtonTexts, 137 + i, name, 64);
            list->Append(WxFromWide(name));
        }
        list->SetSelection(current_);
    }
    int first = 1, second = 0;
    // A page's boxes win over the stored choice, which is then brought into line with them; a page
    // that lacks either box leaves the defaults, first on and second off.
    if (page_) {
        auto* a = dynamic_cast<wxCheckBox*>(DlgControl(page_, kThisSketch));
        auto* b = dynamic_cast<wxCheckBox*>(DlgControl(page_, kNewSketches));
        if (a && b) {
            const int choice = FontDlgApplyChoice(a->GetValue(), b->GetValue());
            FontDlgApplyBoxes(choice, &first, &second);
            if (applyTo_) *applyTo_ = choice;
        }
    } else if (applyTo_) {
        FontDlgApplyBoxes(*applyTo_, &first, &second);
    }
    Controls()->SetCheckState(kThisSketch, first);
    Controls()->SetCheckState(kNewSketches, second);
}

void CDvnTextStyleDialog::onList() {
    const int chosen = Controls()->Selection(kStyleList);
    if (chosen < 0 || chosen >= 6 || chosen == current_) return;
    // The shown style is saved first; a size that is not a number keeps the list where it was.
    if (!UpdateData(true)) {
        Controls()->SetSelection(kStyleList, current_);
        return;
    }
    // current_ moves only after the save: moved earlier, the shown values would be saved into the
    // newly chosen style instead of the one they belong to.
    current_ = chosen;
    UpdateData(false);
}

void CDvnTextStyleDialog::onApplyBox() {
    const int choice = FontDlgApplyChoice(Controls()->CheckState(kThisSketch),
                                          Controls()->CheckState(kNewSketches));
    int first = 0, second = 0;
    // The boxes are set again from the choice, so a clicked combination that no choice expresses
    // is replaced by the one the choice stands for.
    FontDlgApplyBoxes(choice, &first, &second);
    Controls()->SetCheckState(kThisSketch, first);
    Controls()->SetCheckState(kNewSketches, second);
    if (applyTo_) *applyTo_ = choice;
    if (page_) {
        // wx sends no check box event for SetValue, so the page's boxes follow without running its
        // click handlers.
        if (auto* a = dynamic_cast<wxCheckBox*>(DlgControl(page_, kThisSketch))) a->SetValue(first);
        if (auto* b = dynamic_cast<wxCheckBox*>(DlgControl(page_, kNewSketches)))
            b->SetValue(second);
    }
}

wxDialog* CDvnFontDialogMake(wxWindow* parent, const KernelDialogRequest& request) {
    auto* record = static_cast<FontDialogRecord*>(request.data);
    // Without a record and a style there is nothing to edit, and the caller gets null. The dialog
    // keeps the record's pointer, so the record has to outlive it.
    if (!record || !record->style) return nullptr;
    auto* dialog = new CDvnFontDialog(kFontTemplate, record, parent);
    dialog->SetHelpTopic(request.helpLinkId);
    return dialog;
}
