// The Open and Save As dialogs on the desktop's real file chooser, answered as a user answers
// them: several files at once, a typed name found by the filter's extensions, the file type and
// the name's own extension choosing the save form, a name completed before the chooser asks about
// replacing, and the sketches' timed work going on while a dialog is up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/docview.h"
#include "app/fileprompt.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "kernel/doc.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kToolkitSaveAs = kToolkitOpen + 4;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The label of the chooser's chosen file type.
std::string chosenFilter(GtkWidget* chooser) {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    const char* name = filter ? gtk_file_filter_get_name(filter) : nullptr;
    return name ? name : "";
}

std::string currentName(GtkWidget* chooser) {
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    std::string out = name ? name : "";
    g_free(name);
    return out;
}

// Chooses the chooser's file type n (1-based), as picking it from its list does.
void chooseFilter(GtkWidget* chooser, int n) {
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    auto* filter = static_cast<GtkFileFilter*>(g_slist_nth_data(filters, guint(n - 1)));
    if (filter) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    g_slist_free(filters);
}

// A click on the chooser's accept button (Open or Save).
void clickAccept(GtkWidget* chooser) {
    GtkWidget* button =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    if (button) gtk_button_clicked(GTK_BUTTON(button));
}

// Replaces the chooser's name box text by typing, as a user does in the Save As dialog, or opens
// the Open dialog's location box and types there.
void typeName(GtkWidget* chooser, const std::string& name, bool open) {
    if (open) {
        pressKey(chooser, GDK_KEY_l, GDK_CONTROL_MASK);
    } else {
        pressKey(chooser, GDK_KEY_a, GDK_CONTROL_MASK);
    }
    typeText(chooser, name);
}

int launchNothing(const char*, const char16_t*) {
    return 0;
}

class FileDialogUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        app_->MainFrame()->Raise();
        Settle();
        dir_ = plattest::TestOutputDir() + "/fileprompt";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        savedFolder_ = FileDialogFolder;
    }
    void TearDown() override {
        for (CDVNAppDoc* doc : OpenDocuments()) MarkDocumentSaved(doc);
        FileDialogFolder = savedFolder_;
        WebPageFolder.clear();
        ShellFixture::TearDown();
    }

    void MenuCommand(int toolkitId) {
        wxCommandEvent event(wxEVT_MENU, toolkitId);
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(100);
    }

    // The first document written to path in the normal form, its binding left as it was.
    void SaveDocumentTo(const std::string& path) {
        ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(path)));
    }

    // Runs the Open dialog with the steps; the documents it made.
    std::vector<CDVNAppDoc*> OpenWith(std::vector<ChooserStep> steps) {
        const size_t before = OpenDocuments().size();
        ChooserDriver opening(std::move(steps));
        MenuCommand(kToolkitOpen);
        EXPECT_TRUE(opening.done());
        Settle(200);
        std::vector<CDVNAppDoc*> docs = OpenDocuments();
        return std::vector<CDVNAppDoc*>(docs.begin() + long(std::min(before, docs.size())),
                                        docs.end());
    }

    void CloseAll(const std::vector<CDVNAppDoc*>& docs) {
        for (CDVNAppDoc* doc : docs) {
            MarkDocumentSaved(doc);
            doc->Close();
            doc->DeleteAllViews();
        }
        Settle(100);
    }

    std::string dir_;
    std::string savedFolder_;
};

TEST_F(FileDialogUi, OpenTakesSeveralFilesAtOnce) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i) {
        paths.push_back(dir_ + "/crtez" + std::to_string(i) + ".dvn");
        SaveDocumentTo(paths.back());
    }
    std::vector<std::string> filters;
    const std::vector<CDVNAppDoc*> made = OpenWith({
        [&](GtkWidget* chooser) {
            EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(chooser)), std::string("Otvorite"));
            GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
            for (GSList* l = list; l; l = l->next)
                filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data)));
            g_slist_free(list);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        // Once the folder is listed, all five are chosen.
        [](GtkWidget* chooser) {
            gtk_file_chooser_select_all(GTK_FILE_CHOOSER(chooser));
            GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            const guint count = g_slist_length(chosen);
            g_slist_free_full(chosen, g_free);
            return count == 5;
        },
        clickAccept,
    });
    EXPECT_EQ(filters,
              (std::vector<std::string>{"Dorvane Dokument (*.dvn;*.dv4)", "Sve Datoteke (*.*)"}));
    ASSERT_EQ(made.size(), 5u);
    std::vector<std::string> opened;
    for (CDVNAppDoc* doc : made) opened.push_back(doc->GetFilename().utf8_string());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, paths);
    EXPECT_EQ(FileDialogFolder, dir_ + "/");  // the folder is remembered
    CloseAll(made);
}

