// The script view bar in the real main window over a scripted model, driven with synthetic input:
// its floating window near the upper right that leaves the keys in the sketch, the current row's
// red line, "+" held, the comment/list splitter, dragging a given, double-click, the context
// menu's commands, hiding during a step-through, the typed comment, the caption following the
// title, resizing from the edges and corners, and the close button.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/time.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/docview.h"
#include "app/previewwin.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsnode.h"
#include "tools/scriptviewbar.h"
// Last: the X11 headers define short macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

struct Row {
    std::u16string text;  // empty: a separator
    int state;
    GObj* object;
    int given;
};

struct Scripted {
    std::vector<Row> rows;
    std::vector<std::pair<int, int>> moves;
    std::vector<GObj*> stepped;
    int edited = 0;
    int endings = 0;
    int playback = -1;
};
Scripted model;

int rowInfo(int row, ScriptRow* out) {
    if (row < 1 || row > int(model.rows.size())) return 0;
    const Row& r = model.rows[size_t(row - 1)];
    *out =
        ScriptRow{r.object, r.given, r.state, r.text.empty() ? kScriptRowStepsGap : kScriptRowText};
    return 1;
}
MfsNode* rowMarkup(int row) {
    if (row < 1 || row > int(model.rows.size()) || model.rows[size_t(row - 1)].text.empty())
        return nullptr;
    const std::u16string& text = model.rows[size_t(row - 1)].text;
    MfsNode* tree = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNewTextNodeW(tree, text.c_str(), int32_t(text.size()));
    return tree;
}
int givenAtRow(int row, int* can) {
    if (can) *can = 0;
    if (row < 1 || row > int(model.rows.size())) return -1;
    const int given = model.rows[size_t(row - 1)].given;
    if (can) *can = given >= 0;
    return given;
}
int moveGiven(int given, int toward, int* rows) {
    model.moves.emplace_back(given, toward);
    Row* a = nullptr;
    Row* b = nullptr;
    const int other = toward > given ? given + 1 : given - 1;
    for (Row& r : model.rows) {
        if (r.given == given) a = &r;
        if (r.given == other) b = &r;
    }
    if (!a || !b) return 0;
    std::swap(a->object, b->object);
    std::swap(a->text, b->text);
    *rows = int(model.rows.size());
    return 1;
}
int highlight(GObj*) {
    return 1;
}
void onStep(GObj* obj) {
    model.stepped.push_back(obj);
}
void run(int) {}
void endStepping(int, int, int) {
    ++model.endings;
    model.playback = -1;
}
int statusText(char16_t* text, int* flag) {
    *flag = 1;
    text[0] = 0;
    return 0;
}
void markToolEdited() {
    ++model.edited;
}
int playbackPosition() {
    return model.playback;
}
int state() {
    return kScriptGivens;
}
const ScriptViewModel kScripted = {
    rowInfo, rowMarkup,   givenAtRow, moveGiven,      highlight,        onStep,
    run,     endStepping, statusText, markToolEdited, playbackPosition, state};

// The toolkit's colour dialog while it shows (the selection dialog or the chooser), or null.
GtkWidget* ShownColourChooser() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* widget = GTK_WIDGET(w->data);
        const std::string type = g_type_name(G_OBJECT_TYPE(widget));
        if ((type == "GtkColorSelectionDialog" || type == "GtkColorChooserDialog") &&
            gtk_widget_get_visible(widget))
            found = widget;
    }
    g_list_free(windows);
    return found;
}

