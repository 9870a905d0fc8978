// Modal windows and floating windows in the real window with no window manager: each kind of
// modal window opened by its real command over an animated point holds the kernel's motions as
// the program's table says; the script window and the motion bar's frame stay below the modal
// windows and come back above the main window when they end, the keyboard left in the sketch.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/appcmd.h"
#include "app/bars.h"
#include "app/docoptdlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/filedlg.h"
#include "app/idle.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/palettebar.h"
#include "app/previewwin.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxmenus.h"
#include "dialogs/docoptions.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/chooser_steps.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

// The X headers last: their macros (None, Bool) would break the headers above.
#include "tests/app/x_stack.h"

namespace {

constexpr int kRowAnimate = 27;  // "Animirajte"

// The screen's pixel at a point, read from the display.
uint32_t screenPixel(wxPoint at) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, 1, 1);
    if (!pixbuf) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

// A window's own pixel at a screen point, read from the window itself.
uint32_t windowPixel(wxWindow* w, wxPoint screen) {
    GdkWindow* gdk = w && w->GetHandle() ? gtk_widget_get_window(w->GetHandle()) : nullptr;
    if (!gdk) return 0xFFFFFFFF;
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, screen.x - ox, screen.y - oy, 1, 1);
    if (!pixbuf) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
    const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

// The screen point at the middle of a toolkit widget.
wxPoint widgetCentre(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

void clickAt(wxPoint screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    DialogPump(100);
    sim.MouseClick();
}

// The shell's kernel menu item whose text starts with text, brought up to date; -1 none.
int itemStartingWith(const std::u16string& text) {
    MenuFlushUpdates();
    for (int i = 0; i < kMenuItemCap; ++i) {
        char16_t t[256] = {};
        if (MenuItemAt(i) && MenuItemText(i, t, 256) > 0 && std::u16string(t).rfind(text, 0) == 0)
            return i;
    }
    return -1;
}

// A visible toolkit dialog of the type's name (GtkMessageDialog, GtkPrintUnixDialog ...).
GtkWidget* shownToolkitDialog(const char* typeName) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (gtk_widget_get_visible(widget) &&
            g_type_name(G_OBJECT_TYPE(widget)) == std::string(typeName))
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// Whether a toolkit dialog shows and is ready for input.
bool toolkitDialogReady(GtkWidget* dialog) {
    return dialog && ModalWindowReady(GTK_WINDOW(dialog));
}

// A click on a toolkit dialog's button of that response.
bool clickResponse(GtkWidget* dialog, int response) {
    GtkWidget* button =
        dialog ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response) : nullptr;
    if (!button || !gtk_widget_get_mapped(button)) return false;
    clickAt(widgetCentre(button));
    return true;
}

// What the point did while looked at: it moved, and the view shows it where the model has it.
struct Look {
    bool moved;
    bool drawn;
};

// A point running on a circle, put in motion through the menu bar's Animate.
class ModalMotionUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        if (HasFatalFailure()) return;
        InFront([&] {
            GObj* circle = SceneMake(kRowCircle, {ScenePoint(250, 200), ScenePoint(340, 200)});
            point_ = SceneMake(kRowPointOnPath, {circle});
            PointObjSetValue(point_, 250, 110, 1, nullptr, 1);
            SelClearSelection();
            SelAddObject(point_);
            MenuMarkGroupDirty(kMenuGroupSelection);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        Settle(200);
    }
    void TearDown() override {
        KeyTyping::Up(KeyTyping::kShift);
        CloseShownMenus();
        ShellSketchFixture::TearDown();
    }
    void Animate() {
        InFront([&] {
            SelClearSelection();
            SelAddObject(point_);
            MenuMarkGroupDirty(kMenuGroupSelection);
        });
        ASSERT_TRUE(ChooseMenuRow(kRowAnimate));
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->motions != nullptr; }, 2000));
    }
    GeomPoint At() const { return PointObjPosition(point_); }
    // Whether the point moves over the next 400 ms (the loop running meanwhile), and whether the
    // view shows it where the model has it then.
    Look Watch() {
        // It moves within 1.5 s when it moves at all (a loaded machine steps late); standing
        // still is seen over 400 ms.
        const GeomPoint before = At();
        const auto moved = [&] {
            const GeomPoint now = At();
            return std::hypot(now.x - before.x, now.y - before.y) > 0.5;
        };
        DialogPump(400);
        Look look{moved() || ShellRunUntil(moved, 1100), false};
        // The view's back buffer shows the point at its position once a paint caught up.
        ShellRunUntil(
            [&] {
                const Rect16 w = Front()->window;
                const GeomPoint now = At();
                look.drawn = Inked(wxPoint(int(std::lround(now.x)) - w.left,
                                           int(std::lround(now.y)) - w.top),
                                   2) > 0;
                return look.drawn;
            },
            500);
        return look;
    }
    GObj* point_ = nullptr;
};

