// The seeded sweep through the real shell; see shell_sweep.h.
#include "tests/app/shell_sweep.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/docview.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/delaydlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/undo.h"
#include "plat/system.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_watchdog.h"
#include "text/txtedit.h"
#include "tools/activity.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

namespace {

using Bytes = std::vector<uint8_t>;

void pump(int ms) {
    ShellRunUntil([] { return false; }, ms);
}

CDVNApp* app() {
    return static_cast<CDVNApp*>(wxTheApp);
}

std::vector<CDVNAppDoc*> documents() {
    std::vector<CDVNAppDoc*> out;
    wxDocManager* m = app() ? app()->DocManager() : nullptr;
    if (!m) return out;
    for (wxList::compatibility_iterator n = m->GetDocuments().GetFirst(); n; n = n->GetNext())
        if (auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(n->GetData())))
            out.push_back(d);
    return out;
}

CDVNAppDoc* firstDocument() {
    const std::vector<CDVNAppDoc*> all = documents();
    return all.empty() ? nullptr : all.front();
}

CDVNView* firstView(CDVNAppDoc* doc) {
    return doc && !doc->Views().empty() ? doc->Views().front() : nullptr;
}

std::vector<SketchRecord*> pagesOf(CDVNAppDoc* doc) {
    std::vector<SketchRecord*> out;
    if (!doc || !doc->core.kdoc) return out;
    for (int i = 0; i < doc->core.kdoc->lists[kDocPages].count; ++i)
        out.push_back(DocSketchAt(doc->core.kdoc, i));
    return out;
}

// The page as its document stream writes it; without the selection, which undo and redo clear.
Bytes pageBytes(SketchRecord* page, bool withSelection = true) {
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h) != 0) return {};
    GObj* const selection = page->selection;
    if (!withSelection) page->selection = nullptr;
    SketchFileWrite(h, page, 1, 0, 2, nullptr);
    page->selection = selection;
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    Bytes out;
    if (block) {
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
        KernelFree(block);
    } else {
        StreamRelease(h);
    }
    return out;
}

// The page state its stream holds and undo records do not: the automatic-name counters and the
// names given automatically (a name once given is not given again; undo hides the label it
// showed). Pages are compared with it as it was at each end of the step.
struct Unrecorded {
    LabelCounters labelCounters[kLabelCounterCount] = {};
    std::map<const GObj*, int32_t> hiddenNameLevels;  // of listed objects whose label is hidden
    static Unrecorded Of(const SketchRecord* page) {
        Unrecorded u;
        std::copy(std::begin(page->labelCounters), std::end(page->labelCounters), u.labelCounters);
        for (GObj* o = page->firstObject; o; o = o->listNext)
            if (!o->label.shown) u.hiddenNameLevels[o] = o->label.level;
        return u;
    }
};

// The page's bytes (without the selection) as they would be with the unrecorded state of state:
// its counters, and a hidden label's name chosen as it was chosen then.
Bytes pageBytesAsAt(SketchRecord* page, const Unrecorded& state) {
    const Unrecorded now = Unrecorded::Of(page);
    std::copy(std::begin(state.labelCounters), std::end(state.labelCounters), page->labelCounters);
    std::vector<std::pair<GObj*, int32_t>> levels;
    for (GObj* o = page->firstObject; o; o = o->listNext) {
        const auto then = state.hiddenNameLevels.find(o);
        if (o->label.shown || then == state.hiddenNameLevels.end() ||
            then->second >= o->label.level)
            continue;
        levels.emplace_back(o, o->label.level);
        o->label.level = then->second;
    }
    Bytes out = pageBytes(page, false);
    for (auto& [o, level] : levels) o->label.level = level;
    std::copy(std::begin(now.labelCounters), std::end(now.labelCounters), page->labelCounters);
    return out;
}

