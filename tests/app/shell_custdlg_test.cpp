// The custom-tool dialogs in the real window: the name questions with their OK rule and buffers,
// the missing-givens report growing for a long message, the name dialog's script-view box, and
// the custom-transformation editor's drag list driven by the mouse. Real dialogs, synthetic input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "app/custdlgs.h"
#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

class CustomToolDialogs : public ShellSketchFixture {
  protected:
    // Tests pass settle as false for each click that closes the dialog, and leave it true where
    // they go on using the dialog afterwards.
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    void retype(wxWindow* w, const char* text) { DialogRetype(sim, w, text); }
    // An absent control counts as disabled, so a wrong id shows up as a failed expectation instead
    // of a null dereference.
    static bool Enabled(CDVNDialog* d, int id) {
        wxWindow* w = DlgControl(d, id);
        return w && w->IsEnabled();
    }
    wxUIActionSimulator sim;
};

// Runs ask on a buffer starting with start; steps run in the dialog. Returns the answer.
int runAsk(int (*ask)(char16_t*), char16_t* buffer, const std::u16string& start,
           std::function<void(CDVNDialog*)> steps) {
    // The caller's buffer must hold at least 256 units. Filling all of them with '#' leaves no
    // stray zeros, so the later string comparisons depend on a terminator that was really written:
    // here after start, or by the dialog on OK. start may have at most 255 units.
    std::fill(buffer, buffer + 256, u'#');
    std::copy(start.begin(), start.end(), buffer);
    buffer[start.size()] = 0;
    // The steps are handed over before ask is called, because ask returns only after the dialog
    // has closed. They must therefore end the dialog themselves, by a button or EndModal. For the
    // same reason they may safely capture the test's locals by reference.
    WhileDialogOpen([steps] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        steps(d);
    });
    return ask(buffer);
}

// The length is passed explicitly, in UTF-16 units. The caller owns the tree and frees it with
// MfsFreeTree once the dialog that was given it has returned.
MfsNode* textTree(const std::u16string& text) {
    return MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
}

}  // namespace

TEST_F(CustomToolDialogs, OkFollowsTheTextAtStartAndPerKeystroke) {
    struct Case {
        int (*ask)(char16_t*);
        const char* title;
    };
    // Both questions are put through the same steps, since they share the edit field 1442 and the
    // OK button 1; only the title differs.
    const Case cases[] = {{UiAskTransformName, "Definiraj korisničku transformaciju"},
                          {UiAskOnlineLibraryId, "Mrežna knjižnica dokumenata"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        char16_t buffer[256];
        std::string title;
        std::vector<bool> okStates;
        const int answer = runAsk(c.ask, buffer, u"", [&](CDVNDialog* d) {
            title = d->GetTitle().utf8_string();
            okStates.push_back(Enabled(d, 1));  // "" at start
            // Three blanks must count as no text, so the second recorded state is still false;
            // replacing them with "a" gives the third, true.
            retype(DlgControl(d, 1442), "   ");
            okStates.push_back(Enabled(d, 1));
            retype(DlgControl(d, 1442), "a");
            okStates.push_back(Enabled(d, 1));
            click(DlgControl(d, 1), false);
        });
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(okStates, (std::vector<bool>{false, false, true}));
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(std::u16string(buffer), u"a");

        // Spaces at start keep OK disabled; a text enables it at once.
        std::vector<bool> atStart;
        // These two runs type nothing, so the recorded state comes from the starting text alone.
        // EndModal leaves the dialog without needing a button that may be disabled.
        runAsk(c.ask, buffer, u"   ", [&](CDVNDialog* d) {
            atStart.push_back(Enabled(d, 1));
            d->EndModal(wxID_CANCEL);
        });
        runAsk(c.ask, buffer, u"T1", [&](CDVNDialog* d) {
            atStart.push_back(Enabled(d, 1));
            d->EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(atStart, (std::vector<bool>{false, true}));
        EXPECT_EQ(std::u16string(buffer), u"T1");  // Cancel leaves the buffer
    }
}

// The buttons show their template's words, "OK" too, which the toolkit would take for its own.
TEST_F(CustomToolDialogs, TheButtonsShowTheTemplatesWords) {
    char16_t buffer[256];
    std::vector<std::string> shown;
    runAsk(UiAskTransformName, buffer, u"T1", [&](CDVNDialog* d) {
        for (int id : {1, 2}) {
            wxWindow* w = DlgControl(d, id);
            // The label is read from the native GTK button, because that is what the user sees;
            // wxWidgets may hold a different string for a stock button. A missing control or null
            // label becomes "", which fails the comparison below without crashing.
            const char* label = w ? gtk_button_get_label(GTK_BUTTON(w->GetHandle())) : nullptr;
            shown.push_back(label ? label : "");
        }
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"OK", "Poništi"}));
}

TEST_F(CustomToolDialogs, BuffersTakeAtMost255Characters) {
    for (auto ask : {UiAskTransformName, UiAskOnlineLibraryId}) {
        char16_t buffer[257];
        buffer[256] = u'!';  // a guard past the caller's 256 units
        const int answer = runAsk(ask, buffer, u"x", [&](CDVNDialog* d) {
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1442));
            ASSERT_NE(edit, nullptr);
            // SetValue puts in all 300 characters at once. OK must then hand back 255 of them plus
            // the terminator at index 255, leaving the guard at index 256 as it was. runAsk fills
            // only indexes 0 to 255, so it doesn't disturb the guard either.
            edit->SetValue(wxString(300, 'n'));
            DialogPump(100);
            click(DlgControl(d, 1), false);
        });
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(std::u16string(buffer), std::u16string(255, u'n'));
        EXPECT_EQ(buffer[256], u'!');
    }
    // The tool name takes the caller's capacity.
    char16_t name[8] = u"T";
    // runAsk doesn't fit here, as UiAskName also takes a capacity and its edit field is 1059. With
    // a capacity of 8, seven characters and the terminator fit, so the nine letters of "Simetrala"
    // are cut to "Simetra".
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        retype(DlgControl(d, 1059), "Simetrala");
        click(DlgControl(d, 1), false);
    });
    EXPECT_EQ(UiAskName(name, 8), 1);
    EXPECT_EQ(std::u16string(name), u"Simetra");
}

