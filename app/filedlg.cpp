// The folder and file choosers are GtkFileChooserDialogs: the toolkit's own file dialog hides the
// chooser's change of file type and adds its own extension rule, and its folder chooser has no
// check box choice.
#include "app/filedlg.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/docrules.h"
#include "app/fileprompt.h"
#include "app/modalbracket.h"
#include "app/msgbox.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "kernel/restable.h"

namespace {

std::string utf8Of(const char16_t* text) {
    return text ? WxFromWide(std::u16string(text)).utf8_string() : std::string();
}

constexpr const char* kCheckChoice = "check";
// The message that a name typed in the Open dialog names no file.
constexpr uint32_t kStringNoSuchFile = 1707;

GtkWindow* mainWindow() {
    wxFrame* frame = AppMainFrame();
    return frame && frame->GetHandle() ? GTK_WINDOW(frame->GetHandle()) : nullptr;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool pathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A pattern that matches in any case: "*.dvn" gives "*.[dD][vV][nN]".
std::string anyCase(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        const char up = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        const char low = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        if (up == low) {
            out += c;
        } else {
            out += '[';
            out += low;
            out += up;
            out += ']';
        }
    }
    return out;
}

// The chooser that runs (the dialogs are modal: one at a time) and what its handlers need.
struct Chooser {
    GtkWidget* dialog = nullptr;
    const std::vector<FileFilter>* filters = nullptr;
    std::vector<GtkFileFilter*> made;  // owned by the chooser, in the order of filters
    std::string probed;  // the Open dialog's file a typed name meant, found by probing
    guint answer = 0;    // a pending answer (answerLater), or 0
    int answerWith = 0;  // its response

    GtkFileChooser* chooser() const { return GTK_FILE_CHOOSER(dialog); }
    // The chosen filter, 1-based (1 when the chooser shows none of ours).
    int chosen() const {
        GtkFileFilter* current = gtk_file_chooser_get_filter(chooser());
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i] == current) return int(i) + 1;
        return 1;
    }
};

// A button text in the user's language from the toolkit's own catalogue, as its other dialogs
// (the print dialog) show theirs: the chooser shows the texts it is given as they stand.
const char* toolkitText(const char* text) {
    return g_dgettext("gtk30", text);
}

