// The real application object in the test process; see shell_fixture.h.
#include "tests/support/shell_fixture.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/idle.h"
#include "app/keyroute.h"
#include "app/shellapp.h"
#include "app/splashwnd.h"
#include "draw/viewpaint.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/engine.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "text/label.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

// Memory the toolkit's libraries keep until the process ends (type registries, caches, fonts):
// the only leaks the window suites forgive.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker compares each pattern with the function, source file and module names in a
    // block's allocation stack, so one frame in a listed library is enough to forgive the block.
    return "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libcairo.so\n"
           "leak:libwx_gtk3u_core-3.2.so\n"
           "leak:libwx_baseu-3.2.so\n"
           "leak:libatk-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfreetype.so\n"
           "leak:libgdk_pixbuf-2.0.so\n";
}

namespace {

// argvStore holds pointers into the strings of argStore. Both have static storage because the
// toolkit keeps the argument pointers while the application lives.
std::vector<std::string> argStore;
std::vector<char*> argvStore;
// Set once ShellQuit has run OnExit, so that TearDown does not quit a second time after a test
// that ended the application itself.
bool exited = false;

// ADD_FAILURE is not fatal: the test is marked failed and carries on after the assert.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "toolkit assert at " << file.utf8_str() << ":" << line << " in "
                  << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

// Cancels the first modal dialog it finds, retrying every period until one is open.
class ModalCanceller : public wxTimer {
  public:
    void Notify() override {
        if (cancelOne()) {
            Stop();
            CallAfterDelete();
        }
    }

  private:
    // Looks first for a modal wxDialog in the toolkit's own window list, then for visible modal
    // GTK dialogs, which covers native ones. At most one dialog is answered per call.
    static bool cancelOne() {
        for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
             node = node->GetNext()) {
            auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
            if (dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
                return true;
            }
        }
        bool done = false;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !done; w = w->next) {
            GtkWidget* widget = GTK_WIDGET(w->data);
            if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) &&
                gtk_window_get_modal(GTK_WINDOW(widget))) {
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
                done = true;
            }
        }
        // Only the list's cells are freed; the windows in it still belong to GTK.
        g_list_free(windows);
        return done;
    }
    // The deletion is posted to the loop because Notify is still running on this timer.
    void CallAfterDelete() {
        wxTheApp->CallAfter([this] { delete this; });
    }
};

}  // namespace

void ShellFixture::SetUp() {
    wxSetAssertHandler(failOnAssert);
    argStore = {"dorvane"};
    for (const std::string& a : restarting_ ? restartArguments_ : Arguments())
        argStore.push_back(a);
    argvStore.clear();
    // Pointers are taken only once argStore is complete, since a later push_back could move the
    // strings. The closing null is not counted: one argument gives argc 2 and three slots.
    for (std::string& a : argStore) argvStore.push_back(a.data());
    argvStore.push_back(nullptr);
    int argc = int(argStore.size());
    SplashSetStartFlag(StartsWithSplash() ? 1 : 0);
    wxApp::SetInstance(new CDVNApp);
    ASSERT_TRUE(wxEntryStart(argc, AppPrepareArgs(argc, argvStore.data())));  // as main does
    app_ = static_cast<CDVNApp*>(wxTheApp);
    exited = false;
    // wxEntryStart only sets up the toolkit and the application object; OnInit is run by this
    // separate call.
    ASSERT_TRUE(app_->CallOnInit());
    // Reached only when initialisation succeeded. After a failed start TearDown skips the quit
    // road but still cleans up the toolkit.
    started_ = true;
    AppKernelReady = 1;
    Started();
    CDVNApp* app = app_;
    ASSERT_TRUE(ShellRunUntil([app] { return app->StartDocumentsOpened(); }, 10000));
}

void ShellFixture::Restart(const std::vector<std::string>& arguments) {
    // TearDown and SetUp are virtual, so in a ShellSketchFixture a restart also marks the document
    // saved and focuses the new view. restarting_ stays set, which lets an empty list mean no
    // arguments instead of falling back to Arguments().
    TearDown();
    started_ = false;
    restartArguments_ = arguments;
    restarting_ = true;
    SetUp();
}

