// The colour-by-parameter dialogs; see colordlgs.h.
#include "app/colordlgs.h"

#include <wx/dcclient.h>
#include <wx/radiobut.h>

#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/smartedit.h"
#include "dialogs/colordlg.h"
#include "kernel/select.h"

namespace {

// One colour strip: its columns in the dialog's model and the strip's repetition; a click selects
// the strip's repetition radio.
class ColorStrip : public wxWindow {
  public:
    ColorStrip(wxWindow* parent, int id, const wxRect& r, int repetition)
        : wxWindow(parent, id, r.GetPosition(), r.GetSize()), repetition_(repetition) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ColorStrip::onPaint, this);
    }
    bool spectrum = true;

  private:
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        const std::vector<uint32_t> columns = ParamColorStripColumns(size.x, repetition_, spectrum);
        for (size_t c = 1; c + 1 < columns.size(); ++c) {
            const uint32_t v = columns[c];
            dc.SetPen(wxPen(wxColour(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF)));
            dc.DrawLine(int(c), 0, int(c), size.y);
        }
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    int repetition_;
};

class ColorizeDialog : public CDVNDialog {
  public:
    ColorizeDialog(int templateId, wxWindow* parent, const KernelDialogRequest& request, bool three)
        : CDVNDialog(request.callback, templateId, request.data, false, parent),
          record_(static_cast<ParamColorDialogRecord*>(request.data)),
          three_(three),
          selectionCount_(SelCount()) {
        Bind(wxEVT_RADIOBUTTON, &ColorizeDialog::onRadio, this);
        Bind(wxEVT_TEXT, &ColorizeDialog::onText, this);
    }

    void OnInitDialog() override {
        for (int id : {1154, 1170}) edits_.push_back(AttachSmartEdit(id, nullptr));
        if (three_) return;
        const int strips[] = {1218, 1217, 1216};
        for (int i = 0; i < 3; ++i) {
            wxWindow* owner = DlgControl(this, strips[i]);
            if (!owner) continue;
            const wxRect r = owner->GetRect();
            owner->Destroy();
            auto* strip = new ColorStrip(this, strips[i], r, i);
            strip->Bind(wxEVT_LEFT_DOWN, [this, id = strips[i]](wxMouseEvent&) {
                Controls()->SetCheckState(1171, 0);
                Controls()->SetCheckState(1172, 0);
                Controls()->SetCheckState(1173, 0);
                Controls()->SetCheckState(ParamColorStripRadio(id), 1);
                liveSave();
            });
            strips_.push_back(strip);
        }
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (!record_) return true;
        if (!ctx->save) {
            ParamColorDialogLoad(Controls(), record_, selectionCount_, three_);
            if (!three_) {
                ParamColorDialogEndLabels(Controls());
                repaintStrips();
            }
            return true;
        }
        return ParamColorDialogSave(Controls(), record_, ctx);
    }

  private:
    // Each change saves with the edits' validation off (no message while typing) and runs the
    // command's callback.
    void liveSave() {
        for (SmartEdit* e : edits_) {
            if (e) e->SetNoValidation(true);
        }
        UpdateDataWithCallback(true);
        for (SmartEdit* e : edits_) {
            if (e) e->SetNoValidation(false);
        }
    }
    void repaintStrips() {
        const bool spectrum = Controls()->CheckState(1168) != 0;
        for (ColorStrip* s : strips_) {
            s->spectrum = spectrum;
            s->Refresh();
        }
    }
    void onRadio(wxCommandEvent& event) {
        event.Skip();
        if (!three_ && (event.GetId() == 1168 || event.GetId() == 1169)) repaintStrips();
        liveSave();
    }
    void onText(wxCommandEvent& event) {
        event.Skip();
        if (event.GetId() != 1154 && event.GetId() != 1170) return;
        if (!three_) ParamColorDialogEndLabels(Controls());
        liveSave();
    }

    ParamColorDialogRecord* record_;
    bool three_;
    int selectionCount_;
    std::vector<SmartEdit*> edits_;
    std::vector<ColorStrip*> strips_;
};

}  // namespace

wxDialog* CUniColorizeDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new ColorizeDialog(kUniColorizeTemplate, parent, request, false);
}

wxDialog* CTriColorizeDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new ColorizeDialog(kTriColorizeTemplate, parent, request, true);
}
