// The program's message dialog as a user meets it: the acknowledging button has the focus and
// takes Return, Escape closes a box with Cancel or a single button, a single button reads as the
// OK button does, and every alert's text shows whole in a box no taller than it needs. Keys go
// through the display server (XTest), as a keyboard sends them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/uiaction.h>

#include <chrono>
#include <string>

#include "app/dlgbuild.h"
#include "app/docview.h"
#include "app/errordlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "kernel/alert.h"
#include "kernel/strgroup.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/shell_fixture.h"

namespace {

class MessageBoxKeysUi : public ShellFixture {
  protected:
    // The program's message dialog on screen and ready for input, or null.
    static CDVNDialog* shownMessage() {
        CDVNDialog* d = OpenFrameworkDialog();
        return d && DlgControl(d, kErrorDialogArea) && DialogReady(d) ? d : nullptr;
    }
    // Ends a message dialog still open limitMs after it showed, noting that it stayed: a key that
    // did not close it fails the test instead of hanging it.
    struct StuckGuard {
        bool stuck = false;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        LoopSteps steps{100, [this] {
                            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
                                return true;
                            if (CDVNDialog* d = OpenFrameworkDialog(); d && d->IsModal()) {
                                stuck = true;
                                d->EndModal(wxID_CANCEL);
                            }
                            return false;
                        }};
    };
};

std::string labelOf(wxWindow* w) {
    return w ? std::string(w->GetLabel().utf8_str()) : std::string();
}

// The answer buttons a message dialog shows.
std::vector<wxWindow*> shownAnswers(CDVNDialog* d) {
    std::vector<wxWindow*> out;
    for (int id : {1, 6, 7, 2})
        if (wxWindow* b = DlgControl(d, id); b && b->IsShown()) out.push_back(b);
    return out;
}

TEST_F(MessageBoxKeysUi, TheAcknowledgingButtonHasTheFocusReturnAndEscape) {
    const std::string ok = "U redu";
    struct Case {
        const char* what;
        int okFlag;
        int helpLink;
        uint32_t key;
        int answer;
    };
    const Case cases[] = {
        {"warning with help, Return", 1, 3, KeyTyping::kReturn, kMsgBoxOk},
        {"warning with help, Escape", 1, 3, KeyTyping::kEscape, kMsgBoxOk},
        {"note, Return", 1, 0, KeyTyping::kReturn, kMsgBoxOk},
        {"note, Escape", 1, 0, KeyTyping::kEscape, kMsgBoxOk},
        {"error with help, Return", 0, 3, KeyTyping::kReturn, kMsgBoxCancel},
        {"error with help, Escape", 0, 3, KeyTyping::kEscape, kMsgBoxCancel},
        {"error, Return", 0, 0, KeyTyping::kReturn, kMsgBoxCancel},
        {"error, Escape", 0, 0, KeyTyping::kEscape, kMsgBoxCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> labels;
        std::string focused;
        bool helpShown = false;
        StuckGuard guard;
        WhileReady([] { return shownMessage() != nullptr; },
                   [&] {
                       CDVNDialog* d = shownMessage();
                       for (wxWindow* b : shownAnswers(d)) labels.push_back(labelOf(b));
                       helpShown = DlgControl(d, kErrorDialogHelp)->IsShown();
                       // The widget the window gives keys to (the display server may not
                       // have made the window active, so the toolkit's focus is asked).
                       GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(d->GetHandle()));
                       focused = focus && GTK_IS_BUTTON(focus)
                                     ? gtk_button_get_label(GTK_BUTTON(focus))
                                     : "";
                       KeyTyping::Press(c.key);
                   });
        EXPECT_EQ(UiErrorDialog(c.okFlag, u"Točka nije definirana.", u"Upozorenje", c.helpLink, 0),
                  c.answer);
        EXPECT_FALSE(guard.stuck) << "the key left the box open";
        // One button, which reads as OK does, and has the focus; help only with a link.
        EXPECT_EQ(labels, std::vector<std::string>{ok});
        EXPECT_EQ(focused, ok);
        EXPECT_EQ(helpShown, c.helpLink != 0);
    }
}

// Every alert's box, measured by the toolkit that draws its text: the text area is as tall as the
// text wrapped at the area's width needs, so no line is cut and less than a line stays empty, and
// the buttons stand below it inside the box.
TEST_F(MessageBoxKeysUi, EveryAlertShowsItsWholeTextWithNoEmptyArea) {
    for (const AlertRow& row : AlertTable) {
        SCOPED_TRACE("alert " + std::to_string(row.code));
        std::string shownText;
        int allocated = 0, needed = 0, line = 0, areaBottom = 0, buttonsTop = 1 << 20,
            buttonsBottom = 0, client = 0;
        StuckGuard guard;
        WhileReady([] { return shownMessage() != nullptr; },
                   [&] {
                       CDVNDialog* d = shownMessage();
                       wxWindow* area = DlgControl(d, kErrorDialogArea);
                       shownText = std::string(area->GetLabel().utf8_str());
                       GtkWidget* label = area->GetHandle();
                       GtkAllocation a;
                       gtk_widget_get_allocation(label, &a);
                       allocated = a.height;
                       gint minimum = 0;
                       gtk_widget_get_preferred_height_for_width(label, a.width, &minimum, &needed);
                       line = area->GetCharHeight();
                       areaBottom = area->GetRect().GetBottom();
                       for (wxWindow* b : shownAnswers(d)) {
                           buttonsTop = std::min(buttonsTop, b->GetRect().GetTop());
                           buttonsBottom = std::max(buttonsBottom, b->GetRect().GetBottom());
                       }
                       client = d->GetClientSize().y;
                       KeyTyping::Press(KeyTyping::kReturn);
                   });
        AlertShowError(row.code, 0);
        EXPECT_FALSE(guard.stuck);
        char16_t text[1024];  // the whole text: some pass 256 characters
        StrGroupLoadW(kStrGroupAlertTexts, row.textItem, text, 1024);
        std::string whole(WxFromWide(std::u16string(text)).utf8_str());
        // The area shows the text, broken into lines where spaces stood.
        std::string unwrapped = shownText;
        for (size_t i = 0; i < unwrapped.size() && i < whole.size(); ++i)
            if (unwrapped[i] == '\n' && whole[i] == ' ') unwrapped[i] = ' ';
        EXPECT_EQ(unwrapped, whole);
        EXPECT_GE(allocated, needed) << "a line of the text is cut";
        EXPECT_LT(allocated - needed, line) << "an empty area under the text";
        EXPECT_LT(areaBottom, buttonsTop);
        EXPECT_LE(buttonsBottom, client);
    }
}

// With no document open (the last one closed with Ctrl+W) the frame still takes its own keys, also
// after a click on the empty frame: Ctrl+O opens the file chooser, which Escape closes, and Ctrl+N
// opens a new document. Every key goes through the display server.
TEST_F(MessageBoxKeysUi, WithNoDocumentOpenTheFrameTakesItsKeys) {
    ASSERT_TRUE(FocusFirstView());
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "after a click on the empty frame" : "no click");
        while (!OpenDocuments().empty()) {
            const size_t open = OpenDocuments().size();
            for (CDVNAppDoc* doc : OpenDocuments()) MarkDocumentSaved(doc);
            KeyTyping::Press('w', {KeyTyping::kControl});
            ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() < open; }, 5000))
                << "Ctrl+W closed a document";
        }
        Settle(300);
        if (click) {
            wxWindow* client = AppMainWindow()->GetClientWindow();
            ASSERT_NE(client, nullptr);
            const wxPoint at = client->ClientToScreen(
                wxPoint(client->GetClientSize().x / 2, client->GetClientSize().y / 2));
            wxUIActionSimulator sim;
            sim.MouseMove(at);
            Settle(100);
            sim.MouseClick();
            Settle(200);
        }

        // Ctrl+O: the chooser; Escape closes it, opening nothing.
        bool chooserShown = false, stuck = false;
        WhileReady(
            [] {
                GtkWidget* chooser = openFileChooser();
                return chooser && ModalWindowReady(GTK_WINDOW(chooser));
            },
            [&] {
                chooserShown = true;
                KeyTyping::Press(KeyTyping::kEscape);
            },
            StepsDeadline(5000));
        KeyTyping::Press('o', {KeyTyping::kControl});
        EXPECT_TRUE(ShellRunUntil([&] { return chooserShown && !openFileChooser(); }, 6000))
            << "Ctrl+O opened the chooser and Escape closed it";
        if (GtkWidget* chooser = openFileChooser()) {
            stuck = true;
            CancelModalWindow(GTK_WINDOW(chooser));
            Settle(200);
        }
        EXPECT_FALSE(stuck) << "Escape left the chooser open";
        EXPECT_TRUE(OpenDocuments().empty());

        // Ctrl+N: a new document, shown.
        KeyTyping::Press('n', {KeyTyping::kControl});
        ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == 1; }, 5000))
            << "Ctrl+N opened a document";
        EXPECT_TRUE(WaitForView());
        Settle(200);
    }
    for (CDVNAppDoc* doc : OpenDocuments()) MarkDocumentSaved(doc);
}

}  // namespace
