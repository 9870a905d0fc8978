// The Open and Save As dialogs on the desktop's real file chooser, answered as a user answers
// them: several files at once, a typed name found by the filter's extensions, the file type and
// the name's own extension choosing the save form, a name completed before the chooser asks about
// replacing, and the sketches' timed work going on while a dialog is up.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/docview.h"
#include "app/fileprompt.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "docfile/docio.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/glib_warnings.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/resident_watch.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/toollib.h"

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

// Selects path in the chooser once its folder is listed: whether it is selected.
bool selectListed(GtkWidget* chooser, const std::string& path) {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool held = chosen && path == chosen;
    g_free(chosen);
    return held;
}

// Whether the chooser's accepting button (Open, Save) is enabled.
bool acceptEnabled(GtkWidget* chooser) {
    GtkWidget* button =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return button && gtk_widget_is_sensitive(button);
}

int launchNothing(const char*, const char16_t*) {
    return 0;
}

class FileDialogUi : public ShellFixture {
  protected:
    void SetUp() override {
        GlibWarningsInstall();
        GlibWarnings().Start();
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
        // The dialogs' handlers work within what GLib and GTK allow: neither complains.
        for (const std::string& m : GlibWarnings().Stop()) ADD_FAILURE() << m;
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

// A document of two pages opened through the dialog shows its page tabs: the new window has no
// width yet when the tabs are made, and takes the strip's width at its first layout.
TEST_F(FileDialogUi, ADocumentOfTwoPagesOpensWithItsTabsShown) {
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, Doc()->core.kdoc, &second, nullptr, 1), 0);
    const std::string path = dir_ + "/dvije.dvn";
    SaveDocumentTo(path);
    const std::vector<CDVNAppDoc*> made = OpenWith({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [&](GtkWidget* chooser) { return selectListed(chooser, path); },
        clickAccept,
    });
    ASSERT_EQ(made.size(), 1u);
    ASSERT_FALSE(made[0]->Views().empty());
    CDVNView* view = made[0]->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return view->core.initialised; }, 3000));
    Settle(200);
    CChildFrame* frame = view->Frame();
    const int lastRight = frame->Tabs()->TabRight(1);
    EXPECT_EQ(frame->tabWidth, std::min(lastRight + 8, frame->GetClientSize().x - 50));
    EXPECT_TRUE(frame->Tabs()->IsShownOnScreen());
    EXPECT_EQ(frame->Tabs()->GetSize().x, frame->tabWidth);
    CloseAll(made);
}

TEST_F(FileDialogUi, ATypedNameIsFoundByTheDocumentExtensions) {
    // Each case saves its files, then types a name without an extension; the files stay for the
    // later cases.
    const struct {
        const char* what;
        std::vector<const char*> files;
        const char* typed;
        const char* opens;
    } cases[] = {
        {"only the older form", {"circle.dv4"}, "circle", "circle.dv4"},
        {"both forms", {"circle.dvn"}, "circle", "circle.dvn"},
        {"beside a longer name", {"crtez.dvn", "crtez-stari.dvn"}, "crtez", "crtez.dvn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* file : c.files) SaveDocumentTo(dir_ + "/" + file);
        const std::vector<CDVNAppDoc*> made = OpenWith({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
            },
            [](GtkWidget*) {},
            [&](GtkWidget* chooser) { typeName(chooser, c.typed, true); },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
        });
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->GetFilename().utf8_string(), dir_ + "/" + c.opens);
        CloseAll(made);
    }
}

