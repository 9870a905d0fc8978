// The pages of the object sheet on the toolkit; see proppages.h.
#include "app/proppages.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "dialogs/propbutton.h"
#include "dialogs/propiter.h"
#include "dialogs/proplabel.h"
#include "dialogs/propplot.h"
#include "dialogs/propvalue.h"
#include "dialogs/smartrules.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "tools/btnmotion.h"
#include "tools/button.h"
#include "tools/hover.h"

namespace {

constexpr int kLabelEdit = kPropLabelEdit;
constexpr int kUseLabelCheck = 1100;
constexpr int kCountCombo = 1384;
constexpr int kFirstStyleRadio = 1386;
constexpr int kLastStyleRadio = 1389;
constexpr int kOpacityEdit = 1440;
constexpr int kOpacitySlider = 1286;
constexpr int kFrameCheck = 1159;
constexpr int kSmoothingSlider = 1561;
constexpr double kOpacityMaximum = 100;
constexpr int kParameterValue = 1252;
constexpr int kPrecisionCombo = 1078;
constexpr int kFirstCaptionRadio = 1266;
constexpr int kLastCaptionRadio = 1268;
constexpr int kContinuousRadio = 1266;  // the parameter page's; "Diskretno" follows it
constexpr int kStepWords = 1308;
constexpr int kSampleEdit = 1075;
constexpr int kSampleGroup = 1144;
constexpr int kArrowsCheck = 1159;
constexpr int kDistortionCombo = 1437;
constexpr int kFirstDistortionItem = 103;  // group 17: "Nijedan" ... "Svi"
constexpr int kDomainGroup = 1284;
constexpr int kDomainLow = 1126;
constexpr int kDomainHigh = 1127;
constexpr int kFormulaButton = 1285;
constexpr int kPlotFormula = 34;   // group 17: the variable of function plots
constexpr int kOtherFormula = 35;  // group 17: the variable of the other curves
constexpr int kSpeedCombo = 1130;
constexpr int kFirstSpeedItem = 9;  // group 17: "polako" ... "trenutno"
constexpr int kDepthEdit = 1281;
constexpr int kSamePlacesRadio = 1294;  // "Na nasumičnim mjestima" follows it
constexpr int kNewSeedButton = 1297;

// Saves the page and runs the sheet's live update; for a field being typed the save is quiet.
void saveLive(DVNPropPage* page, bool typing = false) {
    auto* sheet = dynamic_cast<CDVNDialog*>(wxGetTopLevelParent(page));
    if (!sheet) return;
    if (typing) {
        sheet->UpdateTyped();
    } else {
        sheet->UpdateDataWithCallback(true);
    }
}

// Slot 1: the label text expands its escapes as it is typed and the value page's caption follows.
class PropLabelPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override { Bind(wxEVT_TEXT, &PropLabelPage::onText, this, kLabelEdit); }
    bool Validate(DlgExchange* ctx) override {
        if (ctx->save) return DVNPropPage::Validate(ctx);
        loading_ = true;
        char16_t caption[256] = {};
        StrGroupLoadW(kStrGroupButtonTexts, Record()[4].value.i, caption, int(std::size(caption)));
        Controls()->SetText(kUseLabelCheck, caption);
        const bool ok = DVNPropPage::Validate(ctx);
        PropLabelShowInFont(Controls());
        loading_ = false;
        return ok;
    }

  private:
    void onText(wxCommandEvent& event) {
        event.Skip();
        if (loading_ || expanding_) return;
        expanding_ = true;
        LabelEditLiveExpand(Controls(), kLabelEdit);
        expanding_ = false;
        saveLive(this, true);
    }
    bool loading_ = false;
    bool expanding_ = false;
};

