// The folder picker in the main window: the desktop's folder chooser, answered as a user answers
// it, gives the chosen folder and the check box's state both ways, and Cancel changes nothing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// What the scripted user does with the chooser once it shows.
struct ChooserAnswer {
    std::string folder;            // the folder to show and choose
    const char* choice;            // the check box's new state ("true", "false"), or null
    int response;                  // GTK_RESPONSE_ACCEPT or GTK_RESPONSE_CANCEL
    bool seen = false;             // a chooser was found
    std::string title = {};        // its title
    std::string shownChoice = {};  // the check box's state as it opened
    bool modalWhileShown = false;
};
ChooserAnswer* answer = nullptr;

GtkFileChooser* shownChooser() {
    GtkFileChooser* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_FILE_CHOOSER(w->data);
    g_list_free(windows);
    return found;
}

gboolean answerChooser(gpointer) {
    GtkFileChooser* chooser = shownChooser();
    if (!chooser) return G_SOURCE_CONTINUE;
    if (!answer->seen) {
        answer->seen = true;
        answer->title = gtk_window_get_title(GTK_WINDOW(chooser));
        const char* state = gtk_file_chooser_get_choice(chooser, "check");
        answer->shownChoice = state ? state : "";
        answer->modalWhileShown = static_cast<CDVNApp*>(wxTheApp)->InModalState();
        gtk_file_chooser_set_current_folder(chooser, answer->folder.c_str());
        return G_SOURCE_CONTINUE;  // let the folder load before answering
    }
    if (answer->choice) gtk_file_chooser_set_choice(chooser, "check", answer->choice);
    gtk_dialog_response(GTK_DIALOG(chooser), answer->response);
    return G_SOURCE_REMOVE;
}

class FolderPickerUi : public ShellFixture {
  protected:
    int Run(ChooserAnswer& a, int* checked) {
        answer = &a;
        g_timeout_add(300, answerChooser, nullptr);
        std::strcpy(path_, "/");
        return FolderDialogRun(u"Mapa alata", u"Odaberite mapu", u"Uključi podmape", u"Odaberite",
                               path_, sizeof path_, checked);
    }
    char path_[4096] = {};
};

TEST_F(FolderPickerUi, TheChosenFolderAndTheCheckBoxComeBack) {
    const fs::path dir =
        fs::path(dvtest::OutputDir()) / ("folderpicker_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = fs::canonical(dir).string();

    ChooserAnswer on{folder, "true", GTK_RESPONSE_ACCEPT};
    int checked = 0;
    ASSERT_EQ(Run(on, &checked), 1);
    EXPECT_TRUE(on.seen);
    EXPECT_EQ(on.title, "Mapa alata");
    EXPECT_EQ(on.shownChoice, "false") << "opened with the caller's state";
    EXPECT_TRUE(on.modalWhileShown);
    EXPECT_EQ(std::string(path_), folder);
    EXPECT_EQ(checked, 1);

    ChooserAnswer off{folder, "false", GTK_RESPONSE_ACCEPT};
    ASSERT_EQ(Run(off, &checked), 1);
    EXPECT_EQ(off.shownChoice, "true");
    EXPECT_EQ(checked, 0);

    ChooserAnswer cancel{folder, "true", GTK_RESPONSE_CANCEL};
    EXPECT_EQ(Run(cancel, &checked), 0);
    EXPECT_EQ(checked, 0) << "Cancel keeps the state";
    EXPECT_FALSE(app_->InModalState());
    fs::remove_all(dir);
}

}  // namespace