std::vector<ShellArmedStep*>& ShellArmedSteps() {
    // A function-local static is built on first use, so the list exists whichever source file asks
    // for it first.
    static std::vector<ShellArmedStep*> steps;
    return steps;
}

void ShellFixture::TearDown() {
    // The list is copied and emptied before the steps delete themselves, so the loop does not
    // depend on what they do to it. This comes before ShellQuit, whose loop run could otherwise
    // still fire them.
    const std::vector<ShellArmedStep*> unrun = ShellArmedSteps();
    ShellArmedSteps().clear();
    for (ShellArmedStep* step : unrun) step->DropUnrun();
    if (started_ && !exited) ShellQuit();
    AppKernelReady = 0;
    if (wxTheApp) wxEntryCleanup();
    app_ = nullptr;
}

namespace {
int runUntilStops = 0;  // ShellRunUntilStop calls so far
}  // namespace

void ShellRunUntilStop() {
    ++runUntilStops;
}

// Polls done() from a 5 ms timer while the main loop runs. done() is called many times, and once
// more for the result, so it must bear repetition; a condition that comes true just at the limit
// still counts as success.
bool ShellRunUntil(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    const auto start = std::chrono::steady_clock::now();
    // A counter serves nested waits where a flag would need resetting. Two waits begun at 0 both
    // end when one stop makes it 1, while a wait begun afterwards remembers 1 and runs normally.
    const int stops = runUntilStops;
    wxTimer checker;
    checker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (done() || elapsed > std::chrono::milliseconds(limitMs) || runUntilStops != stops)
            wxTheApp->ExitMainLoop();
    });
    checker.Start(5);
    wxTheApp->MainLoop();
    checker.Stop();
    return done();
}

KernelTicker::KernelTicker() {
    IdleTaskInstallTimed(
        &task_.task,
        [](IdleTask* task, int) {
            ++reinterpret_cast<Task*>(task)->ticks;
            return 1;
        },
        33, 33);
    if (auto* app = static_cast<CDVNApp*>(wxTheApp)) app->KickIdle();
}

// The installed task record lives inside this object, so it has to be removed before that memory
// goes.
KernelTicker::~KernelTicker() {
    IdleTaskRemove(&task_.task);
}

LoopSteps::LoopSteps(int periodMs, std::function<bool()> step) : step_(std::move(step)) {
    source_ = g_timeout_add(
        guint(periodMs),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LoopSteps*>(data);
            if (self->step_()) return TRUE;
            // Returning FALSE makes GLib drop the source, so the id is cleared first and the
            // destructor does not remove a source that is gone. Since self is used after the step,
            // a step must not destroy its own LoopSteps.
            self->source_ = 0;
            return FALSE;
        },
        this);
}

LoopSteps::~LoopSteps() {
    if (source_) g_source_remove(source_);
}

// The canceller owns itself and is deleted after its first success. The delay is also the retry
// period: with 200 it looks at 200 ms, 400 ms and so on until a modal dialog is open.
void ShellCancelModalAfter(int delayMs) {
    (new ModalCanceller)->Start(delayMs);
}

void ShellQuit() {
    auto* app = static_cast<CDVNApp*>(wxTheApp);
    if (!app || exited) return;
    EngineSetPending(1, 1);
    app->KickIdle();
    ShellRunUntil([app] { return !app->MainFrame() || wxTopLevelWindows.IsEmpty(); }, 5000);
    // The tests drive the loop themselves instead of going through wxEntry, so OnExit has to be
    // called by hand.
    app->OnExit();
    exited = true;
}

// Null before the application starts, after TearDown, with no document open, or when the first
// document is of another class.
CDVNAppDoc* ShellFixture::Doc() const {
    wxDocManager* m = app_ ? app_->DocManager() : nullptr;
    if (!m || m->GetDocuments().IsEmpty()) return nullptr;
    return dynamic_cast<CDVNAppDoc*>(
        static_cast<wxDocument*>(m->GetDocuments().GetFirst()->GetData()));
}