GtkWidget* newChooser(Chooser* c, const std::string& title, GtkFileChooserAction action,
                      const char* accept, const std::vector<FileFilter>& filters, int start) {
    c->dialog = gtk_file_chooser_dialog_new(title.c_str(), mainWindow(), action,
                                            toolkitText("_Cancel"), GTK_RESPONSE_CANCEL,
                                            toolkitText(accept), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(c->dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(c->chooser(), TRUE);
    c->filters = &filters;
    for (const FileFilter& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.label.c_str());
        size_t from = 0;
        while (from <= f.patterns.size()) {
            size_t end = f.patterns.find(';', from);
            if (end == std::string::npos) end = f.patterns.size();
            if (end > from)
                gtk_file_filter_add_pattern(filter,
                                            anyCase(f.patterns.substr(from, end - from)).c_str());
            from = end + 1;
        }
        gtk_file_chooser_add_filter(c->chooser(), filter);
        c->made.push_back(filter);
    }
    if (start >= 1 && size_t(start) <= c->made.size())
        gtk_file_chooser_set_filter(c->chooser(), c->made[size_t(start - 1)]);
    return c->dialog;
}

// The chooser sizes itself as it shows, from its font and the files it lists; on a small screen
// that is larger than the screen, its buttons off it. Once shown it is kept to nine tenths of the
// work area of its monitor.
void fitChooser(GtkWidget* dialog, gpointer) {
    GdkDisplay* display = gtk_widget_get_display(dialog);
    GdkWindow* window = gtk_widget_get_window(dialog);
    GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int most[2] = {area.width * 9 / 10, area.height * 9 / 10};
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
    if (width <= most[0] && height <= most[1]) return;
    width = std::min(width, most[0]);
    height = std::min(height, most[1]);
    gtk_window_resize(GTK_WINDOW(dialog), width, height);
    gtk_window_move(GTK_WINDOW(dialog), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

// The toolkit's animations off while it lives, the desktop's setting again afterwards. The
// chooser gives the keyboard to its location field as the first typed character reveals it; the
// reveal is animated, and until its first frame the field is not on screen: keys typed in that
// time went to a field that cannot take them and were lost, with GTK's criticals. Without the
// animation the field is on screen as it takes the keyboard.
class NoAnimations {
  public:
    NoAnimations() : settings_(gtk_settings_get_default()) {
        if (settings_) g_object_set(settings_, "gtk-enable-animations", FALSE, nullptr);
    }
    ~NoAnimations() {
        if (settings_) gtk_settings_reset_property(settings_, "gtk-enable-animations");
    }
    NoAnimations(const NoAnimations&) = delete;
    NoAnimations& operator=(const NoAnimations&) = delete;

  private:
    GtkSettings* settings_;
};

// Runs the chooser inside the program's modal bracket: the response.
int runChooser(GtkWidget* dialog) {
    ModalBracket bracket(ModalKind::Chooser);
    const NoAnimations still;
    g_signal_connect_after(dialog, "map", G_CALLBACK(fitChooser), nullptr);
    return gtk_dialog_run(GTK_DIALOG(dialog));
}

// Answers the dialog with response from the loop, outside the emission running now.
void answerLater(Chooser* c, int response) {
    if (c->answer) return;
    c->answerWith = response;
    c->answer = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* chooser = static_cast<Chooser*>(data);
            chooser->answer = 0;
            gtk_dialog_response(GTK_DIALOG(chooser->dialog), chooser->answerWith);
            return G_SOURCE_REMOVE;
        },
        c);
}

// The program's message over the chooser that a typed name names no file, the name in it.
void showNoSuchFile(Chooser* c, const std::string& path) {
    char16_t text[1024];
    const int n = ResLoadString(kStringNoSuchFile, text, 1024);
    wxString message = WxFromWide(std::u16string(text, size_t(n > 0 ? n : 0)));
    message.Replace("%1", wxString::FromUTF8(path));
    const MessageBoxScope scope;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(c->dialog), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_NONE, "%s", message.utf8_string().c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), toolkitText("_OK"), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// The Open dialog's check of a confirmed name, after the chooser's own (which enters a folder)
// and before the answer ends the dialog: one typed name that names no file is tried with the
// filter's extensions; a file found is taken, else the dialog stays open with a message naming
// the file. Several files, or one that exists, go through unchanged.
void checkOpenName(GtkDialog* dialog, int response, gpointer data) {
    auto* c = static_cast<Chooser*>(data);
    c->probed.clear();
    if (response != GTK_RESPONSE_ACCEPT) return;
    GSList* names = gtk_file_chooser_get_filenames(c->chooser());
    const bool single = names && !names->next;
    const std::string typed = single ? static_cast<const char*>(names->data) : "";
    g_slist_free_full(names, g_free);
    if (!single || pathExists(typed)) return;
    const int n = c->chosen();
    c->probed = FilePromptProbe(typed, (*c->filters)[size_t(n - 1)].patterns, fileExists);
    if (!c->probed.empty()) return;
    g_signal_stop_emission_by_name(dialog, "response");
    showNoSuchFile(c, typed);
}

// The Save As dialog's completion of a confirmed name: a name without an extension gets the
// chosen filter's, and the completed name is confirmed anew, so that the chooser asks about
// replacing the file that will be written.
void completeSaveName(GtkDialog* dialog, int response, gpointer data) {
    auto* c = static_cast<Chooser*>(data);
    if (response != GTK_RESPONSE_ACCEPT) return;
    gchar* typed = gtk_file_chooser_get_current_name(c->chooser());
    if (!typed) return;
    const std::u16string name = WxToWide(wxString::FromUTF8(typed));
    g_free(typed);
    const std::u16string ext =
        WxToWide(wxString::FromUTF8(FileDialogFilterExt(*c->filters, c->chosen())));
    if (ext.empty() || ext.find(u'*') != std::u16string::npos) return;
    const std::u16string completed = AppDocWithExtension(name, ext);
    if (completed == name) return;
    gtk_file_chooser_set_current_name(c->chooser(), WxFromWide(completed).utf8_string().c_str());
    g_signal_stop_emission_by_name(dialog, "response");
    answerLater(c, GTK_RESPONSE_ACCEPT);
}

// A change of file type re-extends a typed name whose extension is one of the filters'.
void reextendName(GObject*, GParamSpec*, gpointer data) {
    auto* c = static_cast<Chooser*>(data);
    gchar* typed = gtk_file_chooser_get_current_name(c->chooser());
    if (!typed) return;
    const std::string name = typed;
    g_free(typed);
    const std::string next = FilePromptReextend(*c->filters, name, c->chosen());
    if (next != name) gtk_file_chooser_set_current_name(c->chooser(), next.c_str());
}

}  // namespace