// Slot 2: the count combo lists minimum + 1 ... maximum + 1; a style radio shows the direction
// radios' state at once.
class CPropMarkerPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        if (auto* combo = dynamic_cast<wxComboBox*>(DlgControl(this, kCountCombo))) {
            for (const std::u16string& text : PropMarkCountTexts(Record()[1]))
                combo->Append(WxFromWide(text));
        }
        for (int id = kFirstStyleRadio; id <= kLastStyleRadio; ++id)
            Bind(wxEVT_RADIOBUTTON, &CPropMarkerPage::onStyle, this, id);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        // The combo's items start at the descriptor's minimum.
        FieldDescriptor& count = Record()[1];
        if (ctx->save) {
            const int sel = Controls()->Selection(kCountCombo);
            if (sel >= 0) count.value.i = sel + count.minimum;
        } else {
            Controls()->SetSelection(kCountCombo, count.value.i - count.minimum);
        }
        return ok;
    }

  private:
    void onStyle(wxCommandEvent& event) {
        event.Skip();
        saveLive(this);
    }
};

// Slot 3: the opacity edit and slider move together; the slider stops at the object's minimum,
// which the polygon frame lowers to 0.
class PropLayerPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(this, kOpacityEdit));
        slider_ = dynamic_cast<wxSlider*>(DlgControl(this, kOpacitySlider));
        if (!edit || !slider_) return;
        slider_->SetRange(0, int(kOpacityMaximum));
        TrackbarTickAt50(slider_);
        auto owned = std::make_unique<CSliderEdit>(edit, slider_, PropOpacityMinimum(Object()),
                                                   kOpacityMaximum);
        sliderEdit_ = owned.get();
        AdoptSmartEdit(std::move(owned));
        slider_->Bind(wxEVT_SLIDER, &PropLayerPage::onSlider, this);
        Bind(wxEVT_CHECKBOX, &PropLayerPage::onFrame, this, kFrameCheck);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save && slider_)
            slider_->SetValue(
                int(std::lround(Record()[0].value.d / kOpacityMaximum * slider_->GetMax())));
        return ok;
    }

  private:
    int lowestPosition() const {
        return int(std::lround(sliderEdit_->Minimum() / kOpacityMaximum * slider_->GetMax()));
    }
    void onSlider(wxCommandEvent& event) {
        event.Skip();
        if (!sliderEdit_) return;
        int position = slider_->GetValue();
        if (position < lowestPosition()) {
            position = lowestPosition();
            slider_->SetValue(position);
        }
        sliderEdit_->SetValue(kOpacityMaximum * position / slider_->GetMax());
        saveLive(this);
    }
    void onFrame(wxCommandEvent& event) {
        event.Skip();
        saveLive(this);
        if (!sliderEdit_) return;
        sliderEdit_->SetMinimum(PropOpacityMinimum(Object()));
        const double value = sliderEdit_->Clamp();
        slider_->SetValue(int(std::lround(value / kOpacityMaximum * slider_->GetMax())));
        saveLive(this);
    }
    wxSlider* slider_ = nullptr;
    CSliderEdit* sliderEdit_ = nullptr;
};

// Slot 16: every move of the smoothing slider is applied at once.
class PropFunctionPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        if (auto* slider = dynamic_cast<wxSlider*>(DlgControl(this, kSmoothingSlider))) {
            TrackbarTickEvery1(slider);
            slider->Bind(wxEVT_SLIDER, &PropFunctionPage::onSlider, this);
        }
    }

  private:
    void onSlider(wxCommandEvent& event) {
        event.Skip();
        saveLive(this);
    }
};

// Slot 5: the precision combo, the caption radios standing for modes 0, 1 and 3, and a
// parameter's value with its unit.
class PropMeasurePage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        AttachSmartEdit(kParameterValue, nullptr);
        for (int id = kFirstCaptionRadio; id <= kLastCaptionRadio; ++id)
            Bind(wxEVT_RADIOBUTTON, &PropMeasurePage::onCaption, this, id);
    }
    bool Validate(DlgExchange* ctx) override {
        if (!ctx->save) {
            if (auto* combo = dynamic_cast<wxComboBox*>(DlgControl(this, kPrecisionCombo));
                combo && combo->GetCount() == 0) {
                for (int i = 0; i < kPropPrecisionCount; ++i)
                    combo->Append(WxFromWide(DialogString(kPropPrecisionFirstString + i)));
            }
        }
        bool ok = true;
        {
            PropCaptionRemap remap(&Record()[1]);
            ok = DVNPropPage::Validate(ctx);
        }
        // After the standard exchange, which enables and shows the fields' controls by their flags.
        if (!ctx->save) PropValuePageLoad(Controls(), Object(), Record());
        return ok;
    }

  private:
    void onCaption(wxCommandEvent& event) {
        event.Skip();
        saveLive(this);
    }
};

