// Steps for window tests that drive the program's dialogs: run steps inside the loop of the
// dialog that opens next, once it shows, find the framework dialog on screen, answer message
// boxes, and wait for the view's paint that follows a change. Steps wait on events, not on time.
//
//   BoxAnswerer boxes;
//   WhileDialogOpen([&] { CDVNDialog* d = OpenFrameworkDialog(); ... });
//   RunTheCommandThatOpensIt();
#pragma once

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

// The modal windows a test can act in, shown now: the program's dialogs and sheets (semi-modal
// ones too, which leave the view to picks), the toolkit's own (message boxes, file, print and
// colour dialogs), drawn pop-ups, tool strips and pop-up menus. Tooltips are not among them.
inline std::vector<GtkWindow*> ShownModalWindows() {
    std::vector<GtkWindow*> out;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        const bool popup = gtk_window_get_window_type(window) == GTK_WINDOW_POPUP;
        if (popup && std::string(G_OBJECT_TYPE_NAME(window)) == "GtkTooltipWindow") continue;
        if (popup || gtk_window_get_modal(window)) out.push_back(window);
    }
    g_list_free(windows);
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (!dialog || !dialog->IsShown() || !dialog->GetHandle()) continue;
        GtkWindow* window = GTK_WINDOW(dialog->GetHandle());
        if (std::find(out.begin(), out.end(), window) == out.end()) out.push_back(window);
    }
    return out;
}

// Whether a shown modal window is ready for input: the display server has mapped it (a window the
// toolkit only asked to map is not on screen yet), and a dialog has given one of its controls the
// keyboard focus. (Without a window manager no toplevel window becomes the active one.)
inline bool ModalWindowReady(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) return false;
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP) return true;
    return gtk_window_is_active(window) || gtk_window_get_focus(window) != nullptr;
}

// Whether a dialog of the program's is on screen and ready for input, as ModalWindowReady says.
inline bool DialogReady(wxWindow* dialog) {
    return dialog && dialog->IsShown() && dialog->GetHandle() &&
           ModalWindowReady(GTK_WINDOW(dialog->GetHandle()));
}

// Ends a modal window as its Cancel would: a dialog of the program's or the toolkit's, or a
// pop-up menu.
inline void CancelModalWindow(GtkWindow* window) {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (dialog && dialog->IsModal() && GTK_WINDOW(dialog->GetHandle()) == window) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
    }
    if (GTK_IS_DIALOG(window)) {
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        return;
    }
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child && GTK_IS_MENU_SHELL(child)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
}

// How long armed steps wait at most for their window or condition: 30 s unless given.
struct StepsDeadline {
    StepsDeadline() = default;
    explicit StepsDeadline(int limitMs) : ms(limitMs) {}
    int ms = 30000;
};

// Steps armed by WhileDialogOpen or WhileReady, polling every 20 ms until they can run; listed in
// ShellArmedSteps() until then.
struct DialogStepsWaiter : wxTimer, ShellArmedStep {
    std::function<bool()> ready;
    std::function<void()> steps;
    std::string where;                 // "file:line" of the call that armed the steps
    std::string what;                  // what they wait for
    std::function<void()> onDeadline;  // run when the deadline passes, before the wait ends
    std::chrono::steady_clock::time_point deadline;

    void Notify() override {
        if (ready()) {
            Stop();
            forget();
            // The steps run inside the loop that is running now: the window's own.
            steps();
            wxTheApp->CallAfter([this] { delete this; });
            return;
        }
        if (std::chrono::steady_clock::now() < deadline) return;
        Stop();
        forget();
        ADD_FAILURE_AT(file().c_str(), line()) << "the dialog steps armed here never ran: " << what;
        if (onDeadline) onDeadline();
        // The loop the test waits in ends, so that the test goes on to its checks.
        ShellRunUntilStop();
        wxTheApp->CallAfter([this] { delete this; });
    }
    void DropUnrun() override {
        Stop();
        ADD_FAILURE_AT(file().c_str(), line())
            << "the dialog steps armed here never ran before the test ended: " << what;
        delete this;
    }
    void forget() {
        auto& armed = ShellArmedSteps();
        armed.erase(std::remove(armed.begin(), armed.end(), this), armed.end());
    }
    std::string file() const { return where.substr(0, where.rfind(':')); }
    int line() const { return std::atoi(where.substr(where.rfind(':') + 1).c_str()); }
};

