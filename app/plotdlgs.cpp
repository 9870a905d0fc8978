// The plot dialogs; see plotdlgs.h.
#include "app/plotdlgs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/mfsctrls.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "calc/graph.h"
#include "calc/table.h"
#include "dialogs/plotdlg.h"
#include "kernel/sketchhold.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/hover.h"

namespace {

// One field pair: an expression edit (none for a display-only field) and the display of a picked
// object on the same rectangle; the object is the record's.
struct PlotMfsField {
    int editId = 0;
    int displayId = 0;
    GObj** object = nullptr;
    DlgPoint start{0, 0};  // the template's rectangle: the starting and the least size
};

// Shows the object in a display as its kind asks (a measurement by its caption name, anything
// else by its description), or nothing.
void showObject(CMFSGObjWnd* display, GObj* obj) {
    MfsNode* tree = obj ? MfsFieldFormulaOf(obj, 0) : nullptr;
    display->SetContent(tree);
    MfsFreeTree(tree);
}

bool PlotMfsFieldHasObject(const PlotMfsField& f) {
    return f.object && *f.object;
}

// Shows the display when the field holds an object (or has no edit), else the edit; the focus
// follows to the shown window. A window that keeps the focus is not focused again: the toolkit
// selects an edit's whole text when it takes the focus, and the next key would replace it.
void PlotMfsFieldUpdateFocus(wxWindow* dialog, const PlotMfsField& f) {
    wxWindow* edit = f.editId ? DlgControl(dialog, f.editId) : nullptr;
    wxWindow* display = DlgControl(dialog, f.displayId);
    const bool showDisplay = PlotMfsFieldHasObject(f) || !edit;
    const bool focused = (edit && edit->HasFocus()) || (display && display->HasFocus());
    if (edit) edit->Show(!showDisplay);
    if (display) display->Show(showDisplay);
    wxWindow* shown = showDisplay ? display : edit;
    if (focused && shown && !shown->HasFocus()) shown->SetFocus();
}

void PlotMfsFieldSetValue(wxWindow* dialog, const PlotMfsField& f, GObj* obj) {
    if (f.object) *f.object = obj;
    if (auto* display = dynamic_cast<CMFSGObjWnd*>(DlgControl(dialog, f.displayId)))
        showObject(display, obj);
    PlotMfsFieldUpdateFocus(dialog, f);
}

// Drops the shown object; the edit keeps its text.
void PlotMfsFieldDropContent(wxWindow* dialog, const PlotMfsField& f) {
    PlotMfsFieldSetValue(dialog, f, nullptr);
}

// Drops the object and empties the edit.
void PlotMfsFieldClear(wxWindow* dialog, const PlotMfsField& f) {
    PlotMfsFieldDropContent(dialog, f);
    if (auto* edit = dynamic_cast<wxTextCtrl*>(f.editId ? DlgControl(dialog, f.editId) : nullptr))
        edit->ChangeValue(wxString());
}

// Puts a text into the edit (with its change notice) and the caret after it.
void PlotMfsFieldSetText(wxWindow* dialog, const PlotMfsField& f, const wxString& text) {
    auto* edit = dynamic_cast<wxTextCtrl*>(f.editId ? DlgControl(dialog, f.editId) : nullptr);
    if (!edit) return;
    edit->SetValue(text);
    edit->SetInsertionPointEnd();
}

// What the shown window's text needs.
DlgPoint PlotMfsFieldNaturalSize(wxWindow* dialog, const PlotMfsField& f) {
    wxWindow* edit = f.editId ? DlgControl(dialog, f.editId) : nullptr;
    wxWindow* display = DlgControl(dialog, f.displayId);
    wxWindow* shown = PlotMfsFieldHasObject(f) || !edit ? display : edit;
    if (auto* formula = dynamic_cast<CMfsButton*>(shown)) {
        const wxSize ideal = formula->IdealSize();
        return {ideal.x, ideal.y};
    }
    auto* text = dynamic_cast<wxTextCtrl*>(shown);
    if (!text) return f.start;
    const wxSize extent = text->GetTextExtent(text->GetValue());
    return {extent.x + 16, f.start.y};
}

DlgBox boxOf(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

class CPlotDialog : public CDVNDialog {
  public:
    CPlotDialog(int templateId, PlotDialogKind kind, wxWindow* parent,
                const KernelDialogRequest& request)
        : CDVNDialog(request.callback, templateId, request.data, true, parent), kind_(kind) {
        // Each dialog keeps its own position.
        SetPositionFamily(kind == PlotDialogKind::kPoints  ? DlgPositionFamily::kPlotPoints
                          : kind == PlotDialogKind::kValue ? DlgPositionFamily::kPlotValue
                                                           : DlgPositionFamily::kPlotCurve);
        Bind(wxEVT_CHILD_FOCUS, &CPlotDialog::onChildFocus, this);
        Bind(wxEVT_SIZE, &CPlotDialog::onSize, this);
        Bind(wxEVT_TEXT, &CPlotDialog::onText, this);
    }

  protected:
    // Builds the field pairs: the edits get expression edits, the owner controls become displays.
    void makeFields(int firstEdit, int secondEdit) {
        const int edits[2] = {firstEdit, secondEdit};
        const int displays[2] = {kPlotFirstDisplay, kPlotSecondDisplay};
        for (int i = 0; i < 2; ++i) {
            PlotMfsField& f = fields_[i];
            f.editId = edits[i];
            f.displayId = displays[i];
            // The fields are emptied after each plot and picks replace them, so leaving an
            // edit reports nothing; only the plot button's and OK's saves do.
            if (f.editId) edits_[i] = AttachSmartEdit(f.editId, nullptr);
            if (edits_[i]) edits_[i]->SetNoValidation(true);
            wxWindow* owner = DlgControl(this, f.displayId);
            if (!owner) continue;
            const wxRect r = owner->GetRect();
            const bool shown = owner->IsShown();
            auto* display =
                new CMFSGObjWnd(this, DlgWindowId(f.displayId), r.GetPosition(), r.GetSize());
            DlgTakeOwnerPlace(owner, display);
            display->Show(shown);
            display->Bind(wxEVT_KEY_DOWN, [this, i](wxKeyEvent& e) { onDisplayKey(i, e); });
            display->Bind(wxEVT_CHAR, [this, i](wxKeyEvent& e) { onDisplayChar(i, e); });
            f.start = {r.width, r.height};
        }
        if (wxWindow* edit = firstEdit ? DlgControl(this, firstEdit) : nullptr) {
            fields_[0].start = {edit->GetSize().x, edit->GetSize().y};
        }
        if (wxWindow* edit = secondEdit ? DlgControl(this, secondEdit) : nullptr) {
            fields_[1].start = {edit->GetSize().x, edit->GetSize().y};
        }
    }

    // Records the row: the pieces in the template, the margins around the two fields and the
    // client size, below which the dialog never sizes itself.
    void measureRow(std::vector<int> ids) {
        pieces_.clear();
        pieceIds_.clear();
        for (int id : ids) {
            wxWindow* w = DlgControl(this, id);
            if (!w) continue;
            const int field = PlotFieldOf(id);
            pieces_.push_back({boxOf(w->GetRect()), field});
            pieceIds_.push_back(id);
            if (field == 0) rowTop_ = w->GetRect().y;
        }
        const wxSize client = GetClientSize();
        margin_ = {client.x - fields_[0].start.x - fields_[1].start.x,
                   client.y - std::max(fields_[0].start.y, fields_[1].start.y)};
        initial_ = {client.x, client.y};
        lastClient_ = client;
        measured_ = true;
    }

    // Sizes the dialog to its fields; the row is laid out again by the size change, or at once
    // when the size stays.
    void refit() {
        if (!measured_) return;
        const DlgPoint n1 = PlotMfsFieldNaturalSize(this, fields_[0]);
        const DlgPoint n2 = PlotMfsFieldNaturalSize(this, fields_[1]);
        const DlgPoint size =
            PlotAutoSize(margin_, n1, n2, fields_[0].start, fields_[1].start, 0, initial_);
        if (wxSize(size.x, size.y) != GetClientSize()) {
            // The framework fixes a dialog without anchors at its size: the fixed size moves.
            const wxSize window = ClientToWindowSize(wxSize(size.x, size.y));
            SetSizeHints(window, window);
            SetClientSize(size.x, size.y);
        } else {
            layoutRow();
        }
    }

    void layoutRow() {
        const wxSize client = GetClientSize();
        const PlotRowFit fit = PlotFitRow(
            {client.x, client.y}, margin_, PlotMfsFieldNaturalSize(this, fields_[0]),
            PlotMfsFieldNaturalSize(this, fields_[1]), fields_[0].start, fields_[1].start);
        const std::vector<DlgBox> boxes = PlotPlaceRow(pieces_, fit, rowTop_);
        for (size_t i = 0; i < pieces_.size(); ++i) {
            const DlgBox& b = boxes[i];
            const wxRect r(b.left, b.top, b.right - b.left, b.bottom - b.top);
            const int field = pieces_[i].field;
            if (field < 0) {
                if (wxWindow* w = DlgControl(this, pieceIds_[i])) w->SetSize(r);
                continue;
            }
            for (int id : {fields_[field].editId, fields_[field].displayId}) {
                if (wxWindow* w = id ? DlgControl(this, id) : nullptr) w->SetSize(r);
            }
        }
        Refresh();
    }

    // Puts the focus on a control; a field's id means whichever of its pair is shown.
    void focusControl(int id) {
        if (!id) return;
        const int field = PlotFieldOf(id);
        if (field >= 0) {
            const PlotMfsField& f = fields_[field];
            const bool display = PlotMfsFieldHasObject(f) || !f.editId;
            id = display ? f.displayId : f.editId;
        }
        if (wxWindow* w = DlgControl(this, id)) w->SetFocus();
    }

    // Shows the record's objects in the fields.
    void showFields() {
        for (const PlotMfsField& f : fields_) {
            if (f.object) PlotMfsFieldSetValue(this, f, *f.object);
        }
    }

    // Saves with the fields' edits reporting a bad text.
    bool saveReporting() {
        for (SmartEdit* e : edits_) {
            if (e) e->SetNoValidation(false);
        }
        const bool ok = UpdateData(true);
        for (SmartEdit* e : edits_) {
            if (e) e->SetNoValidation(true);
        }
        return ok;
    }

    // A form radio: the fields save with the command's callback (which may convert the values)
    // and load again.
    void saveAndReload() {
        UpdateDataWithCallback(true);
        UpdateData(false);
    }

    virtual void onFieldsChanged() { refit(); }
    // A character typed into a display of a field that has an edit: the object goes and the
    // character starts the edit's text.
    virtual bool typingReplaces() const { return true; }

    PlotMfsField fields_[2];
    SmartEdit* edits_[2] = {nullptr, nullptr};
    int focusedId_ = 0;
    PlotDialogKind kind_;

  private:
    // A field's edit changed as it is typed: the dialog fits its text.
    void onText(wxCommandEvent& event) {
        event.Skip();
        if (PlotFieldOf(event.GetId()) >= 0) onFieldsChanged();
    }

    void onChildFocus(wxChildFocusEvent& event) {
        event.Skip();
        wxWindow* w = event.GetWindow();
        const int id = w ? DlgTemplateId(w) : 0;
        if (id == focusedId_) return;
        focusedId_ = id;
        {
            SketchHoldEnter scope;
            HoverSetMode(PlotHoverModeForFocus(kind_, id));
        }
        if (w) w->Refresh();
    }

    void onSize(wxSizeEvent& event) {
        event.Skip();
        if (!measured_) return;
        const wxSize client = GetClientSize();
        const wxPoint change(client.x - lastClient_.x, client.y - lastClient_.y);
        lastClient_ = client;
        for (int id : {1, 2, kPlotButton}) {
            if (wxWindow* w = DlgControl(this, id)) MoveControlBy(w, change);
        }
        layoutRow();
    }

    // Delete or Backspace in a display drops its object; the fields save and load.
    void onDisplayKey(int field, wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key != WXK_DELETE && key != WXK_BACK) {
            event.Skip();
            return;
        }
        PlotMfsFieldDropContent(this, fields_[field]);
        focusControl(fields_[field].displayId);
        UpdateDataWithCallback(true);
        UpdateDataWithCallback(false);
        onFieldsChanged();
    }

    void onDisplayChar(int field, wxKeyEvent& event) {
        const PlotMfsField& f = fields_[field];
        const wxChar ch = event.GetUnicodeKey();
        if (!f.editId || !typingReplaces() || ch == WXK_NONE || ch < ' ') {
            event.Skip();
            return;
        }
        PlotMfsFieldClear(this, f);
        refit();
        if (wxWindow* edit = DlgControl(this, f.editId)) edit->SetFocus();
        PlotMfsFieldSetText(this, f, wxString(ch));
        onFieldsChanged();
    }

    std::vector<PlotRowPiece> pieces_;
    std::vector<int> pieceIds_;
    int32_t rowTop_ = 0;
    DlgPoint margin_{0, 0};
    DlgPoint initial_{0, 0};
    wxSize lastClient_;
    bool measured_ = false;
};

// Plot Points: the plot button plots and the dialog stays open for the next point.
class CPlotPoint : public CPlotDialog {
  public:
    CPlotPoint(wxWindow* parent, const KernelDialogRequest& request)
        : CPlotDialog(kPlotPointsTemplate, PlotDialogKind::kPoints, parent, request),
          record_(static_cast<PlotPointsRecord*>(request.data)) {
        Bind(wxEVT_RADIOBUTTON, &CPlotPoint::onRadio, this);
        Bind(wxEVT_BUTTON, &CPlotPoint::onPlot, this, kPlotButton);
    }

