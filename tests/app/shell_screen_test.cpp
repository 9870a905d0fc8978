// What a user sees in the running window: right-click menus that offer each command once with
// the grid-form rows under their own names, a dragged point that leaves nothing of its selection
// ring behind, each axis named near the start of its part in view, the paste row's text, and no
// palette tooltip left on screen after a tool strip closes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/mdi.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/palette.h"
#include "app/palettebar.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "calc/coordsys.h"
#include "calc/graph.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/textsvc.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"

namespace {

// The labels of the items of the pop-up menu on screen (separators left out), or nothing.
std::vector<std::u16string> shownMenuLabels() {
    std::vector<std::u16string> labels;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!GTK_IS_BIN(window) || !gtk_widget_get_visible(window)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (!child || !GTK_IS_MENU(child)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            if (label) labels.push_back(WxToWide(wxString::FromUTF8(label)));
        }
        g_list_free(items);
    }
    g_list_free(windows);
    return labels;
}

// A GTK tooltip window on screen.
bool tooltipShown() {
    bool shown = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (std::string(G_OBJECT_TYPE_NAME(window)) == "GtkTooltipWindow" &&
            gtk_widget_get_mapped(window))
            shown = true;
    }
    g_list_free(windows);
    return shown;
}

int countOf(const std::vector<std::u16string>& labels, const std::u16string& text) {
    return int(std::count(labels.begin(), labels.end(), text));
}

// The first label shown more than once, or an empty text.
std::u16string repeated(const std::vector<std::u16string>& labels) {
    for (const std::u16string& l : labels)
        if (countOf(labels, l) > 1) return l;
    return {};
}

class ShellScreenFaults : public ShellSketchFixture {
  protected:
    // The view repainted from scratch: the whole client into the update rectangle, drawn now.
    void RepaintAll() {
        InFront([] {
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        Settle(200);
    }
    wxPoint Screen(int x, int y) { return View()->canvas->ClientToScreen(wxPoint(x, y)); }
    // Right-clicks the view at a client point and returns the labels of the menu that opened;
    // the menu is closed with Escape.
    std::vector<std::u16string> ContextMenuAt(int x, int y) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(x, y));
        Settle(150);
        std::vector<std::u16string> labels;
        bool closed = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            labels = shownMenuLabels();
            wxUIActionSimulator s;
            s.Char(WXK_ESCAPE);
            closed = true;
        });
        timer.StartOnce(700);
        sim.MouseClick(wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(ShellRunUntil([&] { return closed; }, 5000));
        Settle(300);
        return labels;
    }
    DVNToolBar* Bar() {
        auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
        return frame ? frame->Palette() : nullptr;
    }
};

TEST_F(ShellScreenFaults, RightClickMenusOfferEachCommandOnceAndTheGridFormsByName) {
    GObj* point = nullptr;
    GObj* line = nullptr;
    const Rect16 w = Front()->window;
    const int left = w.left, top = w.top;
    InFront([&] {
        point = ScenePoint(left + 60, top + 50);
        // A line in the upper left, clear of the axes the coordinate system puts at the centre.
        GObj* a = ScenePoint(left + 40, top + 110);
        GObj* b = ScenePoint(left + 140, top + 150);
        line = SceneMake(kRowLine, {a, b});
    });
    ASSERT_TRUE(point && line);
    RepaintAll();

    // Empty space without a coordinate system: every grid-form row, each under its own name.
    std::vector<std::u16string> empty = ContextMenuAt(w.right - left - 40, w.bottom - top - 40);
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(repeated(empty), u"");
    for (const char16_t* form : {u"Polarna mreža", u"Kvadratna mreža", u"Pravokutna mreža",
                                 u"Trigonometrijska os", u"Točkasta mreža"})
        EXPECT_EQ(countOf(empty, form), 1) << WxFromWide(form);

    // A point: its one mark row.
    std::vector<std::u16string> onPoint = ContextMenuAt(60, 50);
    EXPECT_TRUE(GObjIsSelected(point));
    EXPECT_EQ(repeated(onPoint), u"");
    EXPECT_EQ(countOf(onPoint, u"Označite središte"), 1);

    // A line with a marked coordinate system (whose grid is hidden, so the click finds the line):
    // the mirror mark and the slope once each.
    GObj* marked = nullptr;
    InFront([&] {
        CoordSystemCommand(0);
        GridAxesCommand(1);
        marked = GraphMarkedSystem();
    });
    ASSERT_NE(marked, nullptr);
    RepaintAll();
    std::vector<std::u16string> onLine = ContextMenuAt(90, 130);
    EXPECT_TRUE(GObjIsSelected(line));
    EXPECT_EQ(repeated(onLine), u"");
    EXPECT_EQ(countOf(onLine, u"Označite os simetrije"), 1);
    EXPECT_EQ(countOf(onLine, u"Nagib"), 1);

    // Empty space with the square system marked: only the rows whose rule admits them, once.
    empty = ContextMenuAt(w.right - left - 40, w.bottom - top - 40);
    EXPECT_EQ(repeated(empty), u"");
    EXPECT_EQ(countOf(empty, u"Točkasta mreža"), 1);
    EXPECT_EQ(countOf(empty, u"Polarna mreža"), 1);
}

