// The folder and file choosers are GtkFileChooserDialogs: the toolkit's own dialog has no check
// box choice for a folder chooser.
#include "app/filedlg.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstring>
#include <string>

#include "app/msgbox.h"
#include "app/shellapp.h"
#include "app/wxtext.h"

namespace {

std::string utf8Of(const char16_t* text) {
    return text ? WxFromWide(std::u16string(text)).utf8_string() : std::string();
}

constexpr const char* kCheckChoice = "check";

}  // namespace

int FolderDialogRunGtk(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                       const char16_t* buttonText, char* path, int capacity, int* checked) {
    if (!path || capacity < 1) return 0;
    auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr;
    wxFrame* frame = app ? app->MainFrame() : nullptr;
    GtkWindow* parent = frame && frame->GetHandle() ? GTK_WINDOW(frame->GetHandle()) : nullptr;
    std::string caption = utf8Of(title && title[0] ? title : prompt);
    std::string accept = utf8Of(buttonText);
    if (accept.empty()) accept = "_OK";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (path[0]) gtk_file_chooser_set_current_folder(chooser, path);
    const std::string box = utf8Of(checkText);
    if (!box.empty()) {
        gtk_file_chooser_add_choice(chooser, kCheckChoice, box.c_str(), nullptr, nullptr);
        gtk_file_chooser_set_choice(chooser, kCheckChoice, checked && *checked ? "true" : "false");
    }
    int response = GTK_RESPONSE_CANCEL;
    {
        // Modal over the main window: the kernel's modal flag set and the frame disabled, so
        // the program's modal state holds while the chooser's loop runs.
        KernelModalScope modal(0);
        const bool enabled = frame && frame->IsEnabled();
        if (enabled) frame->Enable(false);
        response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (enabled) frame->Enable(true);
    }
    int result = 0;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (!chosen) chosen = gtk_file_chooser_get_current_folder(chooser);
        if (chosen && std::strlen(chosen) < size_t(capacity)) {
            std::memcpy(path, chosen, std::strlen(chosen) + 1);
            if (!box.empty() && checked) {
                const char* state = gtk_file_chooser_get_choice(chooser, kCheckChoice);
                *checked = state && std::strcmp(state, "true") == 0 ? 1 : 0;
            }
            result = 1;
        }
        g_free(chosen);
    }
    gtk_widget_destroy(dialog);
    return result;
}