// What one row's window showed: the motion during and after.
struct RowSeen {
    bool opened = false;
    Look during{false, false};
    Look after{false, false};
};

}  // namespace

TEST_F(ModalMotionUi, EachModalWindowHoldsTheMotionAsItsRowSays) {
    // The windows of each row, each opened by its real command and closed by its real Cancel or
    // Escape; `during` runs inside the window's loop once it shows.
    struct Opener {
        ModalKind kind;
        const char* what;
        std::function<void(std::function<void()> during)> run;
        bool printsPages = false;  // the window prints the sketch's pages (the preview does)
    };
    const std::vector<Opener> openers = {
        {ModalKind::KernelMessage, "the Label command's reset question",
         [this](std::function<void()> during) {
             InFront([] { SelClearSelection(); });
             WhileReady([] { return toolkitDialogReady(shownToolkitDialog("GtkMessageDialog")); },
                        [during] {
                            during();
                            clickResponse(shownToolkitDialog("GtkMessageDialog"), GTK_RESPONSE_NO);
                        });
             const int item = itemStartingWith(u"Označite");
             ASSERT_GE(item, 0);
             UiRunKernelCommand(item);
         }},
        {ModalKind::ProgramDialog, "the preferences sheet",
         [this](std::function<void()> during) {
             WhileReady(
                 [] { return DialogReady(OpenFrameworkDialog()); },
                 [during] {
                     during();
                     clickAt(widgetCentre(DlgControl(OpenFrameworkDialog(), 2)->GetHandle()));
                 });
             wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(kCmdPreferences));
             command.SetEventObject(app_->MainFrame());
             app_->MainFrame()->GetEventHandler()->ProcessEvent(command);
         }},
        {ModalKind::Menu, "a menu of the bar",
         [this](std::function<void()> during) {
             GtkWidget* bar = app_->MainFrame()->GetMenuBar()->m_widget;
             GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
             const wxPoint title = items ? widgetCentre(GTK_WIDGET(items->data)) : wxPoint();
             g_list_free(items);
             clickAt(title);
             ASSERT_TRUE(ShellRunUntil([] { return FrameMenuOpen(); }, 3000));
             during();
             KeyTyping::Press(KeyTyping::kEscape);
             ShellRunUntil([] { return !FrameMenuOpen(); }, 3000);
         }},
        {ModalKind::Chooser, "the file open chooser",
         [this](std::function<void()> during) {
             WhileReady([] { return toolkitDialogReady(openFileChooser()); },
                        [during] {
                            during();
                            clickResponse(openFileChooser(), GTK_RESPONSE_CANCEL);
                        });
             wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(kShellCmdFileOpen));
             command.SetEventObject(app_->MainFrame());
             app_->MainFrame()->GetEventHandler()->ProcessEvent(command);
         }},
        {ModalKind::Chooser, "the folder picker of the custom tools' button",
         [this](std::function<void()> during) {
             WhileReady([] { return toolkitDialogReady(openFileChooser()); },
                        [during] {
                            during();
                            clickResponse(openFileChooser(), GTK_RESPONSE_CANCEL);
                        });
             // The button held until its pop-up shows; then Up to its last item, "Odaberite
             // mapu Alata…", and Enter.
             DVNToolBar* bar = dynamic_cast<CMainFrame*>(app_->MainFrame())->Palette();
             int custom = -1;
             for (size_t i = 0; i < bar->Buttons().size() && custom < 0; ++i)
                 if (bar->Buttons()[i].tool == kToolCustomButton) custom = int(i);
             ASSERT_GE(custom, 0);
             const wxRect r = bar->ButtonRect(custom);
             wxUIActionSimulator sim;
             sim.MouseMove(bar->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2)));
             Settle(150);
             bool chosen = false;
             wxTimer choose;
             choose.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                 if (!DocMenuPopupShown()) return;
                 choose.Stop();
                 wxUIActionSimulator keys;
                 keys.MouseUp();
                 wxMilliSleep(100);
                 keys.Char(WXK_UP);
                 wxMilliSleep(150);
                 keys.Char(WXK_RETURN);
                 chosen = true;
             });
             choose.Start(100);
             sim.MouseDown();
             EXPECT_TRUE(ShellRunUntil(
                 [&] { return chosen && !DocMenuPopupShown() && !openFileChooser(); }, 10000));
             choose.Stop();
         }},
        {ModalKind::Print, "the print dialog",
         [this](std::function<void()> during) {
             WhileReady([] { return toolkitDialogReady(ShownPrintDialog()); },
                        [during] {
                            during();
                            clickResponse(ShownPrintDialog(), GTK_RESPONSE_CANCEL);
                        });
             wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(kCommandPrint));
             command.SetEventObject(app_->MainFrame());
             app_->MainFrame()->GetEventHandler()->ProcessEvent(command);
         }},
        {ModalKind::Print, "the print preview",
         [this](std::function<void()> during) {
             wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(kCommandPrintPreview));
             command.SetEventObject(app_->MainFrame());
             app_->MainFrame()->GetEventHandler()->ProcessEvent(command);
             ASSERT_TRUE(ShellRunUntil([] { return PreviewWindow() != nullptr; }, 3000));
             Settle(200);
             during();
             KeyTyping::Press(KeyTyping::kEscape);
             ASSERT_TRUE(ShellRunUntil([] { return PreviewWindow() == nullptr; }, 3000));
         },
         true},
    };
    // Every row of the table has a window here.
    for (const ModalRow& row : kModalRows) {
        const bool covered = std::any_of(openers.begin(), openers.end(),
                                         [&](const Opener& o) { return o.kind == row.kind; });
        EXPECT_TRUE(covered) << row.windows;
    }
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.what);
        const ModalRow& row = AppModalRow(o.kind);
        Animate();
        if (HasFatalFailure()) return;
        RowSeen seen;
        o.run([&] {
            seen.opened = true;
            seen.during = Watch();
        });
        ShellRunUntil([] { return !OpenFrameworkDialog() && !FrameMenuOpen(); }, 3000);
        seen.after = Watch();
        ASSERT_TRUE(seen.opened);
        EXPECT_TRUE(seen.during.drawn) << "the view shows the point where the model has it";
        EXPECT_TRUE(seen.after.drawn);
        switch (row.idle) {
            case ModalIdle::Waits:
                EXPECT_FALSE(seen.during.moved) << "the motion waits under the window";
                EXPECT_TRUE(seen.after.moved) << "and goes on after it";
                break;
            case ModalIdle::GoesOn:
                EXPECT_TRUE(seen.during.moved) << "the motion goes on under the window";
                EXPECT_TRUE(seen.after.moved);
                break;
            case ModalIdle::MotionsEnd:
                EXPECT_FALSE(seen.during.moved) << "the motion stands still under the window";
                EXPECT_NE(seen.after.moved, o.printsPages) << "a printed page ends it";
                EXPECT_EQ(Front()->motions == nullptr, o.printsPages);
                break;
        }
        // Stopped for the next row.
        InFront([] { MotionStopAll(0); });
        Settle(100);
    }
}