TEST_F(CustomToolDialogs, NameDialogMirrorsAndTogglesTheScriptView) {
    // The replacement services are lambdas without captures, so the state they share with the test
    // has to be static. Statics outlive one run of the test, hence the reset just below.
    static int visible = 1;
    static std::vector<int> shown;
    visible = 1;
    shown.clear();
    // This install is made for its return value, the table that is copied here and put back at the
    // end. Only the two script-view entries of the copy are replaced. The copy is a local, so the
    // old table must be installed again before the test returns.
    const ShellServices* old = ShellServicesInstall(ShellServicesDefault());
    ShellServices mine = *old;
    mine.ScriptViewIsVisible = [] { return visible; };
    mine.ScriptViewShow = [](int show) {
        shown.push_back(show);
        visible = show;
    };
    ShellServicesInstall(&mine);
    std::string title;
    std::vector<bool> checks;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        auto* box = dynamic_cast<wxCheckBox*>(DlgControl(d, 1362));
        ASSERT_NE(box, nullptr);
        // The box starts checked because visible is 1. The first click unchecks it and calls
        // ScriptViewShow(0), the second calls ScriptViewShow(1), which gives {0, 1} in shown. The
        // view switches at once, although the dialog is then cancelled and the name stays "T1".
        checks.push_back(box->GetValue());
        click(box);
        checks.push_back(box->GetValue());
        click(box);
        click(DlgControl(d, 2), false);
    });
    char16_t name[256] = u"T1";
    EXPECT_EQ(UiAskName(name, 256), 0);
    ShellServicesInstall(old);
    EXPECT_EQ(title, "Novi alat");
    EXPECT_EQ(checks, (std::vector<bool>{true, false}));
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
    EXPECT_EQ(std::u16string(name), u"T1");
}