// Where two page streams part, on standard error beside the step log.
void describeDifference(const Bytes& expected, const Bytes& found) {
    size_t at = 0;
    while (at < expected.size() && at < found.size() && expected[at] == found[at]) ++at;
    std::fprintf(stderr, "sweep: %zu bytes expected, %zu found, first difference at %zu\n",
                 expected.size(), found.size(), at);
}

// The row that ends the program (a fixed row running the exit command): the sweep cannot follow
// it, and a program on its way out rightly opens no document.
bool endsTheProgram(int row) {
    constexpr int kExecExit = 6;
    const MenuRow& r = MenuRowTable[row];
    return r.handler == 0 && (r.argument & 0x7F) == kExecExit;
}

// The kernel items the menu bar shows, by row, in item order; not the one ending the program.
std::map<int, std::vector<int>> barItems() {
    std::map<int, std::vector<int>> out;
    wxMenuBar* bar = app() && app()->MainFrame() ? app()->MainFrame()->GetMenuBar() : nullptr;
    if (!bar) return out;
    for (int item = 0; item < kMenuItemCap; ++item) {
        const MenuItem* it = MenuItemAt(item);
        if (!it || endsTheProgram(it->row) ||
            !bar->FindItem(CommandIdToToolkit(kCmdKernelFirst + item)))
            continue;
        out[it->row].push_back(item);
    }
    return out;
}

// The shown pop-up menus of the toolkit (the context menu, the palette's and the pages' menus).
GtkWidget* shownGtkMenu() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!GTK_IS_BIN(window) || !gtk_widget_get_mapped(window)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child)) found = child;
    }
    g_list_free(windows);
    return found;
}

// A shown toolkit dialog (message box, file chooser, colour chooser), the newest.
GtkWidget* shownGtkDialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) &&
            gtk_window_get_modal(GTK_WINDOW(widget)))
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// The program's dialog on screen that runs the innermost loop: the newest shown.
CDVNDialog* shownProgramDialog() {
    CDVNDialog* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<CDVNDialog*>(w);
        if (d && d->IsShown() && !d->Ending()) found = d;
    }
    return found;
}

DelayDialog* shownBusyDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<DelayDialog*>(w); d && d->IsShown()) return d;
    return nullptr;
}

bool mfsMenuShown() {
    CMfsMenu* m = CMfsMenu::Shown();
    return m && m->Window() && m->Window()->IsShown();
}

// What window, if any, is open: "" for none.
std::string openWindow() {
    if (mfsMenuShown()) return "a formula pop-up";
    if (shownGtkMenu()) return "a pop-up menu";
    if (GtkWidget* d = shownGtkDialog()) {
        const char* title = gtk_window_get_title(GTK_WINDOW(d));
        return std::string("a toolkit dialog \"") + (title ? title : "") + "\"";
    }
    if (shownBusyDialog()) return "the busy dialog";
    if (CDVNDialog* d = shownProgramDialog())
        return "the dialog \"" + std::string(d->GetTitle().utf8_str()) + "\"";
    return "";
}

// The values a dialog's edits are given: valid, invalid, empty, out of range, 255 units.
const char* const kValues[] = {"", "2+", "xyz", "1e12", "-3", "0", "7", "0.5", "255x"};

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Every text edit under a window.
void editsOf(wxWindow* w, std::vector<wxTextCtrl*>* out) {
    for (wxWindow* c : w->GetChildren()) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(c); t && t->IsShown() && t->IsEnabled())
            out->push_back(t);
        editsOf(c, out);
    }
}

}  // namespace

// The answers of one step to the windows it opens, given on a timer inside their loops.
class SweepResponder : public wxTimer {
  public:
    std::deque<std::string> answers;
    int answered = 0;
    void Arm(std::deque<std::string> given) {
        answers = std::move(given);
        answered = 0;
        seen_.clear();
        Start(60);
    }
    void Disarm() { Stop(); }
    void Notify() override {
        if (acting_) return;
        acting_ = true;
        act();
        acting_ = false;
    }