// ---- the floating windows' stacking

namespace {

class FloatingWindowsUi : public ShellSketchFixture {
  protected:
    void TearDown() override {
        if (CScriptView* bar = Frame()->ScriptBar()) bar->ShowBar(false);
        if (Script()) Script()->ShowFrame(false);
        if (Frame()->MotionFrame()) Frame()->MotionFrame()->ShowBar(false);
        CloseShownMenus();
        ShellSketchFixture::TearDown();
    }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    CScriptFrame* Script() const {
        return Frame()->ScriptBar() ? dynamic_cast<CScriptFrame*>(Frame()->ScriptBar()->GetParent())
                                    : nullptr;
    }
    wxTopLevelWindow* Motion() const { return Frame()->MotionFrame(); }
    int Index(wxWindow* w) const { return w ? stackIndex(xidOf(w->GetHandle())) : -1; }
    // The floating windows shown now.
    std::vector<wxTopLevelWindow*> Shown() const {
        std::vector<wxTopLevelWindow*> out;
        for (wxTopLevelWindow* w : Frame()->FloatingWindows())
            if (w && w->IsShown()) out.push_back(w);
        return out;
    }
    // Each shown floating window is below the window on top (its X window given); whether they
    // all are.
    bool ExpectBelow(Window top, const char* what) {
        const int topIndex = stackIndex(top);
        EXPECT_GE(topIndex, 0) << what;
        bool below = topIndex >= 0;
        for (wxTopLevelWindow* w : Shown()) {
            EXPECT_LT(Index(w), topIndex) << what << " covered by " << w->GetTitle().utf8_string();
            below = below && Index(w) < topIndex;
        }
        return below;
    }
    // Each shown floating window is above the main window, and the screen shows it: a point of
    // its caption reads as the window's own pixel. The keyboard is in the sketch.
    void ExpectAboveTheMainWindow(const char* after) {
        Settle(300);
        const int main = Index(Frame());
        ASSERT_FALSE(Shown().empty()) << after;
        for (wxTopLevelWindow* w : Shown()) {
            EXPECT_GT(Index(w), main) << after << ": " << w->GetTitle().utf8_string();
            const wxRect r = w->GetScreenRect();
            const wxPoint caption(r.x + r.width / 2, r.y + 4);
            EXPECT_EQ(screenPixel(caption), windowPixel(w, caption))
                << after << ": the screen shows " << w->GetTitle().utf8_string();
        }
        wxWindow* focus = wxWindow::FindFocus();
        EXPECT_NE(dynamic_cast<DvnCanvas*>(focus), nullptr)
            << after << ": the keyboard is in the sketch, not in "
            << (focus ? wxString(focus->GetClassInfo()->GetClassName()).utf8_string() + " of " +
                            wxGetTopLevelParent(focus)->GetLabel().utf8_string()
                      : std::string("no window"));
    }
    void ShowMotionBar() {
        UiShowMotionBar(1);
        ASSERT_TRUE(ShellRunUntil([&] { return Motion()->IsShown(); }, 2000));
    }
    void ShowBoth() {
        ShowMotionBar();
        Frame()->ScriptBar()->ShowBar(true);
        Script()->ShowFrame(true);
        Settle(200);
        ASSERT_EQ(Shown().size(), 2u);
    }
    // Runs trigger, then answers every message box that shows with the key, each once it is ready
    // for input and after its stacking is looked at: the floating windows below it. The number of
    // boxes answered.
    int AnswerBoxes(const std::function<void()>& trigger, uint32_t key, const char* what) {
        int answered = 0;
        GtkWidget* last = nullptr;
        LoopSteps answering(50, [&] {
            GtkWidget* box = ShownMessageBox();
            if (box && box != last && ModalWindowReady(GTK_WINDOW(box))) {
                last = box;
                ++answered;
                ExpectBelow(xidOf(box), what);
                KeyTyping::Press(key);
            }
            return true;
        });
        trigger();
        EXPECT_TRUE(ShellRunUntil([&] { return answered > 0; }, 5000)) << what << " showed";
        // A second box, if one follows, is answered too.
        Settle(400);
        EXPECT_TRUE(ShellRunUntil([&] { return !ShownMessageBox(); }, 5000)) << what << " ended";
        return answered;
    }
};

}  // namespace