// Slot 13: the range edits, and the words between the step and the time edits by the kind of
// change.
class PropParameterPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        for (int id : {1307, 1257, 1258, 1253, 1254}) AttachSmartEdit(id, nullptr);
        Bind(wxEVT_RADIOBUTTON, &PropParameterPage::onKind, this, kContinuousRadio);
        Bind(wxEVT_RADIOBUTTON, &PropParameterPage::onKind, this, kContinuousRadio + 1);
        Controls()->SetText(kStepWords, PropParameterStepText(Record()[5].value.i != 0));
    }

  private:
    void onKind(wxCommandEvent& event) {
        event.Skip();
        Controls()->SetText(kStepWords,
                            PropParameterStepText(Controls()->CheckState(kContinuousRadio + 1)));
    }
};

// Slot 4: the sample count, continuity, arrows and, with a domain, its two ends around the
// formula of the curve's variable under a title that names the unit.
class PropLocusPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        AttachSmartEdit(kSampleEdit, u"01234567890+-*");
        FieldDescriptor* r = Record();
        const bool picture = Object()->constraint == kRowPictureImage;
        if (auto* combo = dynamic_cast<wxComboBox*>(DlgControl(this, kDistortionCombo));
            combo && picture) {
            for (int item = kFirstDistortionItem; item < kFirstDistortionItem + 4; ++item)
                combo->Append(WxFromWide(StrGroupText(kStrGroupButtonTexts, item, 128)));
        }
        if (!picture || !(r[7].flags & kFieldShown)) {
            for (int id : {1436, 1438}) Controls()->Show(id, false);
        }
        const bool domain = (r[3].flags & kFieldEnabled) != 0;
        if (!r[1].flags && !domain) Controls()->Show(kSampleGroup, false);
        if (domain) {
            AttachSmartEdit(kDomainLow, nullptr);
            AttachSmartEdit(kDomainHigh, nullptr);
            placeFormula(GenusIsA(Object()->genus, kGenusFunctionPlot) ? kPlotFormula
                                                                       : kOtherFormula);
            const int unit = PropPlotDomainUnit(Object());
            std::u16string title = StrGroupText(kStrGroupButtonTexts, unit < 0 ? 36 : 37, 128);
            if (const size_t at = title.find(u"^A"); unit >= 0 && at != std::u16string::npos)
                title.replace(at, 2, StrGroupText(kStrGroupUnitSuffixes, unit, 128));
            Controls()->SetText(kDomainGroup, title);
        }
        Bind(wxEVT_RADIOBUTTON, &PropLocusPage::onContinuity, this, kContinuousRadio);
        Bind(wxEVT_RADIOBUTTON, &PropLocusPage::onContinuity, this, kContinuousRadio + 1);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        FieldDescriptor* r = Record();
        if (!ctx->save) {
            if (r[1].flags) enableArrows(r[1].value.i == 0);
            if (PropToolStepSketch()) {
                // A tool's step has no sample count or domain of its own yet.
                Controls()->SetText(kSampleEdit, u"n/a");
                if (r[3].flags & kFieldShown) {
                    Controls()->SetText(kDomainLow, u"n/a");
                    Controls()->SetText(kDomainHigh, u"n/a");
                }
            }
        }
        return ok;
    }

  private:
    void enableArrows(bool continuous) {
        Controls()->Enable(kArrowsCheck, continuous && (Record()[6].flags & kFieldEnabled));
    }
    void onContinuity(wxCommandEvent& event) {
        event.Skip();
        enableArrows(event.GetId() == kContinuousRadio);
    }
    // The formula button takes the place of the template's control.
    void placeFormula(int item) {
        wxWindow* owner = DlgControl(this, kFormulaButton);
        if (!owner) return;
        const wxRect at = owner->GetRect();
        auto* button = new CMfsButton(this, kFormulaButton, at.GetPosition(), at.GetSize());
        DlgTakeOwnerPlace(owner, button);
        // Read about the plot, so a function plot shows its function at its own variable.
        const std::u16string text = StrGroupText(kStrGroupButtonTexts, item, 128);
        if (MfsNode* tree = DescrParseForObject(Object(), text.c_str(), 0, nullptr))
            button->SetContent(tree);
    }
};