TEST_F(FileDialogUi, ATypedNameThatNamesNothingKeepsTheDialogOpenAndSaysWhich) {
    // A name in the folder shown, and one in the home folder ("~/").
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const struct {
        std::string typed;
        std::string named;  // the full path the message names
    } cases[] = {
        {"kvadrat", dir_ + "/kvadrat"},
        {"~/nema-takve-datoteke", std::string(home) + "/nema-takve-datoteke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string message;
        bool stayed = false;
        const std::vector<CDVNAppDoc*> none = OpenWith({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
            },
            [](GtkWidget*) {},
            [&](GtkWidget* chooser) { typeName(chooser, c.typed, true); },
            // The toolkit takes Return once its Open button is enabled for the typed name.
            [](GtkWidget* chooser) { return acceptEnabled(chooser); },
            [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
            // The message over the dialog, answered with its button.
            [](GtkWidget*) { return ShownMessageBox() != nullptr; },
            [&](GtkWidget*) {
                GtkWidget* box = ShownMessageBox();
                gchar* text = nullptr;
                g_object_get(box, "text", &text, nullptr);
                message = text ? text : "";
                g_free(text);
                pressKey(box, GDK_KEY_Return);
            },
            [](GtkWidget*) { return ShownMessageBox() == nullptr; },
            // Still open with the name; cancelled (Escape would first leave the location box).
            [&](GtkWidget* chooser) {
                stayed = openFileChooser() == chooser;
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
            },
        });
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(none.empty());
        EXPECT_NE(message.find("„" + c.named + "“"), std::string::npos) << message;
    }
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

// A name typed straight into the Open dialog, as fast as the display server sends the keys: the
// first key opens the dialog's location field, which takes the keys that follow, none lost and
// none sent to a field not yet on screen (GTK complains of nothing: the fixture's check).
TEST_F(FileDialogUi, ANameTypedAtOnceReachesTheLocationFieldWhole) {
    ASSERT_TRUE(FocusFirstView());
    std::string typed;
    int looks = 0;
    ChooserDriver typing({
        [](GtkWidget* chooser) {
            return ModalWindowReady(GTK_WINDOW(chooser)) &&
                   gtk_window_get_focus(GTK_WINDOW(chooser)) != nullptr;
        },
        [](GtkWidget*) { KeyTyping::Type(U"~/nema"); },
        // The keys' effect: the field with the keyboard shows them (looked at for 3 s).
        [&](GtkWidget* chooser) {
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(chooser));
            typed = focus && GTK_IS_ENTRY(focus) ? gtk_entry_get_text(GTK_ENTRY(focus)) : "";
            return typed == "~/nema" || ++looks > 30;
        },
        [](GtkWidget* chooser) { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); },
    });
    KeyTyping::Press('o', {KeyTyping::kControl});
    EXPECT_TRUE(ShellRunUntil([&] { return typing.done() && !openFileChooser(); }, 10000))
        << "Ctrl+O opened the Open dialog, which took the typed name";
    EXPECT_EQ(typed, "~/nema");
    EXPECT_TRUE(OpenDocuments().size() == 1);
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
        [](GtkWidget*) { return ShownMessageBox() != nullptr; },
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
        [&](GtkWidget* chooser) { return selectListed(chooser, path); },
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

namespace {

// The objects on the front page of the document file at path, or -1 when it does not open.
int ObjectsInFile(const std::string& path) {
    const std::u16string wide = WxToWide(wxString::FromUTF8(path));
    DocIoOpened opened{};
    const int code = DocIoOpen(wide.c_str(), 0, 0, &opened);
    KernelFree(opened.message);
    if (code >= 20 || !opened.doc) return -1;
    int n = 0;
    for (GObj* o = opened.doc->frontPage->firstObject; o; o = o->listNext) ++n;
    DocFree(opened.doc);
    return n;
}

// Free points added to doc's front page, the document modified.
void AddPoints(CDVNAppDoc* doc, int count) {
    SketchRecord* previous = CurrentSketch;
    SketchSetCurrent(doc->Front(), nullptr);
    for (int i = 0; i < count; ++i) ScenePoint(100 + 40 * i, 100);
    SketchSetCurrent(previous, nullptr);
    DocSetModified(doc->core.kdoc, 1);
}

// Brings doc's window to the front, as a click on its tab does.
bool BringToFront(CDVNApp* app, CDVNAppDoc* doc) {
    auto inFront = [&] {
        return static_cast<CMainFrame*>(app->MainFrame())->currentDocument == doc;
    };
    for (int attempt = 0; attempt < 3 && !inFront(); ++attempt) {
        doc->Views().front()->Frame()->Activate();
        doc->Views().front()->Activate(true);
        doc->Views().front()->canvas->SetFocus();
        ShellRunUntil(inFront, 3000);
    }
    return inFront();
}

// The alert of an open whose path is no file it can read: a folder, a named pipe, a device.
const std::string kCannotOpen = "Dokument se ne može otvoriti.";

class SpecialFileOpenUi : public FileDialogUi {
  protected:
    void TearDown() override {
        boxes_.reset();
        FileDialogUi::TearDown();
        KernelPrefs.toolsFolder[0] = 0;
    }
    // Boxes of the next start are answered from its beginning.
    void Started() override {
        if (answerStart_) boxes_ = std::make_unique<BoxAnswerer>();
    }
    std::string MakePipe(const std::string& name) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    bool answerStart_ = false;
    std::unique_ptr<BoxAnswerer> boxes_;
};

TEST_F(SpecialFileOpenUi, APipeChosenInTheOpenDialogIsRefusedWithAMessage) {
    MakePipe("cijev.dvn");
    BoxAnswerer boxes;
    const size_t before = OpenDocuments().size();
    const std::vector<CDVNAppDoc*> made = OpenWith({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [](GtkWidget*) {},
        [](GtkWidget* chooser) { typeName(chooser, "cijev.dvn", true); },
        [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
    });
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(OpenDocuments().size(), before);
    EXPECT_EQ(Unwrapped(boxes.texts), std::vector<std::string>{kCannotOpen});
    // The program goes on answering: its loop runs a call posted now.
    bool answered = false;
    wxTheApp->CallAfter([&] { answered = true; });
    EXPECT_TRUE(ShellRunUntil([&] { return answered; }, 1000));
}

TEST_F(SpecialFileOpenUi, APipeOnTheCommandLineIsRefusedAndTheProgramStarts) {
    const std::string pipe = MakePipe("cijev.dvn");
    answerStart_ = true;
    Restart({pipe});
    ASSERT_NE(boxes_, nullptr);
    EXPECT_TRUE(ShellRunUntil([&] { return !boxes_->texts.empty(); }, 3000));
    EXPECT_EQ(Unwrapped(boxes_->texts), std::vector<std::string>{kCannotOpen});
    ASSERT_TRUE(WaitForView());
    const std::vector<CDVNAppDoc*> docs = OpenDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_NE(docs[0]->GetFilename().utf8_string(), pipe);
}

TEST_F(SpecialFileOpenUi, APipeInTheToolsFolderLetsTheProgramStart) {
    fs::create_directories(dir_ + "/alati");
    MakePipe("alati/cijev.dvn");
    answerStart_ = true;
    Restart({"-t", dir_ + "/alati"});
    ASSERT_TRUE(WaitForView());
    ASSERT_TRUE(ShellRunUntil([] { return !ToolFolderScanProgress().running; }, 5000));
    const ToolFolderScanState state = ToolFolderScanProgress();
    EXPECT_EQ(state.read, 0);
    EXPECT_EQ(state.failed, 1);
    EXPECT_EQ(ToolLibraryEntryCount(), 0);
}

// Answers message boxes as BoxAnswerer does, and notes how long after Arm the first one came and
// how much the resident memory had grown by then.
class TimedBoxes : public BoxAnswerer {
  public:
    void Arm() {
        start_ = std::chrono::steady_clock::now();
        watch_ = std::make_unique<plattest::ResidentWatch>();
    }
    void Notify() override {
        const bool first = texts.empty();
        BoxAnswerer::Notify();
        if (!first || texts.empty() || !watch_) return;
        took = std::chrono::steady_clock::now() - start_;
        growth = watch_->Growth();
    }
    std::chrono::steady_clock::duration took{};
    uint64_t growth = 0;

  private:
    std::chrono::steady_clock::time_point start_;
    std::unique_ptr<plattest::ResidentWatch> watch_;
};

using LargeFileBudgetUi = FileDialogUi;

// Large files chosen in the Open dialog are answered at once, none of them read: one above the
// document budget cannot be opened, one whose first bytes name a version this program does not
// read gets that version's message. Sparse files: their length costs no disk.
TEST_F(LargeFileBudgetUi, LargeFilesChosenInTheOpenDialogAreAnsweredAtOnce) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    const struct {
        const char* name;
        std::string beginning;
        uint64_t length;
        std::string text;
    } files[] = {
        {"nule.dvn", "", 2000 * kMiB, kCannotOpen},
        {"veliki.dvn", "DVN4", kDocFileBudget + uint64_t(1), kCannotOpen},
        {"stara.dvn", std::string("\0\0\0\0\0\x09", 6), kDocFileBudget,
         "Datoteka je kreirana verzijom Dorvanea 1 ili 2. Molimo vas otvorite ju i ponovo spremite "
         "s verzijom 3 prije otvaranja s ovom verzijom."},
        {"druga.dvn", std::string("\0\0\0\0\0\x0D", 6), kDocFileBudget,
         "Datoteka je iz različite verzije Dorvanea i ne može se učitati."},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir_ + "/" + f.name;
        writeText(path, f.beginning);
        fs::resize_file(path, f.length);
        const size_t before = OpenDocuments().size();
        TimedBoxes boxes;
        const std::vector<CDVNAppDoc*> made = OpenWith({
            [&](GtkWidget* chooser) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
            },
            [&](GtkWidget* chooser) { return selectListed(chooser, path); },
            [&](GtkWidget* chooser) {
                boxes.Arm();
                clickAccept(chooser);
            },
        });
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(OpenDocuments().size(), before);
        EXPECT_EQ(Unwrapped(boxes.texts), std::vector<std::string>{f.text});
        EXPECT_LT(boxes.took, std::chrono::seconds(1));
        EXPECT_LT(boxes.growth, 64 * kMiB);
        fs::remove(path);
    }
}

using SaveOntoOpenDocumentUi = FileDialogUi;

TEST_F(SaveOntoOpenDocumentUi, SavingAsAnotherOpenDocumentsFileIsRefused) {
    const std::string g = dir_ + "/g.dvn";
    SaveDocumentTo(g);
    const std::string before = fileText(g);
    // g.dvn open in one tab, a new document in another.
    CDVNAppDoc* first = app_->OpenDocumentFile(g);
    ASSERT_NE(first, nullptr);
    auto* second =
        dynamic_cast<CDVNAppDoc*>(wxDocManager::GetDocumentManager()->CreateNewDocument());
    ASSERT_NE(second, nullptr);
    ASSERT_FALSE(second->core.boundToFile);
    ASSERT_TRUE(first->core.boundToFile);
    AddPoints(first, 1);
    AddPoints(second, 2);
    ASSERT_TRUE(first->IsModified());
    ASSERT_TRUE(BringToFront(app_, second));

    // Save As g.dvn in the other document, "Zamijeni" to the chooser's question.
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_ACCEPT});
    ChooserDriver saving({
        [&](GtkWidget* chooser) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir_.c_str());
        },
        [](GtkWidget* chooser) { typeName(chooser, "g.dvn", false); },
        [](GtkWidget* chooser) { pressKey(chooser, GDK_KEY_Return); },
    });
    MenuCommand(kToolkitSaveAs);
    EXPECT_TRUE(saving.done());
    ASSERT_TRUE(ShellRunUntil([&] { return boxes.texts.size() >= 2; }, 3000));
    const std::vector<std::string> texts = Unwrapped(boxes.texts);
    EXPECT_NE(texts[0].find("g.dvn"), std::string::npos) << texts[0];  // the replace question
    EXPECT_NE(texts[1].find("„g.dvn“"), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("Zatvorite ga"), std::string::npos) << texts[1];
    EXPECT_EQ(texts.size(), 2u);

    // Nothing changed: the file, the first document's binding, the second's state.
    EXPECT_EQ(fileText(g), before);
    EXPECT_TRUE(first->core.boundToFile);
    EXPECT_EQ(first->GetFilename().utf8_string(), g);
    EXPECT_TRUE(first->IsModified());
    EXPECT_FALSE(second->core.boundToFile);
    EXPECT_TRUE(second->IsModified());
    EXPECT_NE(second->GetFilename().utf8_string(), g);

    // Each page reaches a file of its own: the first its own file, the second another name.
    EXPECT_TRUE(first->Save());
    const std::string h = dir_ + "/h.dvn";
    ASSERT_TRUE(second->OnSaveDocument(wxString::FromUTF8(h)));
    EXPECT_EQ(ObjectsInFile(g), 1);
    EXPECT_EQ(ObjectsInFile(h), 2);
    CloseAll({first, second});
}