    void OnInitDialog() override {
        makeFields(kPlotFirstEdit, kPlotSecondEdit);
        fields_[0].object = &record_->first.object;
        fields_[1].object = &record_->second.object;
        measureRow(
            {kPlotOpenStatic, kPlotFirstEdit, kPlotCommaStatic, kPlotSecondEdit, kPlotCloseStatic});
        focusControl(kPlotFirstEdit);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        SketchHoldEnter scope;
        if (ctx->save) return PlotPointsSave(Controls(), record_, ctx);
        // The typed values are shown at the first load and after a change of form, which
        // converts them; other loads keep what the edits show.
        PlotPointsLoad(Controls(), record_, !GraphDegreeSketch(), loadValues_);
        loadValues_ = false;
        showFields();
        updateButtons();
        refit();
        return true;
    }

  protected:
    void OnPicked(int32_t) override {
        const int field = PlotFieldOf(focusedId_);
        UpdateData(false);
        focusControl(PlotPointsPickFocus(field, PlotPointsFieldHasValue(Controls(), record_, 0)));
    }
    void onFieldsChanged() override {
        refit();
        updateButtons();
    }

  private:
    void updateButtons() {
        SketchHoldEnter scope;
        const int id = PlotPointsButtons(Controls(), record_, plotted_);
        if (auto* button = dynamic_cast<wxButton*>(DlgControl(this, id))) {
            button->SetDefault();
            SetDefaultItem(button);
        }
    }
    void onRadio(wxCommandEvent& event) {
        event.Skip();
        loadValues_ = true;
        saveAndReload();
    }
    // Plots through the callback, then empties both fields for the next point.
    // The fields are saved (a bad one reported) before the request is set: the framework runs
    // the callback after a failed save too, and that must not plot stale values.
    void onPlot(wxCommandEvent&) {
        if (!saveReporting()) return;
        record_->plotNow = 1;
        UpdateDataWithCallback(true);
        record_->plotNow = 0;
        plotted_ = true;
        UpdateData(false);
        for (const PlotMfsField& f : fields_) PlotMfsFieldClear(this, f);
        refit();
        focusControl(kPlotFirstEdit);
        updateButtons();
    }
    PlotPointsRecord* record_;
    bool plotted_ = false;
    bool loadValues_ = true;
};

// Plot Value: a value (typed or picked) plotted on an axis (picked).
class CPlotValue : public CPlotDialog {
  public:
    CPlotValue(wxWindow* parent, const KernelDialogRequest& request)
        : CPlotDialog(kPlotValueTemplate, PlotDialogKind::kValue, parent, request),
          record_(static_cast<PlotValueRecord*>(request.data)) {
        // OK saves with the value's edit reporting a bad text; the framework's handler, bound
        // first, runs after this one and closes on a good save.
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent& event) {
                if (saveReporting()) event.Skip();
            },
            wxID_OK);
    }

    void OnInitDialog() override {
        makeFields(kPlotFirstEdit, 0);
        fields_[0].object = &record_->value.object;
        fields_[1].object = &record_->axis;
        measureRow({kPlotOpenStatic, kPlotFirstEdit, kPlotCommaStatic, kPlotSecondDisplay});
        SketchHoldEnter scope;
        if (!record_->value.object) Controls()->SmartSetValue(kPlotFirstEdit, record_->value.value);
        focusControl(kPlotFirstEdit);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        SketchHoldEnter scope;
        if (ctx->save) return PlotValueSave(Controls(), record_, ctx);
        showFields();
        Controls()->SetText(kPlotValueCaption, MfsTreePlainText(record_->caption));
        PlotValueButtons(Controls(), record_);
        refit();
        Refresh();
        return true;
    }

  protected:
    void OnPicked(int32_t out) override {
        UpdateData(false);
        const bool hasValue =
            record_->value.object != nullptr || !Controls()->Text(kPlotFirstEdit).empty();
        focusControl(PlotValuePickFocus(out, hasValue));
    }

  private:
    PlotValueRecord* record_;
};