inline void ArmDialogSteps(std::function<bool()> ready, std::function<void()> steps,
                           std::string what, int limitMs, const std::source_location& where,
                           std::function<void()> onDeadline = {}) {
    auto* waiter = new DialogStepsWaiter;
    waiter->onDeadline = std::move(onDeadline);
    waiter->ready = std::move(ready);
    waiter->steps = std::move(steps);
    waiter->what = std::move(what);
    waiter->where = std::string(where.file_name()) + ":" + std::to_string(where.line());
    waiter->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    ShellArmedSteps().push_back(waiter);
    waiter->Start(20);
}

// Runs steps inside the loop of the modal window that opens next (one not shown now), once it has
// shown and is ready for input. When none shows within the deadline, the test fails naming the
// place of this call, and the loop the test waits in ends.
inline void WhileDialogOpen(std::function<void()> steps, StepsDeadline limit = {},
                            std::source_location where = std::source_location::current()) {
    auto before = std::make_shared<std::vector<GtkWindow*>>(ShownModalWindows());
    auto opened = [before] {
        std::vector<GtkWindow*> out;
        for (GtkWindow* w : ShownModalWindows())
            if (std::find(before->begin(), before->end(), w) == before->end()) out.push_back(w);
        return out;
    };
    ArmDialogSteps(
        [opened] {
            for (GtkWindow* w : opened())
                if (ModalWindowReady(w)) return true;
            return false;
        },
        std::move(steps),
        "no modal window showed ready for input within " + std::to_string(limit.ms) + " ms",
        limit.ms, where,
        // A window that showed but never became ready is cancelled, so that its loop ends too.
        [opened] {
            for (GtkWindow* w : opened()) CancelModalWindow(w);
        });
}

// Runs steps inside whichever loop runs once ready() holds (a window that already shows changed:
// an item lit, a page loaded). When it does not hold within the deadline, the test fails naming
// the place of this call, and the loop the test waits in ends.
inline void WhileReady(std::function<bool()> ready, std::function<void()> steps,
                       StepsDeadline limit = {},
                       std::source_location where = std::source_location::current()) {
    ArmDialogSteps(std::move(ready), std::move(steps),
                   "their condition did not hold within " + std::to_string(limit.ms) + " ms",
                   limit.ms, where);
}

// Lets the application's loop run for ms.
inline void DialogPump(int ms) {
    ShellRunUntil([] { return false; }, ms);
}

// Runs the loop until the view has handled a paint event after the paintsBefore it had (read with
// View()->canvas->PaintCount() before the change); false when none came within limitMs.
inline bool WaitForPaint(CDVNView* view, int paintsBefore, int limitMs = 10000) {
    const bool painted = ShellRunUntil(
        [view, paintsBefore] { return view->canvas->PaintCount() > paintsBefore; }, limitMs);
    // The paint's pixels reach the display at the end of the toolkit's frame: one more pass of
    // the loop, then a round trip to the display server.
    DialogPump(0);
    gdk_display_sync(gdk_display_get_default());
    return painted;
}

// A click in the middle of a control, pointer moved there first. The click that ends a dialog
// must not settle: a loop run inside the dialog's own would take its end.
inline void DialogClick(wxUIActionSimulator& sim, wxWindow* w, bool settle = true) {
    sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
    DialogPump(80);
    sim.MouseClick();
    if (settle) DialogPump(200);
}

// Replaces an edit's text by typing.
inline void DialogRetype(wxUIActionSimulator& sim, wxWindow* w, const char* text) {
    w->SetFocus();
    // Keys typed before the focus has arrived would go to the window that had it.
    ShellRunUntil(
        [w] {
            for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
                if (f == w) return true;
            return false;
        },
        3000);
    DialogPump(80);
    auto* edit = dynamic_cast<wxTextCtrl*>(w);
    if (edit) edit->SelectAll();
    sim.Text(text);
    // The keys arrive through the display server; a loaded machine takes its time.
    if (edit) ShellRunUntil([&] { return edit->GetValue() == wxString::FromUTF8(text); }, 5000);
    DialogPump(300);
}

// The screen under a window's client area as it shows now, read from the display.
inline wxImage ScreenCapture(wxWindow* w) {
    return ShellWindowCapture(w);
}

// The framework dialog on screen, or null.
inline CDVNDialog* OpenFrameworkDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<CDVNDialog*>(w);
        if (d && d->IsShown()) return d;
    }
    return nullptr;
}