// Slot 6: the animated objects in a list; the settings of the selected one that its kind of
// object takes (direction and speed from menus, once, continuity, change and domain) move
// between the controls and the page's working copy of the motion list on every change.
class PropAnimationPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    ~PropAnimationPage() override { unlight(); }
    void OnInitPage() override {
        for (int id : {1313, 1315, 1317, 1319, kCustomSpeedEdit}) {
            AttachSmartEdit(id, nullptr);
            Bind(wxEVT_TEXT, &PropAnimationPage::onEdited, this, id);
        }
        std::vector<std::pair<int, wxString>> speeds;
        for (int i = 0; i < 4; ++i)
            speeds.emplace_back(
                kPropAnimSpeedBase + i,
                WxFromWide(StrGroupText(kStrGroupButtonTexts, kPropAnimSpeedItems + i, 128)));
        CMenuButtonReplaceOwner(this, kSpeedMenu, std::move(speeds));
        Bind(wxEVT_MENU, &PropAnimationPage::onCommand, this, kPropAnimSpeedBase,
             kPropAnimDirectionBase + 3);
        Bind(wxEVT_LISTBOX, &PropAnimationPage::onSelect, this, kEntryList);
        Bind(wxEVT_CHECKBOX, &PropAnimationPage::onClick, this, kOnceCheck);
        Bind(wxEVT_RADIOBUTTON, &PropAnimationPage::onClick, this, kContinuousChoice);
        Bind(wxEVT_RADIOBUTTON, &PropAnimationPage::onClick, this, kContinuousChoice + 1);
        // The selected object is lit while the page shows; leaving the page takes the light off.
        Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
            event.Skip();
            if (event.IsShown()) {
                highlightSelected();
            } else {
                unlight();
            }
        });
        layout();
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save) layout();
        return ok;
    }

  private:
    SketchRecord* litIn_ = nullptr;  // the sketch of the target this page lit
    static constexpr int kEntryList = 1293;
    static constexpr int kSpeedMenu = 1322;
    static constexpr int kCustomSpeedEdit = 1323;
    static constexpr int kDirectionMenu = 1330;
    static constexpr int kOnceCheck = 1133;
    static constexpr int kContinuousChoice = 1310;

    // The list, the menus' texts and the controls the shown entry takes.
    void layout() {
        SketchHoldEnter scope;  // the lists are in the arena of the sheet's sketch
        FieldDescriptor* r = Record();
        if (auto* list = dynamic_cast<wxListBox*>(DlgControl(this, kEntryList))) {
            wxArrayString lines;
            for (int i = 0; i < r[kAnimSelected].maximum; ++i) {
                char16_t line[100] = {};
                BtnMotionEntryText(i, line, r);
                lines.Add(WxFromWide(line));
            }
            if (list->GetStrings() != lines) list->Set(lines);
            list->SetSelection(r[kAnimSelected].value.i - 1);
        }
        if (IsShownOnScreen()) highlightSelected();
        const auto options = uint32_t(r[kAnimOptions].value.i);
        const int first = PropAnimationDirectionItems(options);
        if (first != directionItems_) {
            std::vector<std::pair<int, wxString>> items;
            for (int i = 0; i < 4; ++i)
                items.emplace_back(kPropAnimDirectionBase + i,
                                   WxFromWide(StrGroupText(kStrGroupButtonTexts, first + i, 128)));
            CMenuButtonReplaceOwner(this, kDirectionMenu, std::move(items));
            directionItems_ = first;
        }
        if (wxWindow* w = DlgControl(this, kDirectionMenu))
            w->SetLabel(WxFromWide(StrGroupText(
                kStrGroupButtonTexts, first + std::clamp(r[kAnimDirection].value.i, 0, 3), 128)));
        if (wxWindow* w = DlgControl(this, kSpeedMenu)) {
            w->SetLabel(WxFromWide(
                StrGroupText(kStrGroupButtonTexts,
                             kPropAnimSpeedItems + std::clamp(r[kAnimSpeed].value.i, 0, 3), 128)));
        }
        Controls()->SetCheckState(
            kOnceCheck, (r[kAnimOnce].flags & kFieldEnabled) && r[kAnimOnce].value.i == 1);
        PropAnimationLayout(Controls(), r);
        Layout();
    }
    void highlightSelected() {
        if (PropToolStepSketch()) return;
        SketchHoldEnter scope;
        FieldDescriptor* r = Record();
        const auto targets = ArenaList(r[kAnimTargets].value.i);
        const int selected = r[kAnimSelected].value.i - 1;
        if (selected >= 0 && selected < ArenaCountOf(targets)) {
            HoverSetHighlight(GObjListAt(targets, selected));
            litIn_ = CurrentSketch;
        }
    }
    // Takes the light off in the sketch it was lit in and draws the target plain at once: the
    // sheet may be closing, its loop (and the hold on its sketch) over, with no later paint.
    // The sheet is modal: its sketch stays while the page lives.
    void unlight() {
        SketchHoldScope scope(litIn_ ? litIn_ : CurrentSketch);
        litIn_ = nullptr;
        if (HoverSetHighlight(nullptr)) ViewPaintRefresh(1);
    }
    // Saves the page; the live update moves the values into the copy and reloads the page when
    // the entry's options changed.
    void refresh() {
        saveLive(this);
        layout();
    }
    void onClick(wxCommandEvent& event) {
        event.Skip();
        refresh();
    }
    void onEdited(wxCommandEvent& event) {
        event.Skip();
        CallAfter([this] { layout(); });
    }
    void onSelect(wxCommandEvent& event) {
        const int line = event.GetSelection();
        if (line < 0 || line + 1 == Record()[kAnimSelected].value.i) return;
        saveLive(this);  // the entry on show keeps what was typed last
        Record()[kAnimSelected].value.i = line + 1;
        refresh();
    }
    void onCommand(wxCommandEvent& event) {
        const int focus = PropAnimationCommand(Record(), event.GetId());
        refresh();
        if (focus) {
            Controls()->Focus(focus);
            Controls()->SelectAll(focus);
        }
    }

    int directionItems_ = -1;
};