  private:
    std::string next() {
        ++answered;
        // A window that keeps coming back after many answers is cancelled from then on.
        if (answers.empty() || answered > 24) return "cancel";
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
    // A window is answered once it has been seen on one tick before, so it is built and shown.
    bool ripe(const void* window) {
        if (seen_.count(window)) return true;
        seen_[window] = 1;
        return false;
    }
    void act() {
        if (mfsMenuShown()) {
            CMfsMenu* m = CMfsMenu::Shown();
            if (!ripe(m)) return;
            const std::string a = next();
            const size_t count = m->Count();
            if ((a.rfind("item:", 0) == 0 || a.rfind("hover:", 0) == 0) && count > 0) {
                const size_t k = size_t(std::atoi(a.c_str() + a.find(':') + 1)) % count;
                const wxRect r = m->ItemScreenRect(k);
                sim_.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
                if (a[0] == 'i') sim_.MouseClick();
                return;
            }
            sim_.Char(WXK_ESCAPE);
            return;
        }
        if (GtkWidget* menu = shownGtkMenu()) {
            if (!ripe(menu)) return;
            const std::string a = next();
            std::vector<GtkWidget*> items;
            GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
            for (GList* i = children; i; i = i->next)
                if (GTK_IS_MENU_ITEM(i->data) && !GTK_IS_SEPARATOR_MENU_ITEM(i->data) &&
                    gtk_widget_get_sensitive(GTK_WIDGET(i->data)) &&
                    !gtk_menu_item_get_submenu(GTK_MENU_ITEM(i->data)))
                    items.push_back(GTK_WIDGET(i->data));
            g_list_free(children);
            if (a.rfind("item:", 0) == 0 && !items.empty()) {
                GtkWidget* item = items[size_t(std::atoi(a.c_str() + 5)) % items.size()];
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
            } else {
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
            }
            return;
        }
        if (GtkWidget* dialog = shownGtkDialog()) {
            if (!ripe(dialog)) return;
            const std::string a = next();
            int response = GTK_RESPONSE_CANCEL;
            if (GTK_IS_MESSAGE_DIALOG(dialog)) {
                // The box's own buttons: the answer's, else its Cancel or No.
                const int wanted = a == "ok"    ? GTK_RESPONSE_OK
                                   : a == "yes" ? GTK_RESPONSE_YES
                                   : a == "no"  ? GTK_RESPONSE_NO
                                                : GTK_RESPONSE_CANCEL;
                for (int r : {wanted, int(GTK_RESPONSE_CANCEL), int(GTK_RESPONSE_NO),
                              int(GTK_RESPONSE_OK), int(GTK_RESPONSE_YES)}) {
                    if (gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), r)) {
                        response = r;
                        break;
                    }
                }
            }
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            return;
        }
        if (DelayDialog* busy = shownBusyDialog()) {
            if (!ripe(busy)) return;
            // "Poništite" at the moment its answer comes; any other answer lets it run.
            if (!answers.empty() && answers.front() == "cancel" && busy->CancelButton() &&
                busy->CancelButton()->IsShown()) {
                next();
                wxCommandEvent click(wxEVT_BUTTON, busy->CancelButton()->GetId());
                click.SetEventObject(busy->CancelButton());
                busy->CancelButton()->GetEventHandler()->ProcessEvent(click);
            }
            return;
        }
        if (CDVNDialog* d = shownProgramDialog()) {
            if (!ripe(d)) return;
            const std::string a = next();
            if (a.rfind("fill:", 0) == 0) {
                std::vector<wxTextCtrl*> edits;
                editsOf(d, &edits);
                const std::string value =
                    kValues[size_t(std::atoi(a.c_str() + 5)) % std::size(kValues)];
                for (wxTextCtrl* e : edits)
                    e->SetValue(value == "255x" ? wxString(255, 'x') : wxString(value));
                seen_.erase(d);  // the next answer comes on a later tick
                return;
            }
            int id = a == "ok" ? 1 : 2;
            if (a == "esc") {
                d->SetFocus();
                sim_.Char(WXK_ESCAPE);
                return;
            }
            if (a == "close") {
                d->Close();
                return;
            }
            wxWindow* button = DlgControl(d, id);
            if (!button || !button->IsShown() || !button->IsEnabled()) button = DlgControl(d, 2);
            if (button && button->IsShown()) {
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
            } else {
                d->EndModal(wxID_CANCEL);
            }
            return;
        }
    }

    bool acting_ = false;
    std::map<const void*, int> seen_;
    wxUIActionSimulator sim_;
};