TEST_F(ShellScreenFaults, DraggingAPointOnACircleLeavesTheBackgroundClean) {
    const Rect16 w = Front()->window;
    const double cx = w.left + 220, cy = w.top + 170, r = 90;
    InFront([&] { SceneMake(kRowCircle, {ScenePoint(cx, cy), ScenePoint(cx + r, cy)}); });
    RepaintAll();
    // The point tool puts a point on the circle, at its bottom.
    PaletteRunCommand(kPaletteCommandBase + 4);
    Settle(100);
    wxUIActionSimulator sim;
    const int bx = int(cx) - w.left, by = int(cy + r) - w.top;
    sim.MouseMove(Screen(bx, by));
    Settle(100);
    sim.MouseClick();
    Settle(200);
    GObj* onCircle = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (o->constraint == kRowPointOnPath) onCircle = o;
    ASSERT_NE(onCircle, nullptr) << "the click made a point on the circle";
    // With the arrow it is dragged a quarter round the circle, selected all the way.
    PaletteRunCommand(kPaletteCommandBase + 1);
    Settle(100);
    sim.MouseMove(Screen(bx, by));
    Settle(100);
    sim.MouseDown();
    Settle(50);
    constexpr double kPi = 3.14159265358979;
    for (int step = 1; step <= 24; ++step) {
        const double a = kPi / 2 + step * (kPi / 2) / 24;
        sim.MouseMove(Screen(int(std::lround(cx + r * std::cos(a))) - w.left,
                             int(std::lround(cy + r * std::sin(a))) - w.top));
        Settle(40);
    }
    sim.MouseUp();
    Settle(200);
    EXPECT_TRUE(GObjIsSelected(onCircle));
    // A click on empty space deselects it.
    sim.MouseMove(Screen(w.right - w.left - 30, w.bottom - w.top - 30));
    Settle(100);
    sim.MouseClick();
    Settle(300);
    ASSERT_EQ(Front()->selection, nullptr);
    // The view as the drag left it, and as a fresh paint draws it: equal along the whole path.
    const plat::PixelView after = plattest::ViewOf(View()->core.port.backDC);
    std::vector<COLORREF> left;
    std::vector<std::pair<int, int>> probes;
    for (int deg = 80; deg <= 190; deg += 1) {
        const double a = deg * kPi / 180;
        for (double d = -16; d <= 16; d += 1) {
            // Buffer pixels: the client's, from the window's top left.
            const int x = int(std::lround(cx + (r + d) * std::cos(a))) - w.left;
            const int y = int(std::lround(cy + (r + d) * std::sin(a))) - w.top;
            probes.push_back({x, y});
            left.push_back(plattest::RgbAt(after, x, y));
        }
    }
    RepaintAll();
    const plat::PixelView fresh = plattest::ViewOf(View()->core.port.backDC);
    // A pixel left behind by the ring is one the fresh paint shows with less of the highlight
    // colour in it: the difference points towards the highlight.
    const COLORREF highlight = View()->core.port.highlight;
    auto channels = [](COLORREF c) {
        return std::array<int, 3>{int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))};
    };
    const std::array<int, 3> h = channels(highlight);
    int stale = 0;
    std::string where;
    for (size_t i = 0; i < probes.size(); ++i) {
        const COLORREF now = plattest::RgbAt(fresh, probes[i].first, probes[i].second);
        if (now == left[i]) continue;
        const std::array<int, 3> f = channels(now), l = channels(left[i]);
        int towards = 0, size = 0;
        for (int k = 0; k < 3; ++k) {
            towards += (l[size_t(k)] - f[size_t(k)]) * (h[size_t(k)] - f[size_t(k)]);
            size = std::max(size, std::abs(l[size_t(k)] - f[size_t(k)]));
        }
        if (towards <= 0 || size < 16) continue;
        if (++stale <= 6) {
            char buf[96];
            std::snprintf(buf, sizeof buf, " (%d, %d) %06lx for %06lx", probes[i].first,
                          probes[i].second, static_cast<unsigned long>(left[i]),
                          static_cast<unsigned long>(now));
            where += buf;
        }
    }
    EXPECT_EQ(stale, 0) << "pixels of the selection ring left along the drag path:" << where;
}