// The colour a shown colour dialog holds, and a colour put in it, through its properties.
GdkRGBA ChooserColour(GtkWidget* dialog) {
    GdkRGBA colour{-1, -1, -1, -1};
    if (GTK_IS_COLOR_CHOOSER(dialog)) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
        return colour;
    }
    GObject* selection = nullptr;
    g_object_get(dialog, "color-selection", &selection, nullptr);
    GdkRGBA* current = nullptr;
    if (selection) g_object_get(selection, "current-rgba", &current, nullptr);
    if (current) colour = *current;
    if (current) gdk_rgba_free(current);
    if (selection) g_object_unref(selection);
    return colour;
}
void SetChooserColour(GtkWidget* dialog, GdkRGBA colour) {
    if (GTK_IS_COLOR_CHOOSER(dialog)) {
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &colour);
        return;
    }
    GObject* selection = nullptr;
    g_object_get(dialog, "color-selection", &selection, nullptr);
    if (!selection) return;
    g_object_set(selection, "current-rgba", &colour, nullptr);
    g_object_unref(selection);
}

// Whether top window a lies above top window b on the display (a display without a window
// manager: the top windows are the root window's children, lowest first).
bool StackedAbove(wxWindow* a, wxWindow* b) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const ::Window xa = GDK_WINDOW_XID(gtk_widget_get_window(a->m_widget));
    const ::Window xb = GDK_WINDOW_XID(gtk_widget_get_window(b->m_widget));
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    int at = -1, below = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == xa) at = int(i);
        if (children[i] == xb) below = int(i);
    }
    if (children) XFree(children);
    return below >= 0 && at > below;
}

class ScriptViewUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        model = Scripted{};
        previous_ = ScriptViewModelInstall(&kScripted);
        ticker_ = std::make_unique<KernelTicker>();
    }
    void TearDown() override {
        ticker_.reset();
        if (Bar()) Bar()->ShowBar(false);
        ScriptViewModelInstall(previous_);
        ShellSketchFixture::TearDown();
    }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    CScriptView* Bar() const { return Frame() ? Frame()->ScriptBar() : nullptr; }
    CScriptFrame* Floating() const { return Bar() ? Bar()->Frame() : nullptr; }

    // A heading, givens A and B (points of the sketch), a separator and two steps, the first
    // current; shown in the bar.
    void ShowScript() {
        GObj* a = LabelledPoint(wxPoint(120, 120), u"A");
        GObj* b = LabelledPoint(wxPoint(180, 140), u"B");
        GObj* c = LabelledPoint(wxPoint(220, 100), u"C");
        model.rows = {{u"Zadano:", 0, nullptr, -1},
                      {u"Točka A", 0, a, 0},
                      {u"Točka B", 0, b, 1},
                      {u"Točka C", 0, c, 2},
                      {u"", 0, nullptr, -1},
                      {u"Neka je p pravac kroz A i B.", kScriptRowCurrent, nullptr, -1},
                      {u"Neka je q okomica na p kroz C.", kScriptRowDone, nullptr, -1}};
        ScriptViewUpdate(int(model.rows.size()), u"Komentar alata");
        ScriptViewShow(1);
        ASSERT_TRUE(ShellRunUntil([&] { return Bar()->IsShownOnScreen(); }, 3000));
        Settle(300);
    }
    // The list's rectangle of row (1-based), client coordinates of the list.
    wxRect RowRect(int row) const { return Bar()->List()->GetItemRect(size_t(row - 1)); }
    wxPoint ListScreen(wxPoint client) const { return Bar()->List()->ClientToScreen(client); }
    void Drag(wxPoint fromScreen, wxPoint toScreen, const std::function<void()>& before = {}) {
        sim.MouseMove(fromScreen);
        DialogPump(80);
        sim.MouseDown();
        DialogPump(80);
        for (int i = 1; i <= 8; ++i) {
            sim.MouseMove(fromScreen + (toScreen - fromScreen) * i / 8);
            DialogPump(30);
        }
        DialogPump(150);
        if (before) before();
        sim.MouseUp();
        DialogPump(250);
    }
    // A right click on row; steps run inside the pop-up menu's loop once it is up (a right
    // press opens it, so the steps must end it by choosing or leaving).
    // steps answers whether it chose an item; otherwise the menu is closed after them.
    void RightClickRow(int row, const std::function<bool()>& steps) {
        const wxRect r = RowRect(row);
        sim.MouseMove(ListScreen(wxPoint(r.x + 20, r.y + r.height / 2)));
        DialogPump(80);
        WhileDialogOpen([steps] {
            if (!steps()) CloseShownMenus();
        });
        sim.MouseDown(wxMOUSE_BTN_RIGHT);
        sim.MouseUp(wxMOUSE_BTN_RIGHT);
        DialogPump(600);
    }
    // Inside the menu's loop: the pointer to an item and a click on it; false without the item.
    bool ClickMenuItem(const char* label) {
        const wxPoint at = ShownMenuItemCentre(label);
        if (at.x < 0) return false;
        sim.MouseMove(at);
        DialogPump(250);
        sim.MouseClick();
        return true;
    }
    // Inside the menu's loop: the keyboard walks to the submenu and opens it with Right; the item
    // is selected in the open submenu and Return chooses it. False (nothing chosen, the menus
    // closed) when either is not reached or Return leaves the menu open.
    bool ChooseInSubmenu(const char* submenu, const char* item) {
        for (int i = 0; i < 12 && !ShownMenuItemSelected(submenu); ++i) {
            sim.Char(WXK_DOWN);
            DialogPump(120);
        }
        if (!ShownMenuItemSelected(submenu)) return false;
        sim.Char(WXK_RIGHT);
        ShellRunUntil([&] { return ShownMenuItem(item) != nullptr; }, 1500);
        DialogPump(150);
        GtkWidget* menu = nullptr;
        GtkWidget* entry = ShownMenuItem(item, &menu);
        if (!entry) return false;
        gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), entry);
        DialogPump(150);
        if (!ShownMenuItemSelected(item)) return false;
        sim.Char(WXK_RETURN);
        DialogPump(300);
        if (!ShownMenuItem(item)) return true;
        CloseShownMenus();
        return false;
    }
    void PumpTicking(int ms) {
        const int before = ticker_->Ticks();
        DialogPump(ms);
        EXPECT_GE(ticker_->Ticks() - before, 2) << ms << " ms";
    }

    wxUIActionSimulator sim;
    std::unique_ptr<KernelTicker> ticker_;

  private:
    const ScriptViewModel* previous_ = nullptr;
};

