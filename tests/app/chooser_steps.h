// Steps for window tests that drive the desktop's file chooser (the Open and Save As dialogs and
// the folder picker) as a user does: keys sent to its focus widget, steps run on it while its
// modal loop runs.
//
//   ChooserDriver opening({[&](GtkWidget* c) { ... }, [](GtkWidget* c) { pressKey(c,
//   GDK_KEY_Return); }}); RunTheCommandThatOpensIt(); EXPECT_TRUE(opening.done());
#pragma once

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/timer.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The visible file chooser dialog, or null.
inline GtkWidget* openFileChooser() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
    }
    g_list_free(windows);
    return found;
}

// Sends a key press and release to the window, as the keyboard would: the window's focus widget
// and its key bindings get them.
inline void pressKey(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    guint16 keycode = 0;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) &&
        n > 0)
        keycode = guint16(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

inline void typeText(GtkWidget* window, const std::string& text) {
    for (char c : text) pressKey(window, gdk_unicode_to_keyval(guint32(uint8_t(c))));
}

// One step on the file chooser: an action run once, or a condition (a callable returning bool)
// run on each tick until it holds, for what the dialog does in its own time (listing a folder).
struct ChooserStep {
    template <class F>
    ChooserStep(F f) {  // NOLINT(google-explicit-constructor): steps are written as lambdas
        if constexpr (std::is_same_v<std::invoke_result_t<F&, GtkWidget*>, bool>)
            until = std::move(f);
        else
            act = std::move(f);
    }
    std::function<void(GtkWidget*)> act;
    std::function<bool(GtkWidget*)> until;
};

// Runs the steps on the first file chooser that opens, while its modal loop runs; each step may
// look at the dialog and act on it. done becomes true after the last step. A condition that does
// not hold within 20 s fails the test and cancels the dialog.
class ChooserDriver : public wxTimer {
  public:
    explicit ChooserDriver(std::vector<ChooserStep> steps) : steps_(std::move(steps)) {
        Start(100);
    }
    bool done() const { return next_ >= steps_.size(); }

    void Notify() override {
        GtkWidget* chooser = openFileChooser();
        if (!chooser) {
            if (done()) Stop();
            return;
        }
        if (!done()) {
            // Each step waits for the dialog to take the previous one in.
            ChooserStep& step = steps_[next_];
            if (step.until) {
                if (!step.until(chooser)) {
                    if (++waited_ < 200) return;
                    ADD_FAILURE() << "file dialog step " << next_ << ": its condition never held";
                    next_ = steps_.size();
                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                    Stop();
                    return;
                }
                waited_ = 0;
            } else {
                step.act(chooser);
            }
            ++next_;
            return;
        }
        // Return pressed before the folder was listed does nothing: the dialog's own OK then
        // takes the chosen file. A dialog with nothing chosen is cancelled, so that the test
        // fails rather than hangs.
        if (++lingering_ == 20) pressKey(chooser, GDK_KEY_Return);
        if (lingering_ > 40) {
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            if (!chosen) ADD_FAILURE() << "the file dialog stayed open with nothing chosen";
            gtk_dialog_response(GTK_DIALOG(chooser),
                                chosen ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
            g_free(chosen);
            Stop();
        }
    }

  private:
    std::vector<ChooserStep> steps_;
    size_t next_ = 0;
    int waited_ = 0;
    int lingering_ = 0;
};