// Plot Parametric Curve: two functions picked into their displays and the domain.
class CPlotCurve : public CPlotDialog {
  public:
    CPlotCurve(wxWindow* parent, const KernelDialogRequest& request)
        : CPlotDialog(kPlotCurveTemplate, PlotDialogKind::kCurve, parent, request),
          record_(static_cast<PlotCurveRecord*>(request.data)) {
        Bind(wxEVT_RADIOBUTTON, &CPlotCurve::onRadio, this);
    }

    void OnInitDialog() override {
        makeFields(0, 0);
        fields_[0].object = &record_->first;
        fields_[1].object = &record_->second;
        for (int id : {kPlotDomainMinimum, kPlotDomainMaximum}) AttachSmartEdit(id, nullptr);
        measureRow({kPlotOpenStatic, kPlotFirstDisplay, kPlotCommaStatic, kPlotSecondDisplay,
                    kPlotCloseStatic});
        focusControl(record_->first ? kPlotSecondDisplay : kPlotFirstDisplay);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        SketchHoldEnter scope;
        if (ctx->save) return PlotCurveSave(Controls(), record_, ctx);
        PlotCurveLoad(Controls(), record_);
        showFields();
        Controls()->SetText(kPlotCurveCaption, MfsTreePlainText(record_->caption));
        Controls()->SetText(kPlotCurveDomainCaption, MfsTreePlainText(record_->domainCaption));
        refit();
        return true;
    }