TEST_F(ScriptViewUi, ShownItFloatsNearTheUpperRightAndDrawsTheCurrentRowsRedLine) {
    ASSERT_NE(Floating(), nullptr);
    EXPECT_FALSE(Floating()->IsShown()) << "created hidden";
    EXPECT_EQ(Floating()->GetParent(), Frame()) << "owned by the main window";
    EXPECT_TRUE(Floating()->HasFlag(wxFRAME_FLOAT_ON_PARENT));
    const wxSize documents = Frame()->GetClientWindow()->GetSize();
    // The user works in the sketch when the kernel shows the view: the keys stay there.
    wxWindow* canvas = View()->canvas;
    canvas->SetFocus();
    ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == canvas; }, 2000));
    // A window manager is told not to focus the window as it maps it (the test display has none,
    // and the toolkit sets the flag back once the window is mapped).
    int focusOnMap = -1;
    GtkWidget* floating = Floating()->m_widget;
    const gulong mapped = g_signal_connect(floating, "map", G_CALLBACK(+[](GtkWidget* w, int* out) {
                                               *out = gtk_window_get_focus_on_map(GTK_WINDOW(w));
                                           }),
                                           &focusOnMap);
    ShowScript();
    g_signal_handler_disconnect(floating, mapped);
    EXPECT_EQ(focusOnMap, 0);
    EXPECT_EQ(wxWindow::FindFocus(), canvas);
    EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(Floating()->m_widget)));
    EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(Frame()->m_widget)));
    // A floating window of the template's size at (right - its width - 27, top + 47) of the main
    // window; the documents keep the whole width.
    EXPECT_TRUE(Floating()->IsShownOnScreen());
    EXPECT_EQ(Floating()->GetClientSize(), Bar()->TemplateSize());
    EXPECT_EQ(Bar()->GetSize(), Bar()->TemplateSize());
    const wxRect main = Frame()->GetScreenRect();
    const wxRect at = Floating()->GetScreenRect();
    EXPECT_EQ(at.x, main.GetRight() + 1 - at.width - 27);
    EXPECT_EQ(at.y, main.y + 47);
    EXPECT_EQ(Frame()->GetClientWindow()->GetSize(), documents);
    EXPECT_EQ(Frame()->GetClientWindow()->GetSize().x,
              Frame()->GetClientSize().x - Frame()->GetClientWindow()->GetPosition().x);
    EXPECT_EQ(Floating()->GetTitle(), "Pogled u skriptu");
    EXPECT_TRUE(ScriptViewIsVisible());
    // Shown above the main window (after a modal loop, FloatingWindowsUi).
    EXPECT_TRUE(StackedAbove(Floating(), Frame()));
    EXPECT_TRUE(Bar()->List()->IsShownOnScreen());
    EXPECT_FALSE(DlgControl(Bar(), 1361)->IsShown());
    // The current row (6) has the red line on its left edge; a plain row (2) has none.
    const wxImage screen = ScreenCapture(Bar()->List());
    auto red = [&](int row) {
        const wxRect r = RowRect(row);
        const int x = r.x + 1, y = r.y + r.height / 2;
        return screen.GetRed(x, y) == 255 && screen.GetGreen(x, y) == 128 &&
               screen.GetBlue(x, y) == 128;
    };
    EXPECT_TRUE(red(6));
    EXPECT_FALSE(red(2));
    // The done row (7) is tinted: its white background keeps no red above 0x99.
    const wxRect done = RowRect(7);
    EXPECT_EQ(screen.GetRed(done.GetRight() - 2, done.y + 1), 0x99);
}