TEST_F(FileDialogUi, ATypedNameIsFoundByTheDocumentExtensions) {
    const std::string dvn = dir_ + "/circle.dvn", dv4 = dir_ + "/circle.dv4";
    const struct {
        const char* what;
        bool withDvn;
        const char* opens;
    } cases[] = {{"only the older form", false, "circle.dv4"}, {"both", true, "circle.dvn"}};
    SaveDocumentTo(dv4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withDvn) SaveDocumentTo(dvn);
        const std::vector<CDVNAppDoc*> made = OpenWith({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
            },
            [](GtkWidget*) {},
            [](GtkWidget* chooser) { typeName(chooser, "circle", true); },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        });
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->GetFilename().utf8_string(), dir_ + "/" + c.opens);
        CloseAll(made);
    }
    // Neither: the dialog stays open with the name; nothing opens.
    bool stayed = false;
    const std::vector<CDVNAppDoc*> none = OpenWith({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [](GtkWidget*) {},
        [](GtkWidget* chooser) { typeName(chooser, "kvadrat", true); },
        [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        [](GtkWidget*) {},
        [](GtkWidget*) {},
        [&](GtkWidget* chooser) {
            stayed = openFileChooser() == chooser;
            pressKey(chooser, GDK_KEY_Escape);
        },
    });
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(none.empty());
}

TEST_F(FileDialogUi, EscapeChangesNothing) {
    FileDialogFolder = "/tmp/";
    const std::vector<CDVNAppDoc*> made = OpenWith({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Escape); },
    });
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(FileDialogFolder, "/tmp/");

    const wxString title = Doc()->GetTitle();
    ChooserDriver saving({[](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Escape); }});
    MenuCommand(kToolkitSaveAs);
    EXPECT_TRUE(saving.done());
    EXPECT_EQ(Doc()->GetTitle(), title);
    EXPECT_FALSE(Doc()->core.boundToFile);
    EXPECT_EQ(Doc()->core.saveType, kSaveTypeNormal);
    EXPECT_EQ(FileDialogFolder, "/tmp/");
}

// The label of the chooser's button that gives the response.
std::string buttonText(GtkWidget* chooser, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response);
    const char* label =
        button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
    return label ? label : "";
}