struct ShellSweep::Impl {
    std::mt19937 rng;
    std::string scratch;
    int saves = 0;
    std::string savedPath;
    std::vector<Bytes> savedPages;
    std::filesystem::file_time_type savedTime;  // when savedPath was written with savedPages
    SweepResponder responder;
    wxUIActionSimulator sim;

    int pick(int n) { return n <= 0 ? 0 : int(rng() % uint32_t(n)); }

    wxPoint somewhere(CDVNAppDoc* doc) {
        CDVNView* view = firstView(doc);
        const wxSize size = view && view->canvas ? view->canvas->GetClientSize() : wxSize(400, 300);
        SketchRecord* page = doc ? doc->Front() : nullptr;
        if (page && pick(3)) {
            std::vector<GObj*> listed;
            for (GObj* o = page->firstObject; o; o = o->listNext) listed.push_back(o);
            if (!listed.empty()) {
                const GObj* o = listed[size_t(pick(int(listed.size())))];
                const Rect16 b = o->bounds;
                const Rect16 w = page->window;
                const int x = (b.left + b.right) / 2 - w.left + pick(7) - 3;
                const int y = (b.top + b.bottom) / 2 - w.top + pick(7) - 3;
                if (x > 2 && y > 2 && x < size.x - 2 && y < size.y - 2) return {x, y};
            }
        }
        return {10 + pick(std::max(1, size.x - 20)), 10 + pick(std::max(1, size.y - 20))};
    }
    std::string answers() {
        static const char* const kinds[] = {"ok", "ok", "cancel", "esc", "close", "yes", "no"};
        std::string out;
        for (int n = pick(4); n > 0; --n) {
            switch (pick(5)) {
                case 0:
                    out += " fill:" + std::to_string(pick(int(std::size(kValues))));
                    break;
                case 1:
                    out += (pick(2) ? " item:" : " hover:") + std::to_string(pick(12));
                    break;
                default:
                    out += std::string(" ") + kinds[pick(int(std::size(kinds)))];
                    break;
            }
        }
        return out.empty() ? "" : " |" + out;
    }
};

ShellSweep::ShellSweep(uint32_t seed, std::string scratchFolder) : impl_(new Impl) {
    impl_->rng.seed(seed);
    impl_->scratch = std::move(scratchFolder);
}

ShellSweep::~ShellSweep() {
    impl_->responder.Disarm();
    delete impl_;
}

std::string ShellSweep::Next() {
    Impl& s = *impl_;
    CDVNAppDoc* doc = firstDocument();
    if (!doc) return "reopen";
    const int kind = s.pick(100);
    std::ostringstream out;
    if (kind < 30) {
        const std::map<int, std::vector<int>> items = barItems();
        if (items.empty()) return "tick";
        auto it = items.begin();
        std::advance(it, s.pick(int(items.size())));
        out << "item " << it->first << " " << s.pick(int(it->second.size()));
    } else if (kind < 42) {
        const wxPoint p = s.somewhere(doc);
        static const char* const mods[] = {"", "", "", " shift", " alt"};
        out << "click " << p.x << " " << p.y << mods[s.pick(5)];
    } else if (kind < 50) {
        const wxPoint a = s.somewhere(doc), b = s.somewhere(doc);
        out << "drag " << a.x << " " << a.y << " " << b.x << " " << b.y;
    } else if (kind < 58) {
        static const char* const keys[] = {"escape", "delete", "back",   "left",     "right",
                                           "up",     "down",   "tab",    "return",   "home",
                                           "end",    "a",      "ctrl-a", "shift-tab"};
        out << "key " << keys[s.pick(int(std::size(keys)))];
    } else if (kind < 66) {
        static const int tools[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17};
        out << "tool " << tools[s.pick(int(std::size(tools)))];
    } else if (kind < 73) {
        const wxPoint p = s.somewhere(doc);
        out << "ctx " << p.x << " " << p.y;
    } else if (kind < 81) {
        out << "undo";
    } else if (kind < 85) {
        out << "redo";
    } else if (kind < 88) {
        const wxPoint p = s.somewhere(doc);
        out << "dbl " << p.x << " " << p.y;
    } else if (kind < 93) {
        out << "save";
    } else if (kind < 96) {
        out << "close";
    } else {
        out << "reopen";
    }
    return out.str() + s.answers();
}