TEST_F(ScriptViewUi, HoldingPlusGrowsTheRowsWhileAKernelTaskKeepsTicking) {
    ShowScript();
    const int height = RowRect(2).height;
    wxWindow* plus = DlgControl(Bar(), 1430);
    sim.MouseMove(plus->ClientToScreen(wxPoint(plus->GetSize().x / 2, plus->GetSize().y / 2)));
    DialogPump(80);
    sim.MouseDown();
    PumpTicking(1000);
    sim.MouseUp();
    DialogPump(200);
    // One step on the press and about four more in a second.
    EXPECT_GE(Bar()->TextSize(), 12 + 3);
    EXPECT_LE(Bar()->TextSize(), 12 + 6);
    const int grown = Bar()->TextSize();
    EXPECT_GT(RowRect(2).height, height);
    DialogPump(600);
    EXPECT_EQ(Bar()->TextSize(), grown);  // released: no more steps
}

TEST_F(ScriptViewUi, TheSplitterStopsAtTheLeastCommentAndListHeights) {
    ShowScript();
    wxWindow* comment = Bar()->Comment();
    const wxRect c = comment->GetRect();
    const wxRect l = Bar()->List()->GetRect();
    const wxPoint gap =
        Bar()->ClientToScreen(wxPoint(l.x + l.width / 2, (c.GetBottom() + l.y) / 2 + 1));
    Drag(gap, gap + wxPoint(0, -400));
    EXPECT_EQ(comment->GetSize().y, kScriptCommentMin);
    const wxRect c2 = comment->GetRect();
    const wxRect l2 = Bar()->List()->GetRect();
    const wxPoint gap2 =
        Bar()->ClientToScreen(wxPoint(l2.x + l2.width / 2, (c2.GetBottom() + l2.y) / 2 + 1));
    Drag(gap2, gap2 + wxPoint(0, 2000));
    EXPECT_EQ(Bar()->List()->GetSize().y, kScriptListMin);
}