// While it lives, answers the toolkit's message boxes and the program's message dialog (template
// 171, text area 1077) with OK (or Cancel where the message has no OK), keeping their texts; with
// titled, a message dialog's text is kept as "title: text". Given responses (GTK_RESPONSE_YES,
// GTK_RESPONSE_NO ...), the toolkit's boxes get them in turn before the OKs, and a toolkit box's
// text is kept as "title: text" too.
class BoxAnswerer : public wxTimer {
  public:
    explicit BoxAnswerer(bool titled = false) : titled_(titled) { Start(60); }
    explicit BoxAnswerer(std::vector<int> responses)
        : titled_(true), responses_(std::move(responses)) {
        Start(60);
    }
    std::vector<std::string> texts;
    void Notify() override {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
            GtkWidget* widget = GTK_WIDGET(w->data);
            if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) {
                gchar* text = nullptr;
                g_object_get(widget, "text", &text, nullptr);
                std::string kept = text ? text : "";
                g_free(text);
                if (!responses_.empty()) {
                    const gchar* title = gtk_window_get_title(GTK_WINDOW(widget));
                    kept = std::string(title ? title : "") + ": " + kept;
                }
                texts.push_back(kept);
                int response = GTK_RESPONSE_OK;
                if (next_ < responses_.size()) response = responses_[next_++];
                gtk_dialog_response(GTK_DIALOG(widget), response);
                break;
            }
        }
        g_list_free(windows);
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<CDVNDialog*>(w);
            wxWindow* area = d && d->IsShown() ? DlgControl(d, 1077) : nullptr;
            if (!area) continue;
            const std::string text(area->GetLabel().utf8_str());
            texts.push_back(titled_ ? std::string(d->GetTitle().utf8_str()) + ": " + text : text);
            for (int id : {1, 2}) {
                wxWindow* b = DlgControl(d, id);
                if (!b || !b->IsShown()) continue;
                wxCommandEvent click(wxEVT_BUTTON, b->GetId());
                click.SetEventObject(b);
                b->GetEventHandler()->ProcessEvent(click);
                return;
            }
        }
    }

  private:
    bool titled_;
    std::vector<int> responses_;
    size_t next_ = 0;
};

// The texts a BoxAnswerer kept, with the line breaks the program's message dialog wraps its text
// at turned back into spaces.
inline std::vector<std::string> Unwrapped(std::vector<std::string> texts) {
    for (std::string& t : texts) std::replace(t.begin(), t.end(), '\n', ' ');
    return texts;
}

// A press at from, a move to `to` in steps (settling between them) and a release, in a view's
// client coordinates.
inline void ViewDrag(CDVNView* view, wxPoint from, wxPoint to, int steps = 8) {
    wxUIActionSimulator sim;
    sim.MouseMove(view->canvas->ClientToScreen(from));
    DialogPump(100);
    sim.MouseDown();
    DialogPump(100);
    for (int i = 1; i <= steps; ++i) {
        const wxPoint at(from.x + (to.x - from.x) * i / steps,
                         from.y + (to.y - from.y) * i / steps);
        sim.MouseMove(view->canvas->ClientToScreen(at));
        DialogPump(40);
    }
    sim.MouseUp();
    DialogPump(300);
}

// The view's client point at the middle of an object's bounds on its page.
inline wxPoint ObjectClientCentre(const SketchRecord* page, const GObj* obj) {
    const Rect16 w = page->window;
    const Rect16 b = obj->bounds;
    return wxPoint((b.left + b.right) / 2 - w.left, (b.top + b.bottom) / 2 - w.top);
}

// The first shown pop-up menu (a mapped toplevel holding a menu) for which accept is true; null
// when none is.
template <typename Accept>
GtkWidget* ShownMenuWhere(Accept accept) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!GTK_IS_BIN(window) || !gtk_widget_get_mapped(window)) continue;
        GtkWidget* menu = gtk_bin_get_child(GTK_BIN(window));
        if (menu && GTK_IS_MENU(menu) && accept(menu)) found = menu;
    }
    g_list_free(windows);
    return found;
}

// The item labelled label (mnemonic marks as the toolkit keeps them) of a shown pop-up menu,
// submenus included, and its menu; null when no shown menu has it.
inline GtkWidget* ShownMenuItem(const char* label, GtkWidget** menuOut = nullptr) {
    GtkWidget* found = nullptr;
    GtkWidget* menu = ShownMenuWhere([&](GtkWidget* candidate) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(candidate));
        for (GList* i = items; i && !found; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (!GTK_IS_MENU_ITEM(item) || !gtk_widget_get_mapped(item)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            if (text && std::string(text) == label) found = item;
        }
        g_list_free(items);
        return found != nullptr;
    });
    if (menuOut && found) *menuOut = menu;
    return found;
}