TEST_F(FloatingWindowsUi, TheNameDialogsScriptBoxShowsTheScriptBelowTheDialog) {
    ShowMotionBar();
    for (int button : {2, 1}) {
        SCOPED_TRACE(button == 1 ? "OK" : "Cancel");
        bool uncovered = false, ended = false;
        WhileReady([] { return DialogReady(OpenFrameworkDialog()); },
                   [&, button] {
                       CDVNDialog* d = OpenFrameworkDialog();
                       ASSERT_NE(d, nullptr);
                       auto* box = dynamic_cast<wxCheckBox*>(DlgControl(d, 1362));
                       ASSERT_NE(box, nullptr);
                       // The box shows the script window when it is hidden.
                       if (!Script()->IsShown()) {
                           clickAt(box->ClientToScreen(
                               wxPoint(box->GetSize().x / 2, box->GetSize().y / 2)));
                           ASSERT_TRUE(ShellRunUntil([&] { return Script()->IsShown(); }, 2000));
                           DialogPump(200);
                       }
                       uncovered = ExpectBelow(xidOf(d->GetHandle()), "the name dialog");
                       // A click on the button lands on it: the dialog ends.
                       wxWindow* b = DlgControl(d, button);
                       clickAt(b->ClientToScreen(wxPoint(b->GetSize().x / 2, b->GetSize().y / 2)));
                       ended = true;
                   });
        char16_t name[256] = u"T1";
        UiAskName(name, 256);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(uncovered);
        EXPECT_EQ(OpenFrameworkDialog(), nullptr) << "the click reached the button";
        ExpectAboveTheMainWindow(button == 1 ? "after OK" : "after Cancel");
    }
}