std::vector<CDVNAppDoc*> ShellFixture::OpenDocuments() const {
    std::vector<CDVNAppDoc*> out;
    wxDocManager* m = app_ ? app_->DocManager() : nullptr;
    if (!m) return out;
    for (wxList::compatibility_iterator n = m->GetDocuments().GetFirst(); n; n = n->GetNext())
        if (auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(n->GetData())))
            out.push_back(d);
    return out;
}

CDVNView* ShellFixture::View() const {
    CDVNAppDoc* doc = Doc();
    return doc && !doc->Views().empty() ? doc->Views().front() : nullptr;
}

bool ShellFixture::WaitForView() const {
    return ShellRunUntil(
        [this] {
            // The view is looked up afresh on each poll, because the document or its view may not
            // exist yet when the wait begins.
            CDVNView* v = View();
            return v && v->core.initialised && v->canvas && v->canvas->IsShownOnScreen() &&
                   v->canvas->GetClientSize().x > 300;
        },
        5000);
}

bool ShellFixture::FocusFirstView() const {
    if (!WaitForView()) return false;
    app_->MainFrame()->Raise();
    View()->canvas->SetFocus();
    Settle();
    return true;
}

void ShellFixture::Settle(int ms) const {
    // The condition never holds, so the loop runs for the full time unless ShellRunUntilStop ends
    // it.
    ShellRunUntil([] { return false; }, ms);
}

void ShellFixture::MarkDocumentSaved() const {
    MarkDocumentSaved(Doc());
}

int ShellFixture::MenuBarItemWithText(const char* text) const {
    wxMenuBar* bar = app_->MainFrame()->GetMenuBar();
    for (size_t i = 0; bar && i < bar->GetMenuCount(); ++i) {
        // FindItem also searches submenus. It reports a miss as wxNOT_FOUND, which is -1, while
        // this method promises 0.
        const int id = bar->GetMenu(i)->FindItem(wxString::FromUTF8(text));
        if (id != wxNOT_FOUND) return id;
    }
    return 0;
}

void ShellFixture::MarkDocumentSaved(CDVNAppDoc* doc) const {
    if (!doc || !doc->core.kdoc) return;
    doc->core.kdoc->modified = 0;
    for (int i = 0; i < doc->core.kdoc->lists[kDocPages].count; ++i) {
        SketchRecord* page = DocSketchAt(doc->core.kdoc, i);
        // Clearing the document's flag is not enough: each page has its own mark, which is brought
        // level with the top of its undo stack.
        page->savedMark = page->undoTop;
    }
}

namespace {

// The widgets are borrowed from GTK, so the pointers are good only while the boxes stay open.
std::vector<GtkWidget*> shownMessageBoxes() {
    std::vector<GtkWidget*> out;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) out.push_back(widget);
    }
    g_list_free(windows);
    return out;
}

// The text a widget shows: its first label's (a stock button's label property names the stock
// item, not what is shown).
std::string shownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_label(GTK_LABEL(widget));
    if (!GTK_IS_CONTAINER(widget)) return {};
    std::string text;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    // Searches depth first and stops at the first non-empty text, so a button made of an image and
    // a label yields the label.
    for (GList* c = children; c && text.empty(); c = c->next) text = shownText(GTK_WIDGET(c->data));
    g_list_free(children);
    return text;
}

}  // namespace

int ShellMessageBoxCount() {
    return int(shownMessageBoxes().size());
}

std::vector<std::string> ShellMessageBoxButtons() {
    std::vector<std::string> out;
    const std::vector<GtkWidget*> boxes = shownMessageBoxes();
    if (boxes.empty()) return out;
    for (int response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(boxes.front()), response);
        if (button && gtk_widget_get_visible(button)) out.push_back(shownText(button));
    }
    return out;
}

void ShellSketchFixture::SetUp() {
    ShellFixture::SetUp();
    ASSERT_TRUE(FocusFirstView());
}

void ShellSketchFixture::TearDown() {
    // Must come before the base TearDown, whose quit would otherwise meet the save question with
    // nobody to answer it.
    MarkDocumentSaved();
    ShellFixture::TearDown();
}

