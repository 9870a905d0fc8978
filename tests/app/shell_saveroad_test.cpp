// The save and open roads in the real window: a full disk is told in its own words in the real
// alert, by Ctrl+S and again by Ctrl+Q's save, and the exit stops; Spremite kao in the compatible
// form that would lose characters asks first in the real message box, and No keeps the file as it
// was; a file open already and a cut file are told in their own words and open as copies; a
// folder removed under the document is told as a failed save.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/docview.h"
#include "app/fileprompt.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "plat/fileio.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/file_fault.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int tempFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        n += name[0] == '.' && name.find(".tmp") != std::string::npos;
    }
    return n;
}

// The program's own modal dialog showing now (the alert of a failed save is one), or null.
wxDialog* shownDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (dialog && dialog->IsModal() && dialog->IsShown()) return dialog;
    }
    return nullptr;
}

// The texts of a dialog's static texts, the lines its wrapping made joined again.
std::string dialogText(wxWindow* dialog) {
    std::string out;
    for (wxWindow* child : dialog->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            std::string label = text->GetLabel().utf8_string();
            for (char& c : label)
                if (c == '\n') c = ' ';
            out += label;
        }
    }
    return out;
}

// The text of the toolkit's message box showing now.
std::string messageBoxText() {
    GtkWidget* box = ShownMessageBox();
    if (!box) return {};
    gchar* text = nullptr;
    g_object_get(G_OBJECT(box), "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

constexpr char kDiskFull[] = "Datoteku nije moguće spremiti jer na disku nema dovoljno mjesta.";
constexpr char kLossQuestion[] =
    "Neki znakovi ovog dokumenta (npr. č, ć, đ) ne mogu se spremiti u odabranom formatu i bit će "
    "zamijenjeni znakom „?“. Želite li ipak spremiti?";

class SaveRoadUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        dir_ = plattest::TestOutputDir() + "/spremanje";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ + "/trokut.dvn";
        doc_ = Doc();
        ASSERT_TRUE(doc_->DoSave(wxString::FromUTF8(path_), true));
        saved_ = fileBytes(path_);
        ASSERT_FALSE(saved_.empty());
        // A point labelled with letters the compatible form's code page does not have.
        SketchRecord* previous = nullptr;
        SketchSetCurrent(doc_->Front(), &previous);
        GObj* p = ScenePoint(120, 90);
        ASSERT_EQ(LabelSetTextUser(p, u"Trokut \u010d\u0107\u017e\u0161\u0111", 0), 0);
        p->label.shown = 1;
        SketchSetCurrent(previous, nullptr);
        DocSetModified(doc_->core.kdoc, 1);
        Settle(200);
    }
    void TearDown() override {
        plat::FileFaultClear();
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
    // Ctrl+S typed on the sketch, its alert read and closed with Escape: true when an alert
    // came and went within 8 s.
    bool CtrlSAlert(std::string* caption, std::string* text) {
        bool alerted = false;
        WhileReady([] { return shownDialog() && DialogReady(shownDialog()); },
                   [&] {
                       wxDialog* d = shownDialog();
                       *caption = d->GetTitle().utf8_string();
                       *text = dialogText(d);
                       alerted = true;
                       wxUIActionSimulator sim;
                       sim.Char(WXK_ESCAPE);
                   });
        View()->canvas->SetFocus();
        Settle(100);
        {
            wxUIActionSimulator sim;
            sim.Char('s', wxMOD_CONTROL);
        }
        return ShellRunUntil([&] { return alerted && !shownDialog(); }, 8000);
    }

    std::string dir_, path_, saved_;
    CDVNAppDoc* doc_ = nullptr;
};

TEST_F(SaveRoadUi, AFullDiskIsToldByCtrlSAndByTheQuitsSaveAndTheExitStops) {
    // Ctrl+S: the flush to disk fails for want of space.
    plat::FileFaultArm(plat::FileOp::Fsync, 1, ENOSPC);
    std::string caption, text;
    ASSERT_TRUE(CtrlSAlert(&caption, &text));
    EXPECT_EQ(caption, "Problem s datotekom");
    EXPECT_EQ(text, kDiskFull);
    EXPECT_EQ(fileBytes(path_), saved_);
    EXPECT_EQ(tempFiles(dir_), 0);
    EXPECT_TRUE(doc_->IsModified());

    // Ctrl+Q, Yes to the save question: the same alert, and the program stays.
    plat::FileFaultArm(plat::FileOp::Fsync, 1, ENOSPC);
    bool alerted = false;
    text.clear();
    bool asked = false;
    WhileReady([] { return ShownMessageBox() != nullptr; },
               [&] {
                   asked = true;
                   wxUIActionSimulator sim;
                   sim.Char('d', wxMOD_ALT);
               });
    WhileReady([&] { return asked && shownDialog() && DialogReady(shownDialog()); },
               [&] {
                   text = dialogText(shownDialog());
                   alerted = true;
                   wxUIActionSimulator sim;
                   sim.Char(WXK_ESCAPE);
               });
    {
        wxUIActionSimulator sim;
        sim.Char('q', wxMOD_CONTROL);
    }
    ASSERT_TRUE(ShellRunUntil([&] { return alerted && !shownDialog(); }, 8000));
    Settle(500);
    EXPECT_TRUE(asked);
    EXPECT_EQ(text, kDiskFull);
    ASSERT_TRUE(Running()) << "the exit stops";
    EXPECT_TRUE(doc_->IsModified());
    EXPECT_EQ(fileBytes(path_), saved_);
    EXPECT_EQ(tempFiles(dir_), 0);
}

// The document's folder removed while it is open: Ctrl+S says the file cannot be saved because
// its folder is gone (not a download problem), and the work stays unsaved, nothing written.
TEST_F(SaveRoadUi, AFolderRemovedUnderTheDocumentIsToldAsAFailedSave) {
    const std::string moved = dir_ + ".premjesteno";
    std::filesystem::remove_all(moved);
    std::filesystem::rename(dir_, moved);
    std::string caption, text;
    const bool told = CtrlSAlert(&caption, &text);
    const bool recreated = std::filesystem::exists(dir_);
    std::filesystem::remove_all(dir_);
    std::filesystem::rename(moved, dir_);
    ASSERT_TRUE(told);
    EXPECT_FALSE(recreated) << "the save made the folder again";
    EXPECT_EQ(caption, "Problem s datotekom");
    EXPECT_EQ(text, "Datoteku nije moguće spremiti jer mapa u koju se sprema ne postoji.");
    EXPECT_TRUE(doc_->IsModified());
    EXPECT_EQ(fileBytes(path_), saved_);
}

// Otvorite on a file open already and on a cut one: each is told in its own words in the real
// alert, and each opens as a copy in a window of its own.
TEST_F(SaveRoadUi, AnOpenFileAndACutFileAreToldAndOpenAsCopies) {
    ASSERT_TRUE(doc_->DoSave(wxString::FromUTF8(path_), true));
    const std::string whole = fileBytes(path_);
    const std::string cut = dir_ + "/odrezan.dvn";
    {
        // Cut inside its closing records: every object was written before the cut.
        std::ofstream out(cut, std::ios::binary);
        out << whole.substr(0, whole.size() - 6);
    }
    const struct {
        std::string path;
        const char* text;
    } cases[] = {
        {path_, "Ova je datoteka već otvorena. Otvorit će se još jednom kao kopija."},
        {cut,
         "Datoteka je oštećena ili nepotpuna. Otvorit će se kao kopija s objektima koji su se "
         "mogli pročitati."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = OpenDocuments().size();
        std::string text;
        bool alerted = false;
        WhileReady([] { return shownDialog() && DialogReady(shownDialog()); },
                   [&] {
                       text = dialogText(shownDialog());
                       alerted = true;
                       wxUIActionSimulator sim;
                       sim.Char(WXK_RETURN);
                   });
        // Otvorite, the file's name typed in the chooser's location box.
        const std::string folder = dir_, name = std::filesystem::path(c.path).filename();
        ChooserDriver opening({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
            },
            [](GtkWidget*) {},
            [&](GtkWidget* chooser) {
                pressKey(chooser, GDK_KEY_l, GDK_CONTROL_MASK);
                typeText(chooser, name);
            },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        });
        wxCommandEvent event(wxEVT_MENU, kToolkitOpen);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        EXPECT_TRUE(opening.done());
        ShellRunUntil([&] { return alerted && !shownDialog(); }, 8000);
        Settle(200);
        EXPECT_TRUE(alerted);
        EXPECT_EQ(text, c.text);
        ASSERT_EQ(OpenDocuments().size(), before + 1) << "a new window for the copy";
        CDVNAppDoc* opened = OpenDocuments().back();
        EXPECT_EQ(opened->core.openedAsCopy, 1);
        EXPECT_FALSE(opened->core.boundToFile);
        EXPECT_TRUE(opened->IsModified());
    }
}

// Spremite kao with the compatible file type, over an existing file, through the real chooser:
// the question comes after the chooser's replace question and before the replace; No keeps the
// file's bytes, Yes writes it.
TEST_F(SaveRoadUi, SaveAsWithTheCompatibleTypeAsksBeforeTheReplace) {
    const std::string target = dir_ + "/kompatibilna.dvn";
    { std::ofstream(target, std::ios::binary) << "stari sadrzaj"; }
    const std::string savedFolder = FileDialogFolder;
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Da" : "Ne");
        std::string question, bytesWhenAsked;
        WhileReady([] { return messageBoxText().find("Neki znakovi") != std::string::npos; },
                   [&] {
                       question = messageBoxText();
                       bytesWhenAsked = fileBytes(target);
                       wxUIActionSimulator sim;
                       sim.Char(yes ? 'd' : 'n', wxMOD_ALT);
                   });
        ChooserDriver saving({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
            },
            [](GtkWidget* chooser) {
                // The compatible form: the second file type.
                GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
                auto* filter = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, 1));
                if (filter) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
                g_slist_free(filters);
            },
            [](GtkWidget* chooser) {
                pressKey(chooser, GDK_KEY_a, GDK_CONTROL_MASK);
                typeText(chooser, "kompatibilna.dvn");
            },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
            [](GtkWidget*) { return ShownMessageBox() != nullptr; },
            [](GtkWidget*) {
                // The chooser's own question about replacing the file: yes.
                gtk_dialog_response(GTK_DIALOG(ShownMessageBox()), GTK_RESPONSE_ACCEPT);
            },
        });
        wxCommandEvent event(wxEVT_MENU, kToolkitOpen + 4);  // Spremite kao
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        EXPECT_TRUE(saving.done());
        ShellRunUntil([&] { return !question.empty() && !ShownMessageBox(); }, 8000);
        EXPECT_EQ(question, kLossQuestion);
        EXPECT_EQ(bytesWhenAsked, "stari sadrzaj") << "asked before the replace";
        if (yes) {
            EXPECT_EQ(fileBytes(target).substr(0, 4), "DVN4");
        } else {
            EXPECT_EQ(fileBytes(target), "stari sadrzaj") << "the file's bytes as they were";
        }
        EXPECT_EQ(tempFiles(dir_), 0);
        EXPECT_TRUE(doc_->IsModified()) << "saved in another form than its own";
    }
    FileDialogFolder = savedFolder;
}

}  // namespace
