// The dialogs the kernel asks for by kind.
#include "app/kerneldlg.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include "app/shellapp.h"
#include "tests/support/shell_fixture.h"

namespace {

// These are at file scope because testDialog is handed over as a plain function and cannot carry
// state of its own; the fixture resets them before each test.
int made = 0;
int lastHelpLink = -1;
int answerWith = wxID_OK;

// A test row: an empty dialog that ends itself with answerWith once shown.
wxDialog* testDialog(wxWindow* parent, const KernelDialogRequest& request) {
    ++made;
    lastHelpLink = request.helpLinkId;
    auto* dialog = new wxDialog(parent, wxID_ANY, "Test");
    // The init event comes while the dialog is being shown, before its modal loop runs. CallAfter
    // puts EndModal off until that loop handles events, and Skip lets the toolkit's own handling
    // of the event go on.
    dialog->Bind(wxEVT_INIT_DIALOG, [dialog](wxInitDialogEvent& e) {
        e.Skip();
        dialog->CallAfter([dialog] { dialog->EndModal(answerWith); });
    });
    return dialog;
}

class KernelDialogKinds : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        made = 0;
        lastHelpLink = -1;
        answerWith = wxID_OK;
    }
};

// None of these kinds may reach a dialog maker, so the result is 0 and the counter stays at 0.
// Replacing the row of -1 or 23 gives null, as there is no earlier maker to hand back.
TEST_F(KernelDialogKinds, KindsWithoutADialogShowNothing) {
    for (int kind : {-1, 3, 10, 23, 0, 7, 21}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), kind, nullptr, 9), 0);
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(KernelDialogReplace(-1, testDialog), nullptr);
    EXPECT_EQ(KernelDialogReplace(23, testDialog), nullptr);
}

// Help link 9 is passed each time, but only kinds 6 and 14 hand it on to the maker; kinds 4, 5 and
// 22 give it 0. The OK button becomes 1 and Cancel becomes 0.
TEST_F(KernelDialogKinds, ATestRowAnswersWithItsButtonAndTakesTheHelpLinkWhenADialog) {
    const struct {
        int kind;
        int answer;
        int result;
        int helpLink;
    } cases[] = {
        {6, wxID_OK, 1, 9}, {6, wxID_CANCEL, 0, 9}, {4, wxID_OK, 1, 0},
        {5, wxID_OK, 1, 0}, {22, wxID_OK, 1, 0},    {14, wxID_OK, 1, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The replaced maker is kept and put back at the end of the pass, since the table outlives
        // the test.
        KernelDialogMaker previous = KernelDialogReplace(c.kind, testDialog);
        answerWith = c.answer;
        EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), c.kind, nullptr, 9), c.result);
        EXPECT_EQ(lastHelpLink, c.helpLink);
        KernelDialogReplace(c.kind, previous);
    }
}

TEST_F(KernelDialogKinds, AKernelDialogOverAModalDialogLeavesThatOneActive) {
    KernelDialogMaker previous = KernelDialogReplace(6, testDialog);
    wxDialog outer(app_->MainFrame(), wxID_ANY, "Vanjski");
    // The result, outerEnabled and mainEnabled start with values that the checks reject, so the
    // test fails if the queued function does not run.
    bool outerEnabled = false, mainEnabled = true, mainEnabledBefore = false;
    int result = -1;
    // Queued before ShowModal, this runs inside the outer dialog's modal loop, so the kernel's
    // dialog is truly nested. The captured locals are still alive then, because ShowModal returns
    // only after the EndModal at the end.
    outer.CallAfter([&] {
        app_->MainFrame()->Disable();  // as a modal loop over it leaves it
        mainEnabledBefore = app_->MainFrame()->IsEnabled();
        result = UiRunDialog(0, static_cast<void*>(nullptr), 6, nullptr, 0);
        // Both states are read after the inner dialog has closed and before the outer one ends, as
        // ending the outer one could change them.
        outerEnabled = outer.IsEnabled();
        mainEnabled = app_->MainFrame()->IsEnabled();
        outer.EndModal(wxID_OK);
    });
    outer.ShowModal();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(outerEnabled);
    EXPECT_FALSE(mainEnabledBefore);
    EXPECT_FALSE(mainEnabled);
    // The frame was disabled by hand above and has to be enabled again for whatever uses it next.
    app_->MainFrame()->Enable();
    KernelDialogReplace(6, previous);
}

}  // namespace