// Slot 12: the depth, the orbit and the random places follow in the sketch while the sheet is
// open; "Pokreni nasumično" asks for a new seed.
class PropIterationPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        Bind(wxEVT_TEXT, &PropIterationPage::onLive, this, kDepthEdit);
        Bind(wxEVT_RADIOBUTTON, &PropIterationPage::onLive, this, kFirstCaptionRadio);
        Bind(wxEVT_RADIOBUTTON, &PropIterationPage::onLive, this, kFirstCaptionRadio + 1);
        Bind(wxEVT_RADIOBUTTON, &PropIterationPage::onPlaces, this, kSamePlacesRadio);
        Bind(wxEVT_RADIOBUTTON, &PropIterationPage::onPlaces, this, kSamePlacesRadio + 1);
        Bind(wxEVT_BUTTON, &PropIterationPage::onNewSeed, this, kNewSeedButton);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save) PropIterationPageLoad(Controls(), Record());
        return ok;
    }

  private:
    // Loads set texts without change events: this is the user's typing or click.
    void onLive(wxCommandEvent& event) {
        event.Skip();
        saveLive(this, event.GetEventType() == wxEVT_TEXT);
    }
    void onPlaces(wxCommandEvent& event) {
        event.Skip();
        Record()[2].value.i = event.GetId() == kSamePlacesRadio ? 0 : 1;
        Controls()->Enable(kNewSeedButton, Record()[2].value.i == 1);
        saveLive(this);
    }
    void onNewSeed(wxCommandEvent&) {
        Record()[3].value.i = 1;
        saveLive(this);
    }
};

// Slot 7: "Odaberite objekte nakon pokazivanja" only for the choices that show.
class PropHideShowButtonPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        for (int id = 1266; id <= 1268; ++id)
            Bind(wxEVT_RADIOBUTTON, &PropHideShowButtonPage::onChoice, this, id);
        PropHideShowEnable(Controls());
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save) PropHideShowEnable(Controls());
        return ok;
    }

  private:
    void onChoice(wxCommandEvent& event) {
        event.Skip();
        PropHideShowEnable(Controls());
    }
};