TEST_F(ShellScreenFaults, EachAxisIsNamedNearTheStartOfItsPartInView) {
    InFront([] { CoordSystemCommand(0); });
    RepaintAll();
    GObj* x = nullptr;
    GObj* y = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext) {
        if (o->objClass != kClassAxis) continue;
        (reinterpret_cast<AxisObject*>(o)->horizontal ? x : y) = o;
    }
    ASSERT_TRUE(x && y);
    Rect16 name{}, yName{};
    ASSERT_TRUE(LabelGetRect(x, &name));
    ASSERT_TRUE(LabelGetRect(y, &yName));
    const AxisObject* axis = reinterpret_cast<AxisObject*>(x);
    const Rect16& view = Front()->window;
    // Each axis's parameter runs right or down, so the names stand at the left and at the top.
    EXPECT_LT(name.left, view.left + 0.5 * (axis->origin[0] - view.left))
        << "the x axis's name lies at its left end";
    EXPECT_GE(name.left, view.left) << "and in view";
    EXPECT_LT(yName.bottom, view.top + 0.5 * (axis->origin[1] - view.top))
        << "the y axis's name lies at its top end";
    EXPECT_GE(yName.top, view.top) << "and in view";
}

TEST_F(ShellScreenFaults, ThePasteRowReadsPaste) {
    MenuFlushUpdates();
    Settle();
    int item = -1;
    ASSERT_TRUE(MenuFirstItemOfRow(112, &item));
    char16_t text[256];
    MenuItemText(item, text, 256);
    EXPECT_EQ(std::u16string(text), u"Zalijepite");
    wxMenu* menu = nullptr;
    wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
        CommandIdToToolkit(kCmdKernelFirst + item), &menu);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(WxToWide(entry->GetItemLabelText()), u"Zalijepite");
}