// A file opened a second time opens as a copy whose name is no path and no other document's
// file: a copy of a file without an extension is not named as its original (the path less its
// extension is the path itself), and a copy of a.dvn not as an unrelated open file "a". The file
// named so keeps saving with Ctrl+S in its own document, without a word.
TEST_F(SaveOntoOpenDocumentUi, ACopyNeverTakesTheNameOfAFile) {
    const std::string a = dir_ + "/a.dvn";
    SaveDocumentTo(a);
    const int objects = ObjectsInFile(a);
    ASSERT_GE(objects, 0);
    const struct {
        const char* what;
        std::string twice;  // the file opened twice
        std::string other;  // a file without an extension, open in a document of its own
    } rows[] = {
        {"a file without an extension, its own copy", dir_ + "/crtez", dir_ + "/crtez"},
        {"a.dvn beside an unrelated file a", a, dir_ + "/a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::copy_file(a, row.other, fs::copy_options::overwrite_existing);
        std::vector<CDVNAppDoc*> opened;
        if (row.other != row.twice) opened.push_back(app_->OpenDocumentFile(row.other));
        opened.push_back(app_->OpenDocumentFile(row.twice));
        CDVNAppDoc* copy = nullptr;
        {
            BoxAnswerer boxes;  // "already open": opens as a copy
            copy = app_->OpenDocumentFile(row.twice);
            EXPECT_EQ(boxes.texts.size(), 1u);
        }
        ASSERT_NE(copy, nullptr);
        opened.push_back(copy);
        CDVNAppDoc* owner = opened.front();
        ASSERT_NE(owner, nullptr);
        ASSERT_TRUE(owner->core.boundToFile);
        ASSERT_TRUE(copy->core.openedAsCopy);
        const std::string name = copy->GetFilename().utf8_string();
        EXPECT_FALSE(fs::exists(fs::symlink_status(name)))
            << name << ": the copy's name is no path";
        for (CDVNAppDoc* doc : OpenDocuments()) {
            if (doc != copy) {
                EXPECT_NE(doc->GetFilename().utf8_string(), name);
            }
        }

        // Ctrl+S in the document of the file without an extension writes it.
        AddPoints(owner, 1);
        ASSERT_TRUE(BringToFront(app_, owner));
        wxWindow* canvas = owner->Views().front()->canvas;
        canvas->SetFocus();
        ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == canvas; }, 3000));
        BoxAnswerer boxes;
        KeyTyping::Press('s', {KeyTyping::kControl});
        EXPECT_TRUE(ShellRunUntil([&] { return !owner->IsModified(); }, 5000));
        Settle(200);
        EXPECT_TRUE(boxes.texts.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0]);
        EXPECT_EQ(ObjectsInFile(row.other), objects + 1);
        CloseAll(opened);
    }
}

}  // namespace