// Slot 8: the speed combo.
class PropMoveButtonPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        if (auto* combo = dynamic_cast<wxComboBox*>(DlgControl(this, kSpeedCombo))) {
            for (int item = kFirstSpeedItem; item < kFirstSpeedItem + 4; ++item) {
                char16_t text[64] = {};
                StrGroupLoadW(kStrGroupButtonTexts, item, text, int(std::size(text)));
                combo->Append(WxFromWide(text));
            }
        }
    }
};

// Slot 11: the layout follows the order of the actions and the way the presentation stops.
class PropPresentButtonPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        AttachSmartEdit(1252, nullptr);
        AttachSmartEdit(1253, nullptr);
        for (int id : {1305, 1306, 1266, 1267, 1268})
            Bind(wxEVT_RADIOBUTTON, &PropPresentButtonPage::onChoice, this, id);
    }
    bool Validate(DlgExchange* ctx) override {
        const bool ok = DVNPropPage::Validate(ctx);
        if (!ctx->save) PropPresentLayout(Controls(), Record(), actionCount());
        return ok;
    }

  private:
    // The button's actions are its parents, listed in the arena of the sheet's sketch (the
    // front one), which the sheet's loop may not have current.
    int actionCount() const {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        const int n = ArenaCountOf(Object()->parents);
        SketchSetCurrent(previous, nullptr);
        return n;
    }
    void onChoice(wxCommandEvent& event) {
        event.Skip();
        auto* sheet = dynamic_cast<CDVNDialog*>(wxGetTopLevelParent(this));
        if (sheet && sheet->UpdateData(true)) sheet->UpdateData(false);
    }
};

// Slot 10: a page of the document (chosen from a menu that shows the page under the pointer)
// and a button on it, or a web address.
class PropLinkButtonPage : public DVNPropPage {
  public:
    using DVNPropPage::DVNPropPage;
    void OnInitPage() override {
        doc_ = FrontSketch ? FrontSketch->doc : nullptr;
        // Menu buttons without texts: a press sends their own command, and the page opens the
        // menu it builds.
        CMenuButtonReplaceOwner(this, kPageMenu);
        CMenuButtonReplaceOwner(this, kButtonMenu);
        Bind(wxEVT_MENU, &PropLinkButtonPage::onPageMenu, this, MenuButtonOwnCommand(kPageMenu));
        Bind(wxEVT_MENU, &PropLinkButtonPage::onButtonMenu, this,
             MenuButtonOwnCommand(kButtonMenu));
        Bind(wxEVT_TEXT, &PropLinkButtonPage::onAddress, this, kAddressEdit);
        Bind(wxEVT_RADIOBUTTON, &PropLinkButtonPage::onKind, this, kPageRadio);
        Bind(wxEVT_RADIOBUTTON, &PropLinkButtonPage::onKind, this, kPageRadio + 1);
        if (pages() >= 2) {
            Controls()->Show(kOnePageNote, false);
        } else {
            for (int id : {kPageMenu, kButtonMenu, kButtonLabel}) Controls()->Show(id, false);
        }
    }
    bool Validate(DlgExchange* ctx) override {
        loading_ = !ctx->save;
        const bool ok = DVNPropPage::Validate(ctx);
        FieldDescriptor* r = Record();
        if (ctx->save) {
            r[1].value.i = page_;
            r[2].value.i = button_;
        } else {
            page_ = r[1].value.i;
            button_ = r[2].value.i;
            titleButtons();
            applyKind(r[0].value.i == 1);
            if (pages() < 2) {
                Controls()->Enable(kPageRadio, false);
                for (int id : {kPageMenu, kButtonMenu, kButtonLabel}) Controls()->Show(id, false);
            }
        }
        loading_ = false;
        return ok;
    }