std::string ShellSweep::Run(const std::string& line) {
    Impl& s = *impl_;
    std::fprintf(stderr, "sweep step: %s\n", line.c_str());
    std::fflush(stderr);
    const size_t bar = line.find('|');
    const std::vector<std::string> w = split(line.substr(0, bar));
    std::deque<std::string> given;
    if (bar != std::string::npos)
        for (const std::string& a : split(line.substr(bar + 1))) given.push_back(a);
    if (w.empty()) return "";
    const std::string& verb = w[0];
    auto arg = [&](size_t i) { return i < w.size() ? std::atoi(w[i].c_str()) : 0; };

    CDVNAppDoc* doc = firstDocument();
    if (!doc && verb != "reopen" && verb != "plant") return "";
    CDVNView* view = firstView(doc);
    SketchRecord* page = doc ? doc->Front() : nullptr;
    const UndoRecord* undoBefore = page ? page->undoTop : nullptr;
    const Unrecorded unrecordedBefore = page ? Unrecorded::Of(page) : Unrecorded();
    const Bytes before = page ? pageBytes(page) : Bytes();
    const Bytes contentBefore = page ? pageBytes(page, false) : Bytes();
    // A running tool gesture lists its tentative objects in the page, which no undo record holds
    // (the undo command ends the gesture first): its steps' pages are not compared. So does a text
    // being edited: the page holds it hidden under the editor, new or half changed, and the step
    // that ends the edit records the text as it ends, so undo gives back the page of before the
    // edit, not the editor's.
    const bool gestureBefore =
        (ActivityWord & kActivityToolGesture) != 0 || TxtEditedObject() != nullptr;
    int row = -1;
    std::string failure;

    s.responder.Arm(given);
    auto client = [&](int x, int y) { return view->canvas->ClientToScreen(wxPoint(x, y)); };
    auto focusView = [&] {
        if (!view || !view->canvas) return;
        view->canvas->SetFocus();
        pump(30);
    };
    if (verb == "item" && w.size() >= 3) {
        const std::map<int, std::vector<int>> items = barItems();
        row = arg(1);
        auto found = items.find(row);
        if (found != items.end() && !found->second.empty()) {
            const int item = found->second[size_t(arg(2)) % found->second.size()];
            MenuFlushUpdates();
            wxMenuItem* entry = app()->MainFrame()->GetMenuBar()->FindItem(
                CommandIdToToolkit(kCmdKernelFirst + item));
            if (entry)
                std::fprintf(stderr, "sweep: the row's item \"%s\"%s\n",
                             entry->GetItemLabelText().utf8_str().data(),
                             entry->IsEnabled() ? "" : " (greyed)");
            if (entry && entry->IsEnabled()) {
                gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
            } else if (entry) {
                // A greyed row reached by its command (an accelerator's road) runs nothing.
                wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
                event.SetEventObject(app()->MainFrame());
                app()->MainFrame()->GetEventHandler()->ProcessEvent(event);
                if (page->undoTop != undoBefore || pageBytes(page) != before)
                    failure = "a greyed row changed the page";
            }
        }
    } else if ((verb == "click" || verb == "dbl") && view && view->canvas) {
        const bool shift = w.size() > 3 && w[3] == "shift", alt = w.size() > 3 && w[3] == "alt";
        s.sim.MouseMove(client(arg(1), arg(2)));
        pump(40);
        if (shift) s.sim.KeyDown(WXK_SHIFT);
        if (alt) s.sim.KeyDown(WXK_ALT);
        if (verb == "dbl")
            s.sim.MouseDblClick();
        else
            s.sim.MouseClick();
        if (alt) s.sim.KeyUp(WXK_ALT);
        if (shift) s.sim.KeyUp(WXK_SHIFT);
    } else if (verb == "drag" && view && view->canvas) {
        const wxPoint from(arg(1), arg(2)), to(arg(3), arg(4));
        s.sim.MouseMove(client(from.x, from.y));
        pump(40);
        s.sim.MouseDown();
        for (int i = 1; i <= 4; ++i) {
            pump(30);
            s.sim.MouseMove(
                client(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
        }
        pump(30);
        s.sim.MouseUp();
    } else if (verb == "key") {
        static const std::map<std::string, std::pair<int, int>> keys = {
            {"escape", {WXK_ESCAPE, 0}},
            {"delete", {WXK_DELETE, 0}},
            {"back", {WXK_BACK, 0}},
            {"left", {WXK_LEFT, 0}},
            {"right", {WXK_RIGHT, 0}},
            {"up", {WXK_UP, 0}},
            {"down", {WXK_DOWN, 0}},
            {"tab", {WXK_TAB, 0}},
            {"return", {WXK_RETURN, 0}},
            {"home", {WXK_HOME, 0}},
            {"end", {WXK_END, 0}},
            {"a", {'a', 0}},
            {"ctrl-a", {'A', wxMOD_CONTROL}},
            {"shift-tab", {WXK_TAB, wxMOD_SHIFT}}};
        auto k = keys.find(w.size() > 1 ? w[1] : "");
        if (k != keys.end()) {
            focusView();
            s.sim.Char(k->second.first, k->second.second);
        }
    } else if (verb == "undo" || verb == "redo") {
        focusView();
        s.sim.Char(verb == "undo" ? 'Z' : 'Y', wxMOD_CONTROL);
    } else if (verb == "tool") {
        SketchHoldRun(page, [&] { ToolActivate(arg(1)); });
    } else if (verb == "ctx" && view && view->canvas) {
        s.sim.MouseMove(client(arg(1), arg(2)));
        pump(40);
        s.sim.MouseClick(wxMOUSE_BTN_RIGHT);
    } else if (verb == "save") {
        const std::string path = s.scratch + "/sweep-" + std::to_string(++s.saves) + ".dvn";
        if (doc->DoSave(wxString::FromUTF8(path), true)) {
            s.savedPath = path;
            s.savedPages.clear();
            for (SketchRecord* p : pagesOf(doc)) s.savedPages.push_back(pageBytes(p));
            std::error_code ignored;
            s.savedTime = std::filesystem::last_write_time(path, ignored);
        }
    } else if (verb == "close") {
        // Closed as saved: the question it would ask is the save road's, not this check's.
        if (doc->core.kdoc) {
            doc->core.kdoc->modified = 0;
            for (SketchRecord* p : pagesOf(doc)) p->savedMark = p->undoTop;
        }
        app()->DocManager()->CloseDocument(doc);
        page = nullptr;
    } else if (verb == "reopen") {
        if (!s.savedPath.empty()) {
            CDVNAppDoc* opened = app()->OpenDocumentFile(s.savedPath);
            if (!opened) {
                failure = "the saved document does not reopen";
            } else {
                pump(200);
                const std::vector<SketchRecord*> pages = pagesOf(opened);
                if (pages.size() != s.savedPages.size())
                    failure = "the reopened page count differs";
                for (size_t i = 0; failure.empty() && i < pages.size(); ++i) {
                    if (const Bytes reopened = pageBytes(pages[i]); reopened != s.savedPages[i]) {
                        failure = "page " + std::to_string(i) + " reopens with other bytes";
                        describeDifference(s.savedPages[i], reopened);
                    }
                }
            }
        } else if (!doc) {
            app()->DocManager()->CreateDocument(wxString(), wxDOC_NEW);
        }
        page = nullptr;
    }
    // The step's windows are answered; then the program settles, and the commands left queued
    // (a context menu's choice runs after the menu has closed) run, their windows answered too,
    // as they would before the user's next input: no step ends with its command still to come.
    auto settled = [] { return openWindow().empty() && !wxTheApp->HasPendingEvents(); };
    ShellRunUntil(settled, 6000);
    pump(120);
    ShellRunUntil(settled, 6000);
    s.responder.Disarm();
    if (const std::string open = openWindow(); !open.empty() && failure.empty()) {
        failure = open + " was left open";
        // Cancelled, so the next steps find the program free.
        ShellCancelModalAfter(10);
        pump(300);
    }
    // The program's own save (a menu row, a close's question) wrote the saved file again: what a
    // reopen must give back is the pages of the document that wrote it, as they are now; when no
    // open document holds the file any more, nothing is known of it.
    if (!s.savedPath.empty() && verb != "reopen") {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(s.savedPath, error);
        if (!error && written != s.savedTime) {
            CDVNAppDoc* writer = nullptr;
            for (CDVNAppDoc* d : documents())
                if (!writer &&
                    std::filesystem::equivalent(d->GetFilename().utf8_string(), s.savedPath, error))
                    writer = d;
            s.savedPages.clear();
            if (writer) {
                for (SketchRecord* p : pagesOf(writer)) s.savedPages.push_back(pageBytes(p));
                s.savedTime = written;
            } else {
                s.savedPath.clear();
            }
        }
    }
    // Every page of every document is sound.
    for (CDVNAppDoc* d : documents())
        for (SketchRecord* p : pagesOf(d)) {
            std::string bad;
            SketchHoldRun(p, [&] { bad = SketchCheckInvariants(); });
            if (!bad.empty() && failure.empty()) failure = "a page is unsound: " + bad;
        }
    if (SketchHoldDepth() != 0 && failure.empty()) failure = "a sketch hold was left";
    // Undo gives back the page's bytes of before the step, redo those of after it.
    bool stillThere = false;
    for (CDVNAppDoc* d : documents())
        for (SketchRecord* p : pagesOf(d)) stillThere = stillThere || p == page;
    const bool gesture = gestureBefore || (ActivityWord & kActivityToolGesture) != 0;
    if (failure.empty() && stillThere && !gesture && page->undoTop != undoBefore && page->undoTop &&
        !page->redoTop) {
        int made = 0;
        for (const UndoRecord* r = page->undoTop; r && r != undoBefore && made <= 8;
             r = UndoRecordPrevious(r))
            ++made;
        bool reachesBefore = false;
        for (const UndoRecord* r = page->undoTop; r; r = UndoRecordPrevious(r))
            reachesBefore = reachesBefore || UndoRecordPrevious(r) == undoBefore;
        if (made > 0 && made <= 8 && (reachesBefore || !undoBefore)) {
            const Unrecorded unrecordedAfter = Unrecorded::Of(page);
            const Bytes after = pageBytes(page, false);
            SketchHoldRun(page, [&] {
                for (int i = 0; i < made; ++i) UndoStep(1);
                if (const Bytes undone = pageBytesAsAt(page, unrecordedBefore);
                    undone != contentBefore) {
                    failure = "undo does not give back the page";
                    describeDifference(contentBefore, undone);
                }
                for (int i = 0; i < made; ++i) UndoStep(0);
                if (failure.empty() && pageBytesAsAt(page, unrecordedAfter) != after)
                    failure = "redo does not give back the page";
            });
        }
    }
    if (failure.empty() && extraCheck) failure = extraCheck(line);
    return failure;
}

std::string ShellSweep::RunScript(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string failure = Run(lines[i]);
        if (!failure.empty())
            return "step " + std::to_string(i + 1) + " (" + lines[i] + "): " + failure;
    }
    return "";
}

SweepTimeLimit::SweepTimeLimit(size_t steps) {
    TestWatchdog* watchdog = TestWatchdog::Installed();
    if (!watchdog) return;
    previous_ = watchdog->Limit();
    // A step takes well under a second on a loaded machine; twice that, and a minute to start.
    const size_t wanted = 60 + 2 * steps;
    watchdog->SetLimit(int(std::min<size_t>(std::max<size_t>(wanted, size_t(previous_)), 86400)));
}

SweepTimeLimit::~SweepTimeLimit() {
    if (TestWatchdog* watchdog = TestWatchdog::Installed(); watchdog && previous_ > 0)
        watchdog->SetLimit(previous_);
}

std::string SweepFailureKind(const std::string& failure) {
    const size_t at = failure.find("): ");
    return at == std::string::npos ? failure : failure.substr(at + 3);
}

std::string SweepReplayInFreshProcess(const std::vector<std::string>& lines) {
    char scriptPath[] = "/tmp/dv-sweep-script-XXXXXX";
    const int fd = mkstemp(scriptPath);
    if (fd < 0) return "no script file";
    {
        std::ofstream out(scriptPath);
        for (const std::string& l : lines) out << l << "\n";
    }
    close(fd);
    char outputPath[] = "/tmp/dv-sweep-output-XXXXXX";
    const int outFd = mkstemp(outputPath);
    // A runtime folder of its own: the replay is a first copy of the program, not one that hands
    // its work to this process (which waits for it and answers nothing).
    char runtimePath[] = "/tmp/dv-sweep-runtime-XXXXXX";
    const bool ownRuntime = mkdtemp(runtimePath) != nullptr;
    const pid_t child = fork();
    if (child == 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
        setenv("DV_SWEEP_SCRIPT", scriptPath, 1);
        if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtimePath, 1);
        const char* argv[] = {"/proc/self/exe",
                              "--gtest_filter=ShellSweepUi.ReplaysAScriptFromAFile", nullptr};
        execv("/proc/self/exe", const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    if (child > 0) {
        const SweepTimeLimit limit(lines.size());
        waitpid(child, &status, 0);
    }
    close(outFd);
    std::ifstream in(outputPath);
    std::string kind, text;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("SWEEP-FAILURE: ", 0) == 0) kind = SweepFailureKind(l.substr(15));
        if (kind.empty() && l.rfind("SUMMARY: AddressSanitizer: ", 0) == 0) kind = l;
        if (kind.empty() && l.rfind("SUMMARY: UndefinedBehaviorSanitizer: ", 0) == 0) kind = l;
    }
    std::remove(scriptPath);
    std::remove(outputPath);
    if (ownRuntime) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimePath, ignored);
    }
    if (kind.empty() && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        kind = "the replay died (status " + std::to_string(status) + ")";
    return kind;
}

std::vector<std::string> SweepShrink(const std::vector<std::string>& lines,
                                     const std::string& kind) {
    std::vector<std::string> best = lines;
    // Chunks from half the script down to single lines; a chunk whose removal keeps the failure
    // goes, and the same chunk size is tried again from there.
    for (size_t chunk = std::max<size_t>(1, best.size() / 2); chunk >= 1;) {
        bool removed = false;
        for (size_t start = 0; start < best.size();) {
            std::vector<std::string> trial(best.begin(), best.begin() + long(start));
            trial.insert(trial.end(), best.begin() + long(std::min(best.size(), start + chunk)),
                         best.end());
            if (!trial.empty() && SweepReplayInFreshProcess(trial) == kind) {
                best = std::move(trial);
                removed = true;
            } else {
                start += chunk;
            }
        }
        if (chunk == 1 && !removed) break;
        if (!removed) chunk /= 2;
    }
    return best;
}