std::vector<std::string> FileOpenDialogRunGtk(const std::string& title, const std::string& folder,
                                              const std::vector<FileFilter>& filters) {
    Chooser c;
    GtkWidget* dialog = newChooser(&c, title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", filters, 1);
    gtk_file_chooser_set_select_multiple(c.chooser(), TRUE);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(c.chooser(), folder.c_str());
    // Connected after the chooser's own handler and before the modal run's.
    g_signal_connect(dialog, "response", G_CALLBACK(checkOpenName), &c);
    const int response = runChooser(dialog);
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT && !c.probed.empty()) {
        chosen.push_back(c.probed);
    } else if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(c.chooser());
        for (GSList* n = names; n; n = n->next) chosen.emplace_back(static_cast<char*>(n->data));
        g_slist_free_full(names, g_free);
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

bool FileSaveDialogRunGtk(const std::string& title, const std::string& folder,
                          const std::string& proposed, const std::vector<FileFilter>& filters,
                          int start, std::string* path, int* filter) {
    Chooser c;
    GtkWidget* dialog =
        newChooser(&c, title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", filters, start);
    gtk_file_chooser_set_do_overwrite_confirmation(c.chooser(), TRUE);
    const size_t slash = proposed.rfind('/');
    const std::string shown = slash == std::string::npos ? folder : proposed.substr(0, slash + 1);
    if (!shown.empty()) gtk_file_chooser_set_current_folder(c.chooser(), shown.c_str());
    gtk_file_chooser_set_current_name(
        c.chooser(), (slash == std::string::npos ? proposed : proposed.substr(slash + 1)).c_str());
    g_signal_connect(dialog, "notify::filter", G_CALLBACK(reextendName), &c);
    g_signal_connect(dialog, "response", G_CALLBACK(completeSaveName), &c);
    const int response = runChooser(dialog);
    // The dialog may have ended otherwise before the answer came.
    if (c.answer) g_source_remove(c.answer);
    bool ok = false;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(c.chooser());
        if (name) {
            if (path) *path = name;
            if (filter) *filter = c.chosen();
            ok = true;
        }
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return ok;
}

int FolderDialogRunGtk(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                       const char16_t* buttonText, char* path, int capacity, int* checked) {
    if (!path || capacity < 1) return 0;
    wxFrame* frame = AppMainFrame();
    GtkWindow* parent = frame && frame->GetHandle() ? GTK_WINDOW(frame->GetHandle()) : nullptr;
    std::string caption = utf8Of(title && title[0] ? title : prompt);
    std::string accept = utf8Of(buttonText);
    if (accept.empty()) accept = toolkitText("_OK");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, toolkitText("_Cancel"),
        GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (path[0]) gtk_file_chooser_set_current_folder(chooser, path);
    const std::string box = utf8Of(checkText);
    if (!box.empty()) {
        gtk_file_chooser_add_choice(chooser, kCheckChoice, box.c_str(), nullptr, nullptr);
        gtk_file_chooser_set_choice(chooser, kCheckChoice, checked && *checked ? "true" : "false");
    }
    const int response = runChooser(dialog);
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