  private:
    int pages() const { return doc_ ? doc_->lists[kDocPages].count : 0; }
    // A page's title as a menu or button shows it: its own title or "Stranica n", '&' doubled.
    std::u16string pageTitle(int index) const {
        SketchRecord* page = doc_ ? DocSketchAt(doc_, index) : nullptr;
        std::u16string title;
        if (page && page->title && page->title[0]) {
            title = page->title;
        } else {
            const std::u16string format = DialogString(kPageNumberString);
            const std::string number = std::to_string(index + 1);
            title = format;
            if (const size_t at = title.find(u"%d"); at != std::u16string::npos)
                title.replace(at, 2, std::u16string(number.begin(), number.end()));
        }
        std::u16string shown;
        for (char16_t c : title) {
            if (shown.size() >= 254) break;
            shown.push_back(c);
            if (c == u'&') shown.push_back(u'&');
        }
        return shown;
    }
    SketchRecord* targetPage() const {
        return page_ > 0 && doc_ ? DocSketchAt(doc_, page_ - 1) : nullptr;
    }
    std::vector<GObj*> targetButtons() const { return PropLinkTargets(targetPage()); }
    std::u16string buttonTitle(GObj* button) const {
        char16_t text[260] = {};
        LabelGetNameAndText(text, button, 4, 0, 256, 1);
        return text;
    }
    void titleButtons() {
        Controls()->SetText(kPageMenu,
                            page_ > 0 ? pageTitle(page_ - 1) : DialogString(kMissingString));
        const std::vector<GObj*> buttons = targetButtons();
        Controls()->SetText(kButtonMenu, button_ > 0 && button_ <= int(buttons.size())
                                             ? buttonTitle(buttons[size_t(button_ - 1)])
                                             : DialogString(kNothingString));
    }
    // The address edit stays enabled under the page choice, so that typing an address there
    // chooses the web link.
    void applyKind(bool web) {
        Controls()->SetCheckState(kPageRadio, web ? 0 : 1);
        Controls()->SetCheckState(kPageRadio + 1, web ? 1 : 0);
        Controls()->Enable(kPageMenu, !web);
        Controls()->Enable(kButtonMenu, !web);
    }
    void onKind(wxCommandEvent& event) {
        event.Skip();
        applyKind(event.GetId() == kPageRadio + 1);
    }
    void onAddress(wxCommandEvent& event) {
        event.Skip();
        if (loading_) return;
        applyKind(true);
        saveLive(this, true);
    }
    void onPageMenu(wxCommandEvent&) {
        if (!doc_) return;
        wxMenu menu;
        if (page_ == 0)
            menu.Append(kNoChoice, WxFromWide(DialogString(kMissingString)))->Enable(false);
        const int front = DocFrontSketchIndex(doc_);
        for (int i = 0; i < pages(); ++i) {
            if (i == front) continue;
            menu.Append(kMenuBase + i + 1, WxFromWide(pageTitle(i)));
        }
        // The page under the pointer comes to the front while the menu is open.
        menu.Bind(wxEVT_MENU_HIGHLIGHT, [this](wxMenuEvent& e) {
            const int i = e.GetMenuId() - kMenuBase - 1;
            if (i >= 0 && i < pages()) DocSetFrontSketch(doc_, i);
        });
        const int chosen = popUp(menu, kPageMenu, page_ == 0 ? 0 : page_ - 1 - (page_ - 1 > front));
        DocSetFrontSketch(doc_, front);
        if (chosen > kMenuBase && chosen <= kMenuBase + pages() && chosen - kMenuBase != page_) {
            page_ = chosen - kMenuBase;
            button_ = 0;
            titleButtons();
        }
    }
    void onButtonMenu(wxCommandEvent&) {
        const std::vector<GObj*> buttons = targetButtons();
        wxMenu menu;
        menu.Append(kNoChoice, WxFromWide(DialogString(kNothingString)));
        for (size_t i = 0; i < buttons.size(); ++i)
            menu.Append(kMenuBase + int(i) + 1, WxFromWide(buttonTitle(buttons[i])));
        // While the menu is open the target page is the front and current sketch, and the button
        // under the pointer is lit in it.
        const int front = doc_ ? DocFrontSketchIndex(doc_) : -1;
        SketchRecord* previous = nullptr;
        SketchRecord* target = targetPage();
        if (target) {
            DocSetFrontSketch(doc_, page_ - 1);
            SketchSetCurrent(target, &previous);
        }
        GObj* lit = nullptr;
        auto light = [&lit](GObj* obj) {
            if (lit) {
                lit->flags &= ~kGObjFlagHighlighted;
                SketchInvalidateObject(lit);
            }
            lit = obj;
            if (lit) {
                lit->flags |= kGObjFlagHighlighted;
                SketchInvalidateObject(lit);
            }
        };
        if (target) {
            menu.Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& e) {
                const int i = e.GetMenuId() - kMenuBase - 1;
                light(i >= 0 && i < int(buttons.size()) ? buttons[size_t(i)] : nullptr);
            });
        }
        const int chosen = popUp(menu, kButtonMenu, button_);
        light(nullptr);
        if (target) {
            SketchSetCurrent(previous, nullptr);
            DocSetFrontSketch(doc_, front);
        }
        if (chosen == kNoChoice) {
            button_ = 0;
        } else if (chosen > kMenuBase && chosen <= kMenuBase + int(buttons.size())) {
            button_ = chosen - kMenuBase;
        }
        titleButtons();
    }

    // Pops the menu up 10 pixels left of the pointer and so high that item current lies over
    // the button (the toolkit may move it to keep it on screen); the chosen id.
    int popUp(wxMenu& menu, int buttonId, int current) {
        wxWindow* button = DlgControl(this, buttonId);
        if (!button) return wxID_NONE;
        const wxPoint pointer = ScreenToClient(wxGetMousePosition());
        const int itemHeight = button->GetSize().y;
        const wxPoint at(pointer.x - 10,
                         button->GetPosition().y - (itemHeight - 2) * std::max(current, 0));
        ModalSketchHold hold;
        return GetPopupMenuSelectionFromUser(menu, at);
    }

    static constexpr int kPageRadio = 1203;  // "&URL:" follows it
    static constexpr int kPageMenu = 1213;
    static constexpr int kButtonMenu = 1214;
    static constexpr int kButtonLabel = 1364;
    static constexpr int kOnePageNote = 1212;
    static constexpr int kAddressEdit = 1153;
    static constexpr int kNothingString = 1411;
    static constexpr int kMissingString = 1416;
    static constexpr int kPageNumberString = 1417;
    static constexpr int kNoChoice = 9999;
    static constexpr int kMenuBase = 10000;
    DocRecord* doc_ = nullptr;
    int page_ = 0;
    int button_ = 0;
    bool loading_ = false;
};

}  // namespace