TEST_F(FloatingWindowsUi, TheDocumentOptionsScriptBoxAndTheFolderPickerStayAbove) {
    // A document with tools: "Pokažite skriptu" of its tools page shows the script window.
    wxDocManager* manager = app_->DocManager();
    auto* sample = dynamic_cast<CDVNAppDoc*>(
        manager->CreateDocument(wxString::FromUTF8(DV_SAMPLE_TOOLS_PATH), wxDOC_SILENT));
    ASSERT_NE(sample, nullptr);
    ASSERT_TRUE(ShellRunUntil([&] { return FrontDoc == sample->core.kdoc; }, 3000));
    Settle(300);
    // The keyboard in its sketch, as a click there leaves it.
    ASSERT_FALSE(sample->Views().empty());
    sample->Views().front()->canvas->SetFocus();
    Settle(100);
    ShowMotionBar();
    bool ended = false;
    WhileReady([] { return DialogReady(dynamic_cast<CDocOptions*>(OpenFrameworkDialog())); },
               [&] {
                   auto* d = dynamic_cast<CDocOptions*>(OpenFrameworkDialog());
                   ASSERT_NE(d, nullptr);
                   wxUIActionSimulator sim;
                   DialogClick(sim, DlgControl(d, kDocOptTools));
                   const wxRect row = d->List()->GetItemRect(0);
                   clickAt(d->List()->ClientToScreen(row.GetPosition() + wxPoint(8, 4)));
                   DialogPump(200);
                   DialogClick(sim, DlgControl(d, kDocOptCheck));
                   ASSERT_TRUE(ShellRunUntil([&] { return Script()->IsShown(); }, 2000));
                   DialogPump(200);
                   ExpectBelow(xidOf(d->GetHandle()), "the document options");
                   wxWindow* cancel = DlgControl(d, 2);
                   clickAt(cancel->ClientToScreen(
                       wxPoint(cancel->GetSize().x / 2, cancel->GetSize().y / 2)));
                   ended = true;
               });
    const int item = itemStartingWith(u"Opcije datoteke");
    ASSERT_GE(item, 0);
    RunKernelItem(item, 400);
    EXPECT_TRUE(ended);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr) << "the click reached Poništite";
    MarkDocumentSaved(sample);
    ASSERT_TRUE(Script()->IsShown());
    ExpectAboveTheMainWindow("after the document options");

    // The folder picker opens above both and its Cancel takes the click.
    bool pickerUncovered = false, pickerCancelled = false;
    WhileReady([] { return toolkitDialogReady(openFileChooser()); },
               [&] {
                   GtkWidget* picker = openFileChooser();
                   DialogPump(200);
                   pickerUncovered = ExpectBelow(xidOf(picker), "the folder picker");
                   pickerCancelled = clickResponse(picker, GTK_RESPONSE_CANCEL);
               });
    char path[1024] = {};
    FolderDialogRunGtk(u"Odaberite mapu Alata", nullptr, nullptr, nullptr, path, int(sizeof path),
                       nullptr);
    EXPECT_TRUE(pickerUncovered);
    EXPECT_TRUE(pickerCancelled);
    EXPECT_EQ(openFileChooser(), nullptr);
    ExpectAboveTheMainWindow("after the folder picker");
    sample->Close();
    sample->DeleteAllViews();
    Settle(300);
}