// The screen point at the middle of a shown pop-up menu's item; (-1, -1) without it.
inline wxPoint ShownMenuItemCentre(const char* label) {
    GtkWidget* item = ShownMenuItem(label);
    if (!item) return wxPoint(-1, -1);
    // A menu item draws on its menu's window; its allocation is relative to that.
    GtkAllocation a;
    gtk_widget_get_allocation(item, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
    return wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

// Closes every shown pop-up menu, as leaving it does.
inline void CloseShownMenus() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
    }
    g_list_free(windows);
}

// The screen point at the middle of the main window's menu-bar title labelled label (mnemonic
// marks left out); (-1, -1) without it.
inline wxPoint MenuBarTitleCentre(wxFrame* frame, const char* label) {
    wxMenuBar* bar = frame ? frame->GetMenuBar() : nullptr;
    if (!bar) return wxPoint(-1, -1);
    wxPoint found(-1, -1);
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar->m_widget));
    for (GList* i = items; i; i = i->next) {
        GtkWidget* item = GTK_WIDGET(i->data);
        if (!GTK_IS_MENU_ITEM(item)) continue;
        std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
        if (text != label) continue;
        GtkAllocation a;
        gtk_widget_get_allocation(item, &a);
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        found = wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
    }
    g_list_free(items);
    return found;
}

// Whether the item labelled label of a shown pop-up menu is its menu's selected (lit) item.
inline bool ShownMenuItemSelected(const char* label) {
    GtkWidget* menu = nullptr;
    GtkWidget* item = ShownMenuItem(label, &menu);
    return item && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu)) == item;
}

// Clicks through the main window's menu bar as a user does: the title, then each item of the
// path in the menu the previous one opened, the pointer moved onto it until it lights (a submenu
// opens under the pointer), the last one clicked; returns once its menu has closed. False (the
// menus closed) when a step is not found.
inline bool ClickMenuPath(wxFrame* frame, std::initializer_list<const char*> path) {
    wxUIActionSimulator sim;
    auto step = path.begin();
    const wxPoint title = MenuBarTitleCentre(frame, *step);
    if (title.x < 0) return false;
    sim.MouseMove(title);
    sim.MouseClick();
    const char* label = nullptr;
    for (++step; step != path.end(); ++step) {
        label = *step;
        if (!ShellRunUntil([&] { return ShownMenuItem(label) != nullptr; }, 2000)) {
            CloseShownMenus();
            return false;
        }
        sim.MouseMove(ShownMenuItemCentre(label));
        if (!ShellRunUntil([&] { return ShownMenuItemSelected(label); }, 2000)) {
            CloseShownMenus();
            return false;
        }
    }
    sim.MouseClick();
    return ShellRunUntil([&] { return !label || ShownMenuItem(label) == nullptr; }, 2000);
}

// The menu bar's entry of the kernel row's first item, the menus' states brought up to date; null
// without one.
inline wxMenuItem* MenuRowEntry(int row) {
    MenuFlushUpdates();
    int item = -1;
    if (!MenuFirstItemOfRow(row, &item)) return nullptr;
    auto* app = dynamic_cast<CDVNApp*>(wxTheApp);
    wxMenuBar* bar = app && app->MainFrame() ? app->MainFrame()->GetMenuBar() : nullptr;
    return bar ? bar->FindItem(CommandIdToToolkit(kCmdKernelFirst + item)) : nullptr;
}

// Chooses the row's item through the menu bar, as a click on it does; false (nothing chosen) when
// the row has no entry or its entry is greyed.
inline bool ChooseMenuRow(int row) {
    wxMenuItem* entry = MenuRowEntry(row);
    if (!entry || !entry->IsEnabled()) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
    return true;
}

// The toolkit's message box that shows now (a question, an alert), or null.
inline GtkWidget* ShownMessageBox() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// The toolkit's print dialog while it shows, or null.
inline GtkWidget* ShownPrintDialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (gtk_widget_get_visible(widget) &&
            g_type_name(G_OBJECT_TYPE(widget)) == std::string("GtkPrintUnixDialog"))
            found = widget;
    }
    g_list_free(windows);
    return found;
}