TEST_F(ScriptViewUi, DraggingAGivenBelowTheNextMovesItAndShowsTheBandAtTheTarget) {
    ShowScript();
    GObj* a = model.rows[1].object;
    const wxRect from = RowRect(2);
    const wxRect to = RowRect(4);
    bool band = false;
    Drag(ListScreen(wxPoint(from.x + 20, from.y + from.height / 2)),
         ListScreen(wxPoint(to.x + 20, to.y + to.height / 2)), [&] {
             // The band is drawn across the target row's top edge.
             const wxImage screen = ScreenCapture(Bar()->List());
             int dark = 0;
             for (int x = to.x + 4; x < to.GetRight() - 4; ++x)
                 dark += screen.GetRed(x, to.y) < 128 || screen.GetRed(x, to.y + 1) < 128;
             band = dark > 10;
         });
    EXPECT_TRUE(band);
    ASSERT_EQ(model.moves.size(), 2u);
    EXPECT_EQ(model.moves[0], std::make_pair(0, 2));
    EXPECT_EQ(model.rows[3].object, a);
    EXPECT_GE(model.edited, 1);
}

TEST_F(ScriptViewUi, DoubleClickOpensTheRowsPropertiesAndMenuCommandsReachTheObject) {
    ShowScript();
    const wxRect r = RowRect(3);
    sim.MouseMove(ListScreen(wxPoint(r.x + 20, r.y + r.height / 2)));
    DialogPump(80);
    sim.MouseDblClick();
    DialogPump(300);
    ASSERT_EQ(model.stepped.size(), 1u);
    EXPECT_EQ(model.stepped[0], model.rows[2].object);
    // "Trag" of the row's context menu, chosen with the mouse, toggles the trace flag and asks
    // for a refresh; the row shows inverted while its menu is up.
    GObj* b = model.rows[2].object;
    const int traced = b->traced;
    const int edited = model.edited;
    bool clicked = false;
    int dropRow = 0;
    RightClickRow(3, [&] {
        dropRow = Bar()->DropRow();
        return clicked = ClickMenuItem("Trag");
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(dropRow, 3);
    EXPECT_EQ(Bar()->DropRow(), 0);
    EXPECT_NE(b->traced, traced);
    EXPECT_GT(model.edited, edited);
}

TEST_F(ScriptViewUi, OstaliInTheColourSubmenuOpensTheChooserOnTheObjectsColour) {
    ShowScript();
    GObj* b = model.rows[2].object;
    // The keyboard opens "Boja" and chooses "Ostali..."; the chooser starts on the row object's
    // colour. OK takes the colour chosen in it and asks for a refresh; Cancel changes nothing.
    const struct {
        int response;
        uint32_t after;  // red in the low byte
        bool edited;
    } cases[] = {{GTK_RESPONSE_OK, 0x33FF00, true}, {GTK_RESPONSE_CANCEL, 0x2080C0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        b->colour = 0x2080C0;
        const int edited = model.edited;
        GdkRGBA start{-1, -1, -1, -1};
        LoopSteps answer(100, [&] {
            GtkWidget* chooser = ShownColourChooser();
            if (!chooser) return true;
            start = ChooserColour(chooser);
            SetChooserColour(chooser, {0.0, 1.0, 0.2, 1.0});
            gtk_dialog_response(GTK_DIALOG(chooser), c.response);
            return false;
        });
        bool chosen = false;
        RightClickRow(3, [&] { return chosen = ChooseInSubmenu("Boja", "Ostali..."); });
        ASSERT_TRUE(chosen);
        ASSERT_TRUE(ShellRunUntil([&] { return !answer.Running(); }, 5000)) << "no chooser";
        DialogPump(300);
        EXPECT_EQ(std::lround(start.red * 255), 0xC0);
        EXPECT_EQ(std::lround(start.green * 255), 0x80);
        EXPECT_EQ(std::lround(start.blue * 255), 0x20);
        EXPECT_EQ(b->colour, c.after);
        EXPECT_EQ(model.edited > edited, c.edited);
    }
}

TEST_F(ScriptViewUi, PrintFromTheMenuOpensThePrintDialogAndTheExportWritesTheScript) {
    ShowScript();
    // "Ispis..." runs the print road's dialog after the menu has gone; Cancel prints nothing.
    bool dialog = false;
    RightClickRow(3, [&] {
        WhileDialogOpen([&] {
            if (GtkWidget* d = ShownPrintDialog()) {
                dialog = true;
                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            }
        });
        return ClickMenuItem("Ispis...");
    });
    ShellRunUntil([&] { return dialog; }, 4000);
    DialogPump(300);
    EXPECT_TRUE(dialog);
    EXPECT_EQ(ShownPrintDialog(), nullptr);
    // The same print without the dialog: a PDF of one page with the title, comment and rows.
    ScriptViewSetTitle(u"Okomica");
    const std::string pdf = plattest::TestOutputDir() + "/script_view_print.pdf";
    std::filesystem::remove(pdf);
    EXPECT_EQ(Bar()->Print(pdf.c_str()), PrintRunResult::Printed);
    EXPECT_EQ(plattest::PdfInfo(pdf, "Pages"), "1");
    const std::string text = plattest::CommandOutput("pdftotext \"" + pdf + "\" - 2>/dev/null");
    for (const char* part : {"Okomica", "Komentar alata", "Zadano:", "Neka je q okomica"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(ScriptViewUi, HidingDuringAStepThroughEndsItAndTheTypedCommentIsReturned) {
    ShowScript();
    // A click in the comment of the window, shown without the keyboard, takes the keys there.
    sim.MouseMove(Bar()->Comment()->ClientToScreen(wxPoint(10, 8)));
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == Bar()->Comment(); }, 2000));
    EXPECT_TRUE(Floating()->IsActive());
    Bar()->Comment()->SelectAll();
    sim.Text("Novi komentar");
    ShellRunUntil([&] { return Bar()->Comment()->GetValue() == "Novi komentar"; }, 5000);
    char16_t* text = ScriptViewGetText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Novi komentar");
    KernelFree(text);
    EXPECT_GE(model.edited, 1);
    model.playback = 3;
    ScriptViewShow(0);
    DialogPump(200);
    EXPECT_FALSE(ScriptViewIsVisible());
    EXPECT_FALSE(Floating()->IsShown());
    EXPECT_EQ(model.endings, 1);
}

TEST_F(ScriptViewUi, TheEdgesAndCornersResizeTheWindowDownToTheTemplateAndTheSizeIsKept) {
    ShowScript();
    const wxSize least =
        Floating()->GetSize() - Floating()->GetClientSize() + Bar()->TemplateSize();
    // A press in the band along the bar's edge moves that edge of the window with the pointer
    // (near a corner both edges); the opposite edges stay; nothing shrinks below the template.
    // at: the pressed point as a fraction of the bar's client size (0 and 1 are the edges).
    const struct {
        const char* name;
        double atX, atY;
        wxPoint by;
        wxRect (*expected)(const wxRect& before, wxSize least);
    } cases[] = {
        {"left",
         0,
         0.5,
         {-60, 0},
         [](const wxRect& r, wxSize) { return wxRect(r.x - 60, r.y, r.width + 60, r.height); }},
        {"bottom right",
         1,
         1,
         {40, 30},
         [](const wxRect& r, wxSize) { return wxRect(r.x, r.y, r.width + 40, r.height + 30); }},
        {"top",
         0.5,
         0,
         {0, -25},
         [](const wxRect& r, wxSize) { return wxRect(r.x, r.y - 25, r.width, r.height + 25); }},
        {"top left, far in",
         0,
         0,
         {400, 500},
         [](const wxRect& r, wxSize l) {
             return wxRect(r.GetRight() + 1 - l.x, r.GetBottom() + 1 - l.y, l.x, l.y);
         }},
        {"right",
         1,
         0.5,
         {50, 0},
         [](const wxRect& r, wxSize) { return wxRect(r.x, r.y, r.width + 50, r.height); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxRect before = Floating()->GetScreenRect();
        const wxSize s = Bar()->GetClientSize();
        const wxPoint from = Bar()->ClientToScreen(
            wxPoint(std::min(int(c.atX * s.x), s.x - 2), std::min(int(c.atY * s.y), s.y - 2)) +
            wxPoint(c.atX == 0 ? 1 : 0, c.atY == 0 ? 1 : 0));
        Drag(from, from + c.by);
        EXPECT_EQ(Floating()->GetScreenRect(), c.expected(before, least));
        // The bar fills the window and lays its controls out anew: the buttons keep to the bottom.
        EXPECT_EQ(Bar()->GetSize(), Floating()->GetClientSize());
        const wxRect next = DlgControl(Bar(), 1346)->GetRect();
        EXPECT_GT(next.GetBottom(), Bar()->GetSize().y - 20);
    }
    // A right press during a drag puts the window back as it was.
    const wxRect start = Floating()->GetScreenRect();
    const wxPoint corner = Bar()->ClientToScreen(wxPoint(Bar()->GetClientSize().x - 2, 1));
    wxRect dragged;
    Drag(corner, corner + wxPoint(70, -40), [&] {
        dragged = Floating()->GetScreenRect();
        sim.MouseDown(wxMOUSE_BTN_RIGHT);
        sim.MouseUp(wxMOUSE_BTN_RIGHT);
        DialogPump(150);
    });
    EXPECT_EQ(dragged, wxRect(start.x, start.y - 40, start.width + 70, start.height + 40));
    EXPECT_EQ(Floating()->GetScreenRect(), start);
    // Hidden and shown again, the window keeps its size and place.
    const wxRect kept = Floating()->GetScreenRect();
    ScriptViewShow(0);
    DialogPump(100);
    ScriptViewShow(1);
    ASSERT_TRUE(ShellRunUntil([&] { return Floating()->IsShownOnScreen(); }, 2000));
    DialogPump(200);
    EXPECT_EQ(Floating()->GetScreenRect(), kept);
    // A size asked below the template's is raised to it.
    Floating()->SetSize(20, 20);
    DialogPump(100);
    EXPECT_EQ(Floating()->GetClientSize(), Bar()->TemplateSize());
}

TEST_F(ScriptViewUi, TheCaptionFollowsTheTitleAndTheCloseButtonHidesAndEndsAStepThrough) {
    ShowScript();
    ScriptViewSetTitle(u"Okomica");
    EXPECT_EQ(Floating()->GetTitle(), "Okomica");
    EXPECT_EQ(Bar()->GetLabel(), "Okomica");
    // The close box at the caption's right end: the window hides, the kernel sees it hidden and
    // the step-through under way ends; the window stays (closing only hides it).
    const wxRect at = Floating()->GetScreenRect();
    model.playback = 3;
    sim.MouseMove(at.GetRight() - 10, at.y + 11);
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return !Floating()->IsShown(); }, 2000));
    EXPECT_FALSE(ScriptViewIsVisible());
    EXPECT_EQ(model.endings, 1);
    EXPECT_EQ(Bar()->Frame(), Floating());
    // The kernel shows it again where it was, with the title it set.
    ScriptViewShow(1);
    ASSERT_TRUE(ShellRunUntil([&] { return Floating()->IsShownOnScreen(); }, 2000));
    EXPECT_EQ(Floating()->GetScreenRect().GetTopLeft(), at.GetTopLeft());
    EXPECT_EQ(Floating()->GetTitle(), "Okomica");
    // Without a step-through, closing ends nothing.
    Floating()->Close();
    DialogPump(100);
    EXPECT_FALSE(ScriptViewIsVisible());
    EXPECT_EQ(model.endings, 1);
}

TEST_F(ScriptViewUi, ThePrintPreviewHidesTheWindowAndGivesItBackWhereItWas) {
    ShowScript();
    const wxRect at = Floating()->GetScreenRect();
    ASSERT_TRUE(ChooseMenuRow(108));  // File > Prikaz ispisa...
    ASSERT_TRUE(
        ShellRunUntil([] { return PreviewWindow() && PreviewWindow()->IsShownOnScreen(); }, 3000));
    EXPECT_FALSE(Floating()->IsShown());
    EXPECT_FALSE(ScriptViewIsVisible());
    PreviewEnd();
    ASSERT_TRUE(ShellRunUntil([&] { return Floating()->IsShownOnScreen(); }, 3000));
    EXPECT_TRUE(ScriptViewIsVisible());
    EXPECT_EQ(Floating()->GetScreenRect(), at);
}

TEST_F(ScriptViewUi, AnEmptiedBarHidesAndFillingItAgainKeepsItHidden) {
    ShowScript();
    ScriptViewUpdate(0, nullptr);
    DialogPump(100);
    EXPECT_FALSE(ScriptViewIsVisible());
    EXPECT_FALSE(Floating()->IsShown());
    ScriptViewUpdate(int(model.rows.size()), u"");
    DialogPump(100);
    EXPECT_FALSE(ScriptViewIsVisible());
    EXPECT_FALSE(Floating()->IsShown());
}

// A step wider than the window: the list's horizontal bar shows, and clicks at its right end, as
// a user's, bring the step's end into view (the row's text then ends inside the list).
TEST_F(ScriptViewUi, AStepWiderThanTheWindowScrollsIntoView) {
    ShowScript();
    model.rows[6].text =
        u"Neka je r pravac kroz točke A i B, s kružnica sa središtem u C kroz A, a T presjek "
        u"od r i s bliži točki B.";
    ScriptViewUpdate(int(model.rows.size()), u"Komentar alata");
    Settle(300);
    DragListBox* list = Bar()->List();
    const int client = list->GetClientSize().x;
    ASSERT_GT(client, 50);
    // The last column of the long row with ink in it (-1 none), client coordinates.
    auto lastInk = [&] {
        const wxImage screen = ScreenCapture(list);
        const wxRect r = RowRect(7);
        const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
        int last = -1;
        for (int x = 0; x < screen.GetWidth(); ++x) {
            for (int y = r.y + 2; y < r.GetBottom() - 1 && y < screen.GetHeight(); ++y) {
                // The done row's tint keeps the background's red at 0x99; text is darker.
                if (screen.GetRed(x, y) + 40 < std::min<int>(back.Red(), 0x99)) {
                    last = x;
                    break;
                }
            }
        }
        return last;
    };
    const int cut = lastInk();
    EXPECT_GE(cut, client - 12) << "the long row is cut at the list's right edge";
    auto* scrolled = GTK_SCROLLED_WINDOW(list->m_widget);
    GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(scrolled);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(gtk_widget_get_mapped(bar)) << "no horizontal bar for a row wider than the list";
    // The pointer to the bar's right end (an overlay bar grows under it), then clicks there.
    auto barPoint = [&] {
        GtkAllocation box;
        gtk_widget_get_allocation(bar, &box);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(bar), &x, &y);
        return wxPoint(x + box.x + box.width - 4, y + box.y + box.height / 2);
    };
    sim.MouseMove(barPoint() - wxPoint(20, 0));
    DialogPump(150);
    for (int i = 0; i < 8; ++i) {
        sim.MouseMove(barPoint());
        DialogPump(150);
        sim.MouseClick();
        DialogPump(250);
    }
    sim.MouseMove(ListScreen(wxPoint(client / 2, RowRect(2).y + 2)));
    DialogPump(300);
    const int end = lastInk();
    EXPECT_GT(end, 0);
    EXPECT_LT(end, client - 1) << "the row's end shows inside the list";
    EXPECT_GT(end, client - 24) << "scrolled to the row's end";
}

}  // namespace