TEST_F(FileDialogUi, TheButtonsSpeakTheUsersLanguage) {
    const struct {
        int command;
        const char* accept;
    } cases[] = {{kToolkitOpen, "_Otvori"}, {kToolkitSaveAs, "_Spremi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        std::string cancel, accept;
        ChooserDriver driving({[&](GtkWidget* chooser) {
            cancel = buttonText(chooser, GTK_RESPONSE_CANCEL);
            accept = buttonText(chooser, GTK_RESPONSE_ACCEPT);
            pressKey(chooser, GDK_KEY_Escape);
        }});
        MenuCommand(c.command);
        EXPECT_TRUE(driving.done());
        EXPECT_EQ(cancel, "_Odustani");
        EXPECT_EQ(accept, c.accept);
    }
}

TEST_F(FileDialogUi, TheSketchesTimedWorkGoesOnUnderEachDialog) {
    KernelTicker ticker;
    for (const int command : {kToolkitOpen, kToolkitSaveAs}) {
        SCOPED_TRACE(command);
        int during = -1;
        ChooserDriver driving({
            [&](GtkWidget*) { during = ticker.Ticks(); },
            [](GtkWidget*) {},
            [](GtkWidget*) {},
            [](GtkWidget*) {},
            [](GtkWidget*) {},
            [&](GtkWidget* chooser) {
                during = ticker.Ticks() - during;
                pressKey(chooser, GDK_KEY_Escape);
            },
        });
        MenuCommand(command);
        EXPECT_TRUE(driving.done());
        // About 500 ms passed between the first step and the last.
        EXPECT_GE(during, 3);
    }
}

TEST_F(FileDialogUi, TheNamesOwnExtensionChoosesTheSaveForm) {
    fs::create_directories(dir_ + "/x.htm");
    // A written page may offer to open itself: answered, and nothing launched.
    BoxAnswerer boxes;
    const ShellLaunchFn previous = ShellLauncherInstall(launchNothing);
    const struct {
        const char* folder;
        const char* typed;
        bool webPage;
    } cases[] = {{"", "a.htm", true}, {"/x.htm", "a.dvn", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string folder = dir_ + c.folder, path = folder + "/" + c.typed;
        std::string filter;
        ChooserDriver saving({
            [&](GtkWidget* chooser) {
                filter = chosenFilter(chooser);
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
            },
            [&](GtkWidget* chooser) { typeName(chooser, c.typed, false); },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        });
        MenuCommand(kToolkitSaveAs);
        EXPECT_TRUE(saving.done());
        EXPECT_EQ(filter, "Dorvane Datoteka (*.dvn)");
        ASSERT_TRUE(fs::exists(path));
        const std::string written = fileText(path);
        EXPECT_EQ(written.find("<HTML>") != std::string::npos, c.webPage);
        // Only the document's own form binds it to the file.
        EXPECT_EQ(Doc()->core.boundToFile, !c.webPage);
        EXPECT_EQ(Doc()->core.saveType, kSaveTypeNormal);
    }
    ShellLauncherInstall(previous);
}

TEST_F(FileDialogUi, TheWebPageCommandStartsOnItsFileTypeAndAChangeReextends) {
    std::string filter, name, renamed;
    ChooserDriver saving({
        [&](GtkWidget* chooser) {
            filter = chosenFilter(chooser);
            name = currentName(chooser);
            chooseFilter(chooser, 3);
        },
        [&](GtkWidget* chooser) {
            renamed = currentName(chooser);
            pressKey(chooser, GDK_KEY_Escape);
        },
    });
    MenuCommand(CommandIdToToolkit(int(kShellCmdExportWebPage)));
    EXPECT_TRUE(saving.done());
    EXPECT_EQ(filter, "HTML/Jarvane Datoteka (*.htm)");
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".htm");
    EXPECT_EQ(renamed, name.substr(0, name.size() - 4) + ".dv4");
    EXPECT_EQ(Doc()->core.saveType, kSaveTypeNormal);
}

TEST_F(FileDialogUi, ANameWithoutExtensionIsCompletedBeforeTheReplaceQuestion) {
    const std::string path = dir_ + "/doc1.dvn";
    writeText(path, "stari sadrzaj");
    std::string question;
    ChooserDriver saving({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [](GtkWidget* chooser) { typeName(chooser, "doc1", false); },
        [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        [](GtkWidget*) {},
        [](GtkWidget*) {},
        [](GtkWidget*) {},
        [](GtkWidget*) {},
        [&](GtkWidget*) {
            GtkWidget* box = ShownMessageBox();
            ASSERT_NE(box, nullptr) << "no replace question; " << fileText(path);
            gchar* text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            question = text ? text : "";
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
        },
    });
    MenuCommand(kToolkitSaveAs);
    EXPECT_TRUE(saving.done());
    EXPECT_NE(question.find("doc1.dvn"), std::string::npos) << question;
    EXPECT_NE(fileText(path), "stari sadrzaj");
    EXPECT_FALSE(fs::exists(dir_ + "/doc1"));
    EXPECT_EQ(Doc()->GetFilename().utf8_string(), path);
    EXPECT_EQ(FileDialogFolder, dir_ + "/");
}

TEST_F(FileDialogUi, AllFilesShowsADocumentOfAnyNameWhichOpensByItsContent) {
    const std::string path = dir_ + "/x.txt";
    SaveDocumentTo(path);
    std::string selected;
    const std::vector<CDVNAppDoc*> made = OpenWith({
        [&](GtkWidget* chooser) {
            chooseFilter(chooser, 2);
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        // Once the folder is listed the file can be chosen.
        [&](GtkWidget* chooser) {
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool held = chosen && path == chosen;
            g_free(chosen);
            return held;
        },
        [&](GtkWidget* chooser) {
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            selected = chosen ? chosen : "";
            g_free(chosen);
            clickAccept(chooser);
        },
    });
    EXPECT_EQ(selected, path);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetFilename().utf8_string(), path);
    CloseAll(made);
}

}  // namespace
