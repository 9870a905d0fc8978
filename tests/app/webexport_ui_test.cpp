// "Spremite kao HTML..." as a user chooses it: the menu item, the toolkit's file dialog given a
// folder and a name, the page written there, and the program's question or error after it. The
// document itself stays as it was: not saved, not renamed, in its own save form.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

namespace fs = std::filesystem;

// Answers the first file chooser that opens: the folder chosen, the name typed in, then
// accepted, each a step after the previous one took effect; repeated until the dialog closes.
class ChooserAnswer : public wxTimer {
  public:
    ChooserAnswer(std::string folder, std::string name)
        : folder_(std::move(folder)), name_(std::move(name)) {
        Start(100);
    }
    bool answered = false;
    std::string proposed;  // the name the dialog proposed
    void Notify() override {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !found; w = w->next) {
            GtkWidget* widget = GTK_WIDGET(w->data);
            if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget))
                found = widget;
        }
        g_list_free(windows);
        if (!found) {
            if (ticks_ > 0) {
                answered = true;
                Stop();
            }
            return;
        }
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(found);
        ++ticks_;
        if (ticks_ == 2) {
            gchar* name = gtk_file_chooser_get_current_name(chooser);
            proposed = name ? name : "";
            g_free(name);
            gtk_file_chooser_set_current_folder(chooser, folder_.c_str());
        } else if (ticks_ == 5) {
            gtk_file_chooser_set_current_name(chooser, name_.c_str());
        } else if (ticks_ >= 8 && ticks_ % 4 == 0) {
            gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_ACCEPT);
        }
    }

  private:
    std::string folder_, name_;
    int ticks_ = 0;
};

// Answers the program's message dialogs, keeping "title: text": a question with No, a message
// with OK.
class MessageAnswer : public wxTimer {
  public:
    MessageAnswer() { Start(80); }
    std::vector<std::string> texts;
    std::vector<bool> questions;
    void Notify() override {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* box = nullptr;
        for (GList* w = windows; w && !box; w = w->next)
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                box = GTK_WIDGET(w->data);
        g_list_free(windows);
        if (box) {
            gchar* text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            const gchar* title = gtk_window_get_title(GTK_WINDOW(box));
            texts.push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
            g_free(text);
            GtkDialog* dialog = GTK_DIALOG(box);
            const bool question = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_NO);
            questions.push_back(question);
            gtk_dialog_response(dialog, question ? GTK_RESPONSE_NO : GTK_RESPONSE_OK);
            return;
        }
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<CDVNDialog*>(w);
            wxWindow* area = d && d->IsShown() ? DlgControl(d, 1077) : nullptr;
            if (!area) continue;
            wxWindow* no = DlgControl(d, 7);
            wxWindow* ok = DlgControl(d, 1);
            wxWindow* button = no && no->IsShown() ? no : ok && ok->IsShown() ? ok : nullptr;
            if (!button) continue;
            texts.push_back(std::string(d->GetTitle().utf8_str()) + ": " +
                            std::string(area->GetLabel().utf8_str()));
            questions.push_back(button == no);
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(click);
            return;
        }
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WebExportSaveUi : public ShellSketchFixture {
  protected:
    // The page of the front document saved through the menu into folder as page.htm; the
    // messages shown afterwards are answered and kept.
    void Export(const std::string& folder, MessageAnswer* messages, std::string* proposed) {
        // With Shift held the File menu's "Spremite kao..." turns into the web page export, as
        // the frame sets the kernel's Shift state when a menu opens under Shift.
        int item = -1;
        InFront([] {
            MenuSetShiftState(1);
            MenuFlushUpdates();
        });
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            char16_t text[256] = {};
            if (it && it->execute == 9 && it->argument == 2) {
                MenuItemText(i, text, 256);
                EXPECT_EQ(std::u16string(text), u"Spremite kao HTML...");
                item = i;
            }
        }
        ASSERT_GE(item, 0);
        wxMenu* menu = nullptr;
        wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->IsEnabled());
        ChooserAnswer chooser(folder, "page.htm");
        gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        ASSERT_TRUE(ShellRunUntil([&] { return chooser.answered; }, 5000));
        InFront([] { MenuSetShiftState(0); });
        ShellRunUntil([&] { return !messages->texts.empty(); }, 3000);
        Settle(300);
        *proposed = chooser.proposed;
    }
    // Two free points and a segment on the front page.
    void TwoPointsAndASegment() {
        InFront([] {
            GObj* a = ScenePoint(60, 60);
            GObj* b = ScenePoint(200, 90);
            SceneMake(kRowSegment, {b, a});
        });
    }
    static std::string Folder(const char* name) {
        const std::string folder = plattest::TestOutputDir() + "/" + name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
};