TEST_F(CustomToolDialogs, MissingGivensGrowsForALongMessage) {
    // What is measured while the dialog is open, since its controls can't be asked after it
    // closes; button holds the height of control 1731.
    struct Seen {
        wxSize client;
        wxPoint ok, help;
        int button = 0;
    };
    auto run = [&](const std::u16string& text) {
        Seen seen;
        MfsNode* tree = textTree(text);
        WhileDialogOpen([&] {
            CDVNDialog* d = OpenFrameworkDialog();
            ASSERT_NE(d, nullptr);
            seen.client = d->GetClientSize();
            seen.ok = DlgControl(d, 1)->GetPosition();
            seen.help = DlgControl(d, 57670)->GetPosition();
            seen.button = DlgControl(d, 1731)->GetSize().y;
            click(DlgControl(d, 1), false);
        });
        EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), 20, tree, 0), 1);
        MfsFreeTree(tree);
        return seen;
    };
    // This dialog is built from the template but never run, so its client size is the baseline
    // before any growth.
    CDVNDialog plain(313);
    const wxSize templateClient = plain.GetClientSize();
    const Seen shortOne = run(u"Nedostaje točka A.");
    EXPECT_EQ(shortOne.client, templateClient);
    std::u16string longText;
    // Each round adds 20 characters, 800 in all, with the digit cycling from 0 to 9.
    for (int i = 0; i < 40; ++i)
        longText += u"Nedostaje točka A" + std::u16string(1, char16_t(u'0' + i % 10)) + u". ";
    const Seen longOne = run(longText);
    // All growth must be in height: the width stays at the template's, OK and help move down by
    // exactly grow, and control 1731 gets taller by the same amount.
    const int grow = longOne.client.y - templateClient.y;
    EXPECT_GT(grow, 20);
    EXPECT_EQ(longOne.client.x, templateClient.x);
    EXPECT_EQ(longOne.ok.y - shortOne.ok.y, grow);
    EXPECT_EQ(longOne.help.y - shortOne.help.y, grow);
    EXPECT_EQ(longOne.button - shortOne.button, grow);
}

TEST_F(CustomToolDialogs, EditorRenamesRemovesAndReordersByDragging) {
    // The list points at these arrays, and the edited result is read back from them after OK.
    // Three entries are in use; the fourth slot is spare.
    int32_t ids[4] = {1, 2, 3, 0};
    char16_t texts[4][256] = {u"T1", u"T2", u"T3", u""};
    UserStringList list = {3, 1, ids, texts, 1, 1, nullptr, nullptr, nullptr};
    std::vector<std::u16string> afterDrag;
    std::string title;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = d->GetTitle().utf8_string();
        auto* box = dynamic_cast<DVNUserStringListBox*>(DlgControl(d, 1444));
        ASSERT_NE(box, nullptr);
        // Drag the first row below the last one.
        const wxRect first = box->GetItemRect(0);
        const wxRect last = box->GetItemRect(2);
        sim.MouseMove(box->ClientToScreen(wxPoint(20, first.y + first.height / 2)));
        DialogPump(80);
        sim.MouseDown();
        DialogPump(80);
        // The pointer moves in steps of 3 pixels with events pumped between them, so the box sees
        // a continuous drag and not one jump. It ends just below the last row, which puts T1 after
        // T3.
        for (int y = first.y + first.height / 2; y <= last.GetBottom() + 4; y += 3) {
            sim.MouseMove(box->ClientToScreen(wxPoint(20, y)));
            DialogPump(15);
        }
        sim.MouseUp();
        DialogPump(200);
        afterDrag = box->Rows();
        // Rename the selected (moved) item, then select the first row and remove it.
        retype(DlgControl(d, 1448), "Zrcaljenje");
        // The rectangle measured before the drag still marks the top row, which now holds T2.
        // Clicking there moves the selection off the renamed item, so the button 1446 removes T2.
        sim.MouseMove(box->ClientToScreen(wxPoint(20, first.y + first.height / 2)));
        DialogPump(80);
        sim.MouseClick();
        DialogPump(150);
        click(DlgControl(d, 1446));
        click(DlgControl(d, 1), false);
    });
    EXPECT_EQ(UiRunDialog(0, static_cast<void*>(nullptr), 21, &list, 0), 1);
    EXPECT_EQ(title, "Uredi korisničku transformaciju");
    EXPECT_EQ(afterDrag, (std::vector<std::u16string>{u"T2", u"T3", u"T1"}));
    // The rows go from T1, T2, T3 to T2, T3, T1 by the drag, then T1 is renamed and T2 removed. T3
    // and "Zrcaljenje" remain with ids 3 and 1, showing that an id travels with its row and
    // survives renaming.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::u16string(texts[0]), u"T3");
    EXPECT_EQ(std::u16string(texts[1]), u"Zrcaljenje");
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 1);
}
