// The colour-by-parameter dialogs; see colordlgs.h.
#include "app/colordlgs.h"

#include <wx/radiobut.h>

#include <vector>

#include "app/dvndialog.h"
#include "app/imagepane.h"
#include "app/kerneldlg.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "dialogs/colordlg.h"
#include "draw/fonttable.h"
#include "kernel/select.h"
#include "plat/gdi.h"
#include "text/textsvc.h"

namespace {

constexpr int kEndLabelSize = 12;  // points
constexpr int kEndLabels[] = {1219, 1220, 1221, 1222, 1225, 1226};

// One colour strip: its columns in the dialog's model and the strip's repetition, drawn into a
// memory context and copied onto the pane's image (whose pixels the tests probe); a click selects
// the strip's repetition radio.
class ColorStrip : public ImagePane {
  public:
    ColorStrip(wxWindow* parent, int id, const wxRect& r, int repetition)
        : ImagePane(parent, id, r, 0), repetition_(repetition) {
        Redraw();
    }
    bool spectrum = true;

    void Redraw() override {
        const RECT r = ClientRect();
        const int w = r.right, h = r.bottom;
        HDC target = Port()->windowDC;
        HDC memory = CreateCompatibleDC(target);
        HBITMAP bitmap = memory ? CreateCompatibleBitmap(target, w, h) : nullptr;
        if (bitmap) {
            HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
            const std::vector<uint32_t> columns = ParamColorStripColumns(w, repetition_, spectrum);
            for (size_t c = 1; c + 1 < columns.size(); ++c) {
                HPEN pen = CreatePen(PS_SOLID, 1, COLORREF(columns[c]));
                HGDIOBJ oldPen = SelectObject(memory, pen);
                MoveToEx(memory, int(c), 0, nullptr);
                LineTo(memory, int(c), h);
                SelectObject(memory, oldPen);
                DeleteObject(pen);
            }
            HGDIOBJ oldPen = SelectObject(memory, GetStockObject(BLACK_PEN));
            HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(NULL_BRUSH));
            Rectangle(memory, 0, 0, w, h);
            SelectObject(memory, oldBrush);
            SelectObject(memory, oldPen);
            BitBlt(target, 0, 0, w, h, memory, 0, 0, SRCCOPY);
            SelectObject(memory, oldBitmap);
            DeleteObject(bitmap);
        }
        if (memory) DeleteDC(memory);
        Refresh(false);
    }

  private:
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
        // The end labels take font 1 at 12 points.
        MfsStyle style = {};
        style.font = 1;
        style.size = kEndLabelSize;
        LOGFONTW logFont = {};
        FontLogFontFromStyle(&logFont, &style);
        const wxFont font(wxFontInfo(kEndLabelSize)
                              .FaceName(WxFromWide(logFont.lfFaceName))
                              .Bold(logFont.lfWeight >= FW_BOLD)
                              .Italic(logFont.lfItalic != 0));
        for (int id : kEndLabels) {
            if (wxWindow* label = DlgControl(this, id)) label->SetFont(font);
        }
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
            s->Redraw();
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