// The program's folder of the build tree, whose help-documents folder holds the built-in files
// the build wrote.
std::string BuildProgramFolder() {
    return fs::path(DV_SAMPLE_TOOLS_PATH).parent_path().parent_path().string();
}
// The program's folder seen as folder while it lives.
struct ProgramFolderAs {
    explicit ProgramFolderAs(const std::string& folder) { ModuleFolderOverride(folder.c_str()); }
    ~ProgramFolderAs() { ModuleFolderOverride(nullptr); }
};

// The applet archive is copied beside the page from the program's built-in files.
TEST_F(WebExportSaveUi, ThePageIsWrittenAndTheQuestionForAWholeExportAnswersNo) {
    TwoPointsAndASegment();
    const std::string folder = Folder("webpage16");
    const ProgramFolderAs program(BuildProgramFolder());
    CDVNAppDoc* doc = Doc();
    const int modified = DocHasUnsavedChanges(doc->core.kdoc);
    const wxString filename = doc->GetFilename();
    const bool saved = doc->GetDocumentSaved();
    MessageAnswer messages;
    std::string proposed;
    Export(folder, &messages, &proposed);
    EXPECT_EQ(proposed, std::string(doc->GetTitle().utf8_str()) + ".htm");
    const std::string page = ReadFile(folder + "/page.htm");
    EXPECT_NE(page.find("<TITLE>page</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("{3} Segment(1,2)"), std::string::npos) << page;
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0],
              "Jarvane: Sketch je uspješno pretvoren u Jarvane format.\n\nŽelite li prikazati "
              "rezultat u pregledniku?");
    EXPECT_TRUE(messages.questions[0]);
    const std::string jar = ReadFile(folder + "/jrv5.jar");
    EXPECT_EQ(jar, ReadFile(fs::path(DV_SAMPLE_TOOLS_PATH).parent_path() / "jrv5.jar"));
    EXPECT_EQ(jar.rfind("PK", 0), 0u);
    // The document is as it was: its modified state, name, binding and save form.
    EXPECT_EQ(DocHasUnsavedChanges(doc->core.kdoc), modified);
    EXPECT_EQ(doc->GetFilename(), filename);
    EXPECT_EQ(doc->GetDocumentSaved(), saved);
    EXPECT_FALSE(doc->core.boundToFile);
    EXPECT_EQ(doc->core.saveType, kSaveTypeNormal);
}

TEST_F(WebExportSaveUi, AnObjectTheAppletCannotShowIsSelectedAfterTheQuestion) {
    TwoPointsAndASegment();
    GObj* locus = nullptr;
    InFront([&] {
        GObj* a = Front()->firstObject;
        GObj* seg = Front()->lastObject;
        uint16_t status = 0;
        locus = GObjCreate(kRowLocus, 0, gobjtest::Parents({a, seg, seg, seg, a}), nullptr, 0, 1, 0,
                           &status);
        SelClearSelection();
    });
    ASSERT_NE(locus, nullptr);
    const std::string folder = Folder("webpage17");
    std::ofstream(folder + "/jrv5.jar") << "PK";
    MessageAnswer messages;
    std::string proposed;
    Export(folder, &messages, &proposed);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0].rfind("Jarvane: Neke objekte sketcha ne podržava", 0), 0u)
        << messages.texts[0];
    EXPECT_TRUE(messages.questions[0]);
    EXPECT_TRUE(GObjIsSelected(locus));
    EXPECT_NE(ReadFile(folder + "/page.htm").find("{3} Segment(1,2)"), std::string::npos);
}

// Without the applet archive among the program's files (a program folder without them) the page
// is written and an error says so; no question is asked.
TEST_F(WebExportSaveUi, WithoutTheAppletArchiveAnErrorAndNoQuestion) {
    TwoPointsAndASegment();
    const std::string folder = Folder("webpage18");
    const ProgramFolderAs program(Folder("webpage18-program"));
    MessageAnswer messages;
    std::string proposed;
    Export(folder, &messages, &proposed);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_FALSE(messages.questions[0]);
    EXPECT_EQ(messages.texts[0].rfind("Jarvane: ", 0), 0u) << messages.texts[0];
    EXPECT_NE(ReadFile(folder + "/page.htm").find("{3} Segment(1,2)"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "/jrv5.jar"));
}

}  // namespace
