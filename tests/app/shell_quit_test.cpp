// Quitting with unsaved work, through the real menu item and the real shortcut, answered in the
// real message boxes with keys: one question per modified document, and each answer does what it
// says.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

constexpr int kQuitRow = 15;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's own modal dialogs (the alert of a failed save is one).
wxDialog* modalDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (dialog && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

class ShellQuitUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        dir_ = plattest::TestOutputDir() + "/kraj";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ + "/crtez.dvn";
        // The first document: saved to a file, then changed.
        first_ = Doc();
        ASSERT_TRUE(first_->DoSave(wxString::FromUTF8(path_), true));
        saved_ = fileBytes(path_);
        ASSERT_FALSE(saved_.empty());
        SketchRecord* previous = nullptr;
        SketchSetCurrent(first_->Front(), &previous);
        ScenePoint(120, 90);
        SketchSetCurrent(previous, nullptr);
        DocSetModified(first_->core.kdoc, 1);
        // The second: new and unchanged.
        app_->DocManager()->CreateDocument(wxString(), wxDOC_NEW);
        ASSERT_EQ(OpenDocuments().size(), 2u);
        second_ = OpenDocuments()[1];
        ASSERT_FALSE(second_->IsModified());
        ASSERT_TRUE(first_->IsModified());
        Settle(300);
    }
    void TearDown() override {
        if (app_ && app_->MainFrame()) {
            for (CDVNAppDoc* d : OpenDocuments()) {
                d->core.kdoc->modified = 0;
                for (int i = 0; i < d->core.kdoc->lists[kDocPages].count; ++i) {
                    SketchRecord* page = DocSketchAt(d->core.kdoc, i);
                    page->savedMark = page->undoTop;
                }
            }
        }
        ShellFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    bool Running() const { return app_->MainFrame() != nullptr; }

    enum class Trigger { Shortcut, Menu };
    // Quits by the trigger and answers each save question with the key after looking at it;
    // returns once no question is open any more and the program has ended or settled.
    void QuitAnswering(Trigger trigger, int keycode, int modifiers) {
        questions_ = 0;
        labels_.clear();
        bool answered = false;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const int boxes = ShellMessageBoxCount();
            if (boxes == 0 || answered) return;
            questions_ = std::max(questions_, boxes);
            labels_ = ShellMessageBoxButtons();
            answered = true;
            wxUIActionSimulator sim;
            sim.Char(keycode, modifiers);
        });
        watch.Start(400);
        if (trigger == Trigger::Shortcut) {
            View()->canvas->SetFocus();
            Settle(100);
            wxUIActionSimulator sim;
            sim.Char('q', wxMOD_CONTROL);
        } else {
            MenuFlushUpdates();
            int item = -1;
            ASSERT_TRUE(MenuFirstItemOfRow(kQuitRow, &item));
            wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
                CommandIdToToolkit(kCmdKernelFirst + item));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->GetItemLabelText(), "Kraj");
            // Activated as a click on the item activates it.
            gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        }
        ShellRunUntil([&] { return answered && ShellMessageBoxCount() == 0; }, 6000);
        // Long enough for any second question to show, or for the program to end.
        ShellRunUntil([&] { return !Running() || !ShellMessageBoxCount() == 0; }, 1500);
        questions_ += ShellMessageBoxCount();
        watch.Stop();
    }

    std::string dir_, path_, saved_;
    CDVNAppDoc* first_ = nullptr;
    CDVNAppDoc* second_ = nullptr;
    int questions_ = 0;
    std::vector<std::string> labels_;
};

TEST_F(ShellQuitUi, CancelKeepsEveryDocumentOpenAndTheProgramRunning) {
    for (Trigger trigger : {Trigger::Shortcut, Trigger::Menu}) {
        SCOPED_TRACE(trigger == Trigger::Menu ? "menu" : "shortcut");
        QuitAnswering(trigger, WXK_ESCAPE, wxMOD_NONE);
        EXPECT_EQ(questions_, 1);
        // The toolkit's own buttons speak the program's language.
        EXPECT_EQ(labels_, (std::vector<std::string>{"_Da", "_Ne", "_Odustani"}));
        ASSERT_TRUE(Running());
        EXPECT_EQ(OpenDocuments(), (std::vector<CDVNAppDoc*>{first_, second_}));
        EXPECT_TRUE(first_->IsModified());
        EXPECT_EQ(fileBytes(path_), saved_);
    }
}

TEST_F(ShellQuitUi, NoQuitsAndLeavesTheFileUntouched) {
    QuitAnswering(Trigger::Menu, 'n', wxMOD_ALT);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(ShellRunUntil([this] { return !Running(); }, 3000));
    EXPECT_EQ(fileBytes(path_), saved_);
}

TEST_F(ShellQuitUi, YesSavesThenQuits) {
    QuitAnswering(Trigger::Shortcut, 'd', wxMOD_ALT);
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(ShellRunUntil([this] { return !Running(); }, 3000));
    const std::string written = fileBytes(path_);
    EXPECT_NE(written, saved_);
    EXPECT_EQ(written.substr(0, 4), "DVN4");
}

TEST_F(ShellQuitUi, AFailedSaveStopsTheExit) {
    // The document's folder is gone, so the save cannot write its file.
    std::filesystem::remove_all(dir_);
    bool alertSeen = false;
    wxTimer alert;
    alert.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!modalDialog()) return;
        // Escape answers an error's Cancel; a note has only OK, which Return answers.
        wxUIActionSimulator sim;
        sim.Char(alertSeen ? WXK_RETURN : WXK_ESCAPE);
        alertSeen = true;
    });
    alert.Start(300);
    QuitAnswering(Trigger::Shortcut, 'd', wxMOD_ALT);
    ShellRunUntil([&] { return alertSeen && !modalDialog(); }, 5000);
    Settle(500);
    alert.Stop();
    EXPECT_EQ(questions_, 1);
    EXPECT_TRUE(alertSeen);
    ASSERT_TRUE(Running());
    EXPECT_EQ(OpenDocuments(), (std::vector<CDVNAppDoc*>{first_, second_}));
    EXPECT_TRUE(first_->IsModified());
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
