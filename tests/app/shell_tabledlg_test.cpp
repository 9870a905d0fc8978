// The table data dialogs in the real window, run through the kernel's dialog kinds on a table
// command's field list: the choice enables the edits, the number takes digits only, a number out
// of bounds is refused with a message while the dialog stays, and OK stores the fields. Real
// dialogs, synthetic input.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "dialogs/dlgfield.h"
#include "dialogs/dlglayout.h"
#include "dialogs/tabledlg.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"

namespace {

// At file scope because the dialog takes a plain function pointer, which can't capture a fixture
// member. It outlives each test, so SetUp sets it back to 0.
int callbacks = 0;
int countCallback(void*) {
    ++callbacks;
    return 0;
}

// Holds the three fields the dialog run reads and writes back: add[0] is the choice, add[1] the
// count (1 to 1000, starting at 10), add[2] the interval (1 to 3600, starting at 1). The values
// left unset are zero from the member's initializer, so the choice starts at 0 and the count and
// interval start disabled.
class TableDialogsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        callbacks = 0;
        for (FieldDescriptor& d : add) d.flags = kFieldEnabled | kFieldShown;
        add[0].kind = kFieldRadio;
        add[0].maximum = 1;
        add[1].kind = kFieldInteger;
        add[1].minimum = 1;
        add[1].maximum = 1000;
        add[1].value.i = 10;
        add[2].kind = kFieldInteger;
        add[2].minimum = 1;
        add[2].maximum = 3600;
        add[2].value.i = 1;
    }
    // The click on OK that ends a dialog passes false for settle; clicks after which the dialog
    // stays open keep the default.
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    void retype(wxWindow* w, const char* text) { DialogRetype(sim, w, text); }
    // A null control or one that is no text field gives "none", so a wrong control fails the
    // comparison instead of crashing.
    static std::string Value(wxWindow* w) {
        auto* t = dynamic_cast<wxTextCtrl*>(w);
        return t ? std::string(t->GetValue().utf8_str()) : "none";
    }
    FieldDescriptor add[3] = {};
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(TableDialogsUi, AddingSeveralEntriesTakesADigitsOnlyNumberAndTheInterval) {
    std::string title, typed;
    bool disabledFirst = false, enabledAfter = false;
    int callbacksAfterRadio = 0;
    // The steps are set up before UiRunDialog, which returns only once the dialog has ended. They
    // leave what they saw in the locals above, and the checks follow the run.
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        disabledFirst = !DlgControl(d, kTableAddCount)->IsEnabled() &&
                        !DlgControl(d, kTableAddInterval)->IsEnabled();
        click(DlgControl(d, kTableAddSeveral));
        // Read before the numbers are typed and OK is clicked, so that a callback from those can't
        // be counted as the choice's.
        callbacksAfterRadio = callbacks;
        enabledAfter = DlgControl(d, kTableAddCount)->IsEnabled() &&
                       DlgControl(d, kTableAddInterval)->IsEnabled();
        // The letter is dropped: "12a" leaves "12" in the field, and OK stores 12 in add[1].
        retype(DlgControl(d, kTableAddCount), "12a");
        typed = Value(DlgControl(d, kTableAddCount));
        retype(DlgControl(d, kTableAddInterval), "2");
        click(DlgControl(d, 1), false);
    });
    const int ok = UiRunDialog(1, reinterpret_cast<void*>(countCallback), 16, add, 52);
    EXPECT_EQ(title, "Dodavanje podataka u tablicu");
    EXPECT_TRUE(disabledFirst);
    EXPECT_TRUE(enabledAfter);
    EXPECT_GE(callbacksAfterRadio, 1) << "choosing saves with the callback";
    EXPECT_EQ(typed, "12");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(add[0].value.i, 1);
    EXPECT_EQ(add[1].value.i, 12);
    EXPECT_EQ(add[2].value.i, 2);
}

TEST_F(TableDialogsUi, RemovingAllEntriesIsChosenByItsRadio) {
    // A list of one field whose value starts at 0; the click on the radio makes it 1, which OK
    // stores.
    FieldDescriptor choice{};
    choice.kind = kFieldRadio;
    choice.maximum = 1;
    choice.flags = kFieldEnabled | kFieldShown;
    std::string title;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        click(DlgControl(d, kTableRemoveAll));
        click(DlgControl(d, 1), false);
    });
    EXPECT_EQ(UiRunDialog(1, reinterpret_cast<void*>(countCallback), 17, &choice, 53), 1);
    EXPECT_EQ(title, "Brisanje podataka iz tablice");
    EXPECT_EQ(choice.value.i, 1);
}

TEST_F(TableDialogsUi, ANumberOutOfBoundsIsRefusedAndTheDialogStaysWithTheFocus) {
    // Starting at 1 has the count enabled from the opening, with no click on the radio.
    add[0].value.i = 1;  // several entries
    std::vector<std::string> messages;
    std::string clamped;
    // The starting values fail the checks below if the steps never run: mainAfter differs from
    // mainBefore, and the other two are false.
    bool open = false, mainBefore = false, mainAfter = true, countFocused = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        retype(DlgControl(d, kTableAddCount), "5000");
        mainBefore = wxTheApp->GetTopWindow()->IsEnabled();
        {
            // Must exist before the click, since the refused OK brings up the message within it;
            // the texts are copied out before the scope ends.
            BoxAnswerer boxes;
            click(DlgControl(d, 1));
            messages = boxes.texts;
        }
        DialogPump(200);
        open = d->IsShown() && d->IsModal();
        mainAfter = wxTheApp->GetTopWindow()->IsEnabled();
        countFocused = wxWindow::FindFocus() == DlgControl(d, kTableAddCount);
        // The refusal also rewrites the field: 5000 is above the maximum, so it now reads 1000.
        clamped = Value(DlgControl(d, kTableAddCount));
        // A number within bounds lets the second OK end the dialog; without it UiRunDialog would
        // not return.
        retype(DlgControl(d, kTableAddCount), "12");
        click(DlgControl(d, 1), false);
    });
    // Without a callback, as the command runs it: the number is read by OK alone.
    const int ok = UiRunDialog(1, nullptr, 16, add, 52);
    // Stops the test on a missing message, as the next line indexes the first one.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Upišite vrijednost između 1 i 1000.");
    EXPECT_TRUE(open) << "the refused OK leaves the dialog running";
    EXPECT_EQ(mainAfter, mainBefore) << "the message leaves the main window as the dialog had it";
    EXPECT_TRUE(countFocused) << "the focus is on the refused number";
    EXPECT_EQ(clamped, "1000");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(add[1].value.i, 12);
    EXPECT_TRUE(wxTheApp->GetTopWindow()->IsEnabled());
}
