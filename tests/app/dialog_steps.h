// Steps for window tests that drive the program's dialogs: run steps inside the loop of the
// dialog that opens next, find the framework dialog on screen, and answer message boxes.
//
//   BoxAnswerer boxes;
//   WhileDialogOpen([&] { CDVNDialog* d = OpenFrameworkDialog(); ... });
//   RunTheCommandThatOpensIt();
#pragma once

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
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

// Runs steps after delayMs, inside the loop of the dialog that opens meanwhile.
inline void WhileDialogOpen(std::function<void()> steps, int delayMs = 300) {
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [timer, steps](wxTimerEvent&) {
        timer->Stop();
        steps();
        wxTheApp->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(delayMs);
}

// As WhileDialogOpen, the steps waiting after the delay (up to limitMs more) until ready() holds,
// so that a dialog slow to open on a loaded machine is still the one they act in.
inline void WhileDialogReady(std::function<bool()> ready, std::function<void()> steps,
                             int delayMs = 300, int limitMs = 10000) {
    auto* timer = new wxTimer;
    int waited = 0;
    timer->Bind(wxEVT_TIMER, [timer, ready, steps, waited, limitMs](wxTimerEvent&) mutable {
        if (!ready() && waited < limitMs) {
            waited += 50;
            timer->StartOnce(50);
            return;
        }
        steps();
        wxTheApp->CallAfter([timer] { delete timer; });
    });
    timer->StartOnce(delayMs);
}

// Lets the application's loop run for ms.
inline void DialogPump(int ms) {
    ShellRunUntil([] { return false; }, ms);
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
    DialogPump(80);
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SelectAll();
    sim.Text(text);
    DialogPump(300);
}

// The screen under a window's client area as it shows now, read from the display. (A wxScreenDC
// blit keeps giving the first image it read, so a later change never shows in it.)
inline wxImage ScreenCapture(wxWindow* w) {
    const wxSize size = w->GetClientSize();
    const wxPoint at = w->ClientToScreen(wxPoint(0, 0));
    wxImage image(size.x, size.y);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, size.x, size.y);
    if (!pixbuf) return image;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    }
    g_object_unref(pixbuf);
    return image;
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

// The item labelled label (mnemonic marks as the toolkit keeps them) of a shown pop-up menu,
// submenus included, and its menu; null when no shown menu has it.
inline GtkWidget* ShownMenuItem(const char* label, GtkWidget** menuOut = nullptr) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!GTK_IS_BIN(window) || !gtk_widget_get_mapped(window)) continue;
        GtkWidget* menu = gtk_bin_get_child(GTK_BIN(window));
        if (!menu || !GTK_IS_MENU(menu)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i && !found; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (!GTK_IS_MENU_ITEM(item) || !gtk_widget_get_mapped(item)) continue;
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            if (!text || std::string(text) != label) continue;
            found = item;
            if (menuOut) *menuOut = menu;
        }
        g_list_free(items);
    }
    g_list_free(windows);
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
