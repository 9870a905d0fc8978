// The font dialog in the real window: Text Style opens "Stil teksta" on the current text style,
// checking Bold redraws the sample (screen pixels change), OK applies the style, and the text
// style dialog switches its list between the six styles. Real dialogs, synthetic input.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <string>

#include "app/dvndialog.h"
#include "app/fontdlgs.h"
#include "app/kerneldlg.h"
#include "dialogs/fontdlg.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"
#include "text/textsvc.h"
#include "tools/command.h"

namespace {

// Dark pixels of a capture (the sample's text on white).
int darkPixels(const wxImage& image) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 384;
    return n;
}

class PrefFontDialogsUi : public ShellSketchFixture {
  protected:
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(PrefFontDialogsUi, TextStyleOpensAndBoldRedrawsTheSample) {
    MfsStyle before = {};
    InFront([&] { ASSERT_TRUE(TxtGetCurrentTextStyle(&before)); });
    std::string title;
    int plain = 0, bold = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        wxWindow* sample = DlgControl(d, 1266);
        ASSERT_NE(sample, nullptr);
        DialogPump(200);
        plain = darkPixels(ScreenCapture(sample));
        auto* box = dynamic_cast<wxCheckBox*>(DlgControl(d, 1123));
        ASSERT_NE(box, nullptr);
        // An unset attribute starts indeterminate: clicks cycle to plain, then to bold.
        for (int i = 0; i < 3 && box->Get3StateValue() != wxCHK_UNCHECKED; ++i) click(box);
        DialogPump(200);
        plain = darkPixels(ScreenCapture(sample));
        for (int i = 0; i < 3 && box->Get3StateValue() != wxCHK_CHECKED; ++i) click(box);
        DialogPump(200);
        bold = darkPixels(ScreenCapture(sample));
        click(DlgControl(d, 1), false);
    });
    InFront([] { CmdTextStyle(1); });
    EXPECT_EQ(title, "Stil teksta");
    EXPECT_GT(plain, 20);
    EXPECT_GT(bold, plain + plain / 10);  // bold strokes cover more pixels
    MfsStyle after = {};
    InFront([&] { ASSERT_TRUE(TxtGetCurrentTextStyle(&after)); });
    EXPECT_EQ(after.bold, 2);
}

TEST_F(PrefFontDialogsUi, SizeThatIsNotANumberKeepsTheDialogOpen) {
    BoxAnswerer boxes;
    bool stillOpen = false;
    std::string field;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        wxWindow* size = DlgControl(d, 1122);
        DialogRetype(sim, size, "12a");
        field = dynamic_cast<wxTextEntry*>(size)->GetValue().utf8_string();
        dynamic_cast<wxTextEntry*>(size)->ChangeValue("x");
        click(DlgControl(d, 1));
        DialogPump(300);
        stillOpen = OpenFrameworkDialog() == d && d->IsShown();
        click(DlgControl(d, 2), false);
    });
    MfsStyle style = {};
    InFront([&] { TxtGetCurrentTextStyle(&style); });
    FontDialogRecord record = {nullptr, &style};
    const int16_t size = style.size;
    EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), kDialogFont, &record, 0), 0);
    EXPECT_EQ(field, "12");
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Trebate upisati ispravan broj.");
    EXPECT_EQ(style.size, size);
}

TEST_F(PrefFontDialogsUi, TextStyleDialogSavesTheShownStyleBeforeSwitching) {
    MfsStyle styles[6] = {};
    for (int i = 0; i < 6; ++i) {
        styles[i].font = 1;
        styles[i].size = int16_t(10 + i);
        styles[i].bold = styles[i].italic = styles[i].underline = 1;
    }
    int applyTo = 2;
    std::string title;
    std::vector<bool> boxes;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        for (int id : {1264, 1265})
            boxes.push_back(dynamic_cast<wxCheckBox*>(DlgControl(d, id))->GetValue());
        click(DlgControl(d, 1123));  // bold on style 0
        auto* list = dynamic_cast<wxListBox*>(DlgControl(d, 1293));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 6u);
        const wxRect row = list->GetClientRect();
        sim.MouseMove(list->ClientToScreen(wxPoint(20, row.y + row.height / 6 / 2 + 2)));
        DialogPump(60);
        // The second row: one row height below the first.
        sim.MouseMove(list->ClientToScreen(wxPoint(20, list->GetCharHeight() * 2)));
        DialogPump(60);
        sim.MouseClick();
        DialogPump(200);
        click(DlgControl(d, 1), false);
    });
    CDvnTextStyleDialog dialog(nullptr, styles, &applyTo);
    EXPECT_EQ(dialog.DoModal(), wxID_OK);
    EXPECT_EQ(title, "Stil teksta");
    EXPECT_EQ(boxes, (std::vector<bool>{true, true}));
    EXPECT_EQ(styles[0].bold, 2);  // saved when the list switched
    EXPECT_EQ(dialog.Current(), 1);
    EXPECT_EQ(styles[1].bold, 1);
}