  protected:
    void OnPicked(int32_t) override {
        const int field = PlotFieldOf(focusedId_);
        UpdateData(false);
        if (field < 0) return;
        focusControl(PlotCurvePickFocus(field, PlotMfsFieldHasObject(fields_[1 - field])));
    }
    bool typingReplaces() const override { return false; }

  private:
    void onRadio(wxCommandEvent& event) {
        event.Skip();
        saveAndReload();
    }

    PlotCurveRecord* record_;
};

// Plot Data: two columns of a table chosen from their buttons' pop-ups, plotted as points in the
// rectangular or polar form. No picks.
class CPlotData : public CDVNDialog {
  public:
    CPlotData(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kPlotDataTemplate, request.data, false, parent),
          record_(static_cast<TablePlotDataRecord*>(request.data)) {
        SetPositionFamily(DlgPositionFamily::kPlotData);
        Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) {
            event.Skip();
            UpdateData(true);
            UpdateData(false);
        });
        Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { popColumns(0); }, kPlotDataXCommand);
        Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { popColumns(1); }, kPlotDataYCommand);
    }

    void OnInitDialog() override {
        for (int id : {kPlotDataXButton, kPlotDataYButton}) {
            wxWindow* owner = DlgControl(this, id);
            if (!owner) continue;
            const wxRect r = owner->GetRect();
            auto* button =
                new CMenuButton(this, DlgWindowId(id), wxString(), r.GetPosition(), r.GetSize());
            DlgTakeOwnerPlace(owner, button);
            button->SetFont(button->GetFont().Italic());
        }
        CMfsButtonReplaceOwner(this, kPlotDataExample);
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        SketchHoldEnter scope;
        if (ctx->save) {
            PlotDataSave(Controls(), record_);
            return true;
        }
        PlotDataLoad(Controls(), record_);
        showExample();
        return true;
    }

    // The button's pop-up: the axis name, a separator, then the table's columns, greyed when
    // they cannot be plotted, the current choice checked. A usable column chosen becomes the
    // choice.
    void popColumns(int axis) {
        wxWindow* button = DlgControl(this, axis ? kPlotDataYButton : kPlotDataXButton);
        if (!button) return;
        SketchHoldEnter scope;
        const TablePlotChoice& choice = axis ? record_->y : record_->x;
        std::vector<MfsMenuItem> items;
        MfsMenuItem title{-1, u"", true, false};
        title.tree = record_->names[size_t(PlotDataAxisNameIndex(record_, axis))];
        items.push_back(title);
        items.push_back({0, u"", false, false});
        for (int item = 2; item < choice.count; ++item) {
            const int index = PlotDataItemIndex(record_, item);
            if (index < 0) continue;
            MfsMenuItem column{item, u" ", !PlotDataItemUsable(record_, item), item == choice.item};
            column.tree = record_->names[size_t(index)];
            items.push_back(column);
        }
        CMfsMenu menu(items);
        const int chosen = menu.Track(this, button->GetPosition());
        if (chosen > 0 && PlotDataChoose(record_, axis, chosen)) showExample();
    }

  private:
    // The example point "(x, y)" from the chosen columns' headers.
    void showExample() {
        if (auto* example = dynamic_cast<CMfsButton*>(DlgControl(this, kPlotDataExample)))
            example->SetContent(TableCaptionNew());
    }

    TablePlotDataRecord* record_;
};

}  // namespace

wxDialog* CPlotPointMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CPlotPoint(parent, request);
}

wxDialog* CPlotValueMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;
    return new CPlotValue(parent, request);
}

wxDialog* CPlotCurveMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;
    return new CPlotCurve(parent, request);
}

wxDialog* CPlotDataMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;
    return new CPlotData(parent, request);
}
