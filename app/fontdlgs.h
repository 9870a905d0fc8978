// The font dialog (kind 6, template 180: one text style with face, size, bold, italic,
// underline, colour and a live sample) and the text style dialog (template 312: the six default
// text styles of a sketch and the apply-to choice). The rules are dialogs/fontdlg.*.
#pragma once

#include <memory>

#include "app/dvndialog.h"
#include "dialogs/fontdlg.h"

class wxOwnerDrawnComboBox;
class wxComboBox;
struct KernelDialogRequest;

class CDvnFontDialog : public CDVNDialog, protected FontDlgLists {
  public:
    // Over record (not owned), which outlives the dialog.
    CDvnFontDialog(int templateId, FontDialogRecord* record, wxWindow* parent);
    ~CDvnFontDialog() override;

    void OnInitDialog() override;
    bool DoDataExchange(DlgExchange* ctx) override;
    // The style being edited.
    virtual MfsStyle* CurrentStyle() { return record_ ? record_->style : nullptr; }
    // The style as the controls show it now (the sample's), without an exchange.
    MfsStyle ShownStyle();
    FontDlgModel& Model() { return model_; }
    // A chosen colour-menu item (0 ... 15): its custom colour merged into the style.
    void ApplyColorItem(int n);

  protected:
    void SetFaceRows(const std::vector<FontFaceRow>& rows) override;
    void SetSizeRows(const std::vector<int>& sizes) override;
    void RepaintSample();

    FontDialogRecord* record_;
    FontDlgModel model_;

  private:
    void onColorMenu();
    void onSwatch();

    wxOwnerDrawnComboBox* faces_ = nullptr;
    wxWindow* sample_ = nullptr;
    wxWindow* swatch_ = nullptr;
};

// The text style dialog over a preferences text record's six styles.
class CDvnTextStyleDialog : public CDvnFontDialog {
  public:
    // styles: the six styles (not owned); page: the opening page holding check boxes 1264 and
    // 1265 (may be null); *applyTo the shared choice (0 this sketch, 1 new sketches, 2 both).
    CDvnTextStyleDialog(wxWindow* page, MfsStyle* styles, int* applyTo);

    void OnInitDialog() override;
    MfsStyle* CurrentStyle() override { return styles_ + current_; }
    int Current() const { return current_; }

  private:
    void onList();
    void onApplyBox();

    wxWindow* page_;
    MfsStyle* styles_;
    int* applyTo_;
    int current_ = 0;
    FontDialogRecord own_ = {};
};

wxDialog* CDvnFontDialogMake(wxWindow* parent, const KernelDialogRequest& request);