TEST_F(ShellScreenFaults, NoPaletteTooltipStaysAfterAToolStripCloses) {
    DVNToolBar* bar = Bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(ShellRunUntil([&] { return !bar->Buttons().empty(); }, 3000));
    int straight = -1;
    for (size_t i = 0; i < bar->Buttons().size(); ++i)
        if (bar->Buttons()[i].tool == 6) straight = int(i);
    ASSERT_GE(straight, 0);
    const wxRect r = bar->ButtonRect(straight);
    const wxPoint centre = bar->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(centre + wxPoint(-3, -3));
    Settle(100);
    sim.MouseMove(centre);
    ASSERT_TRUE(ShellRunUntil(tooltipShown, 4000)) << "the button's tooltip shows on hover";
    // Held, the strip opens; the release on its last member chooses it and closes the strip.
    const wxPoint right = bar->ClientToScreen(wxPoint(r.GetRight() + 1, r.y + r.height / 2));
    const StripRect layout = ToolStripLayout(right.x, right.y, 3, StripOrientation::Right,
                                             StripRect{0, 0, 10000, 10000});
    int lastX = 0, lastY = 0;
    ToolStripCellOrigin(3, 3, StripOrientation::Right, &lastX, &lastY);
    const wxPoint last(layout.x + lastX + kPaletteButtonSize / 2,
                       layout.y + lastY + kPaletteButtonSize / 2);
    bool released = false, tipWhileOpen = true;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        tipWhileOpen = tooltipShown();
        wxUIActionSimulator s;
        s.MouseMove(last);
        wxMilliSleep(50);
        wxYield();
        s.MouseUp();
        released = true;
    });
    // A hand on the button moves a little while it holds: over the bar, that asks for the
    // button's tooltip again.
    wxTimer jiggle;
    jiggle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxUIActionSimulator s;
        s.MouseMove(centre + wxPoint(2, 1));
    });
    sim.MouseDown();
    jiggle.StartOnce(120);
    timer.StartOnce(900);
    ASSERT_TRUE(ShellRunUntil([&] { return released && ToolCurrentId == 8; }, 5000));
    EXPECT_FALSE(tipWhileOpen) << "the strip covers no tooltip";
    // The pointer rests over the sketch where the strip was: no tooltip comes back.
    Settle(1500);
    EXPECT_FALSE(tooltipShown());
}

// The children of the main frame's tab area that are document windows.
int childFrameCount(wxFrame* frame) {
    int n = 0;
    auto* parent = dynamic_cast<wxMDIParentFrame*>(frame);
    wxWindow* client = parent ? parent->GetClientWindow() : nullptr;
    if (!client) return 0;
    for (wxWindow* w : client->GetChildren())
        if (dynamic_cast<wxMDIChildFrame*>(w)) ++n;
    return n;
}

// A file that cannot be read shows its real alert while no window stands for it: the document being
// read has no view, no tab appears behind the message, and none stays after it.
TEST_F(ShellScreenFaults, AFailedOpenShowsNoDocumentWindowWhileItsAlertIsUp) {
    char pattern[] = "/tmp/dvscreenXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string path = folder + "/ostecen.dvn";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("DVN5 this is no sketch", f);
    std::fclose(f);
    wxDocManager* manager = app_->DocManager();
    const size_t documentsBefore = manager->GetDocuments().GetCount();
    const int framesBefore = childFrameCount(app_->MainFrame());
    bool probed = false, alertUp = false, unreadWithView = false;
    int framesDuring = -1;
    wxTimer probe;
    probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        probed = true;
        alertUp = ShellMessageBoxCount() > 0;
        for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
             node = node->GetNext())
            if (dynamic_cast<wxDialog*>(node->GetData()) && node->GetData()->IsShown())
                alertUp = true;
        for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
             node = node->GetNext()) {
            auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
            if (doc && !doc->core.kdoc && !doc->Views().empty()) unreadWithView = true;
        }
        framesDuring = childFrameCount(app_->MainFrame());
    });
    probe.StartOnce(800);
    ShellCancelModalAfter(1600);
    EXPECT_EQ(app_->OpenDocumentFile(path), nullptr);
    EXPECT_TRUE(probed);
    EXPECT_TRUE(alertUp) << "the probe ran while the open road's alert was shown";
    EXPECT_FALSE(unreadWithView);
    EXPECT_EQ(framesDuring, framesBefore);
    Settle();
    EXPECT_EQ(manager->GetDocuments().GetCount(), documentsBefore);
    EXPECT_EQ(childFrameCount(app_->MainFrame()), framesBefore);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