TEST_F(FloatingWindowsUi, APalettePressAndHoldLeavesThemAboveTheMainWindow) {
    ShowMotionBar();
    Frame()->ScriptBar()->ShowBar(true);
    Script()->ShowFrame(true);
    Settle(200);
    // The straight objects' group button held until its strip shows, then let go outside it.
    DVNToolBar* bar = Frame()->Palette();
    int group = -1;
    for (size_t i = 0; i < bar->Buttons().size() && group < 0; ++i)
        if (bar->Buttons()[i].tool == 6) group = int(i);
    ASSERT_GE(group, 0);
    const wxRect r = bar->ButtonRect(group);
    const wxPoint button = bar->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    const wxPoint right = bar->ClientToScreen(wxPoint(r.GetRight() + 12, r.y + r.height / 2));
    bar->lastStripResult = -99;
    bool open = false;
    // The release happens while the strip's loop runs.
    wxTimer release;
    release.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxWindow* w = wxFindWindowAtPoint(right);
        open = w && wxGetTopLevelParent(w) != Frame();
        wxUIActionSimulator s;
        s.MouseMove(button);
        wxMilliSleep(50);
        s.MouseUp();
    });
    wxUIActionSimulator sim;
    sim.MouseMove(button);
    Settle(100);
    sim.MouseDown();
    release.StartOnce(800);
    ASSERT_TRUE(ShellRunUntil([&] { return bar->lastStripResult != -99; }, 4000));
    EXPECT_TRUE(open) << "the strip showed";
    ExpectAboveTheMainWindow("after a palette press-and-hold");
}

TEST_F(FloatingWindowsUi, ACancelledSaveQuestionLeavesThemAboveTheMainWindow) {
    ShowBoth();
    // A changed document; Ctrl+W asks whether to save it, and Escape cancels the close.
    InFront([] { ScenePoint(200, 200); });
    DocSetModified(Doc()->core.kdoc, 1);
    AnswerBoxes([] { KeyTyping::Press('w', {KeyTyping::kControl}); }, KeyTyping::kEscape,
                "the save question");
    EXPECT_EQ(OpenDocuments().size(), 1u) << "the close was cancelled";
    ExpectAboveTheMainWindow("after the cancelled save question");
}

TEST_F(FloatingWindowsUi, AKernelMessageLeavesThemAboveTheMainWindow) {
    // The format bar's size box refuses 0 with the kernel's message box.
    InFront([] { CmdTextPaletteToggle(1); });
    CFormatBar* format = Frame()->FormatBar();
    ASSERT_TRUE(ShellRunUntil([&] { return format->IsShownOnScreen(); }, 3000));
    format->SyncStyle(true);
    ShowBoth();
    wxComboBox* size = format->SizeBox();
    size->SetFocus();
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == size) return true;
            return false;
        },
        3000));
    size->SelectAll();
    KeyTyping::Type(U"0");
    ASSERT_TRUE(ShellRunUntil([&] { return size->GetValue() == "0"; }, 3000));
    EXPECT_GE(AnswerBoxes([] { KeyTyping::Press(KeyTyping::kTab); }, KeyTyping::kReturn,
                          "the kernel's message"),
              1);
    ExpectAboveTheMainWindow("after the kernel's message");
    InFront([] { CmdTextPaletteToggle(0); });
}