SketchRecord* ShellSketchFixture::Front() const {
    return Doc()->Front();
}

void ShellSketchFixture::InFront(const std::function<void()>& f) const {
    InPage(Front(), f);
}

// The previous page is kept per call, so nested calls unwind correctly. A fatal assertion inside f
// returns only from f, and the page is still restored.
void ShellSketchFixture::InPage(SketchRecord* page, const std::function<void()>& f) const {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    f();
    SketchSetCurrent(previous, nullptr);
}

int ShellSketchFixture::KernelItemOfExecute(int execute) const {
    // Pending menu updates are applied first, so the search does not see outdated items.
    MenuFlushUpdates();
    for (int i = 0; i < kMenuItemCap; ++i) {
        const MenuItem* it = MenuItemAt(i);
        if (it && it->execute == execute) return i;
    }
    return -1;
}

// The item must be a real index: the -1 of KernelItemOfExecute would form an id just below the
// kernel range. ProcessEvent runs the handler before returning, so an answer to a modal dialog has
// to be armed beforehand.
void ShellSketchFixture::RunKernelItem(int item, int ms) const {
    wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
    event.SetEventObject(app_->MainFrame());
    app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    Settle(ms);
}

wxImage ShellScreenCapture(const wxRect& r) {
    // At least one pixel each way keeps the image valid for an empty rectangle. If the screen
    // cannot be read, this blank image is the result.
    wxImage image(std::max(r.width, 1), std::max(r.height, 1));
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height);
    if (!pixbuf) return image;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            // Rows may be padded, so the stride is used rather than width times channels. With 5
            // pixels of 3 channels and a stride of 16, pixel (2, 1) starts at byte 16 + 6 = 22. A
            // fourth channel is ignored.
            const guchar* p = pixels + y * stride + x * channels;
            image.SetRGB(x, y, p[0], p[1], p[2]);
        }
    }
    g_object_unref(pixbuf);
    return image;
}

wxImage ShellWindowCapture(wxWindow* window, wxPoint origin, wxSize size) {
    if (size == wxDefaultSize) size = window->GetClientSize();
    // The capture reads the root window, so the client origin is converted to screen coordinates,
    // and whatever covers the window is captured too.
    return ShellScreenCapture(wxRect(window->ClientToScreen(origin), size));
}

int ViewInked(CDVNView* view, wxPoint client, int radius) {
    // Reads the view's back buffer, so windows lying over the view do not matter. In an 800 by 600
    // buffer the background is taken at (795, 595), which must be free of drawing for the count to
    // mean anything.
    const plat::PixelView v = plattest::ViewOf(view->core.port.backDC);
    return plattest::InkedAround(v, client.x, client.y, radius,
                                 plattest::RgbAt(v, v.width - 5, v.height - 5));
}

int ShellFixture::Inked(wxPoint client, int radius) const {
    return ViewInked(View(), client, radius);
}

void ShellSketchFixture::UsePixelsAndDegrees() const {
    // The settings are those of the current sketch, so the front page has to be current while they
    // are written.
    InFront([] {
        SketchCurrentSettings()->distanceUnit = 0;
        SketchCurrentSettings()->angleUnit = 1;
    });
}

GObj* ShellSketchFixture::LabelledPoint(wxPoint client, const char16_t* name) const {
    GObj* p = nullptr;
    InFront([&] {
        const Rect16 w = Front()->window;
        // Sketch coordinates are client coordinates plus the page window's corner: client x 100
        // with left 40 gives 140. ClientOf goes the other way.
        p = ScenePoint(client.x + w.left, client.y + w.top);
        if (p) LabelSetTextUser(p, name, 0);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    Settle(150);
    return p;
}

wxPoint ShellSketchFixture::ClientOf(GObj* point) const {
    const Rect16 w = Front()->window;
    const GeomPoint g = PointObjPosition(point);
    // Rounds to the nearest pixel instead of truncating: a sketch x of 139.6 with left 40 gives
    // 100, not 99.
    return wxPoint(int(std::lround(g.x - w.left)), int(std::lround(g.y - w.top)));
}