namespace {

// The page of class P over a slot's record.
template <typename P>
DVNPropPage* make(int templateId, int extent, FieldDescriptor* record, GObj* obj, int pageSlot,
                  int count) {
    return new P(templateId, extent, record, obj, PropControlId, pageSlot, count);
}

}  // namespace

DVNPropPage* PropPageMake(int slot, int templateId, int extent, FieldDescriptor* record, GObj* obj,
                          int pageSlot, int count) {
    using Maker = DVNPropPage* (*)(int, int, FieldDescriptor*, GObj*, int, int);
    Maker maker = make<DVNPropPage>;
    switch (slot) {
        case 1:
            maker = make<PropLabelPage>;
            break;
        case 2:
            maker = make<CPropMarkerPage>;
            break;
        case 3:
            maker = make<PropLayerPage>;
            break;
        case 4:
            maker = make<PropLocusPage>;
            break;
        case 5:
            maker = make<PropMeasurePage>;
            break;
        case 6:
            maker = make<PropAnimationPage>;
            break;
        case 7:
            maker = make<PropHideShowButtonPage>;
            break;
        case 8:
            maker = make<PropMoveButtonPage>;
            break;
        case 10:
            maker = make<PropLinkButtonPage>;
            break;
        case 11:
            maker = make<PropPresentButtonPage>;
            break;
        case 12:
            maker = make<PropIterationPage>;
            break;
        case 13:
            maker = make<PropParameterPage>;
            break;
        case 16:
            maker = make<PropFunctionPage>;
            break;
        default:
            break;
    }
    return maker(templateId, extent, record, obj, pageSlot, count);
}
