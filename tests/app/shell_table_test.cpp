// A value table in the real window: "Tabeliranje" on a selected distance shows a header and one
// row; a double click on the table adds a row; a point dragged with the mouse and "+" add another
// row with the new value while the earlier rows keep theirs. Synthetic input throughout.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/palette.h"
#include "app/palettebar.h"
#include "app/shellapp.h"
#include "calc/table.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/mfsmarkup.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

constexpr int kRowTabulate = 123;  // "Tabeliranje"
constexpr int kDistance = 44;

void pump(int ms) {
    DialogPump(ms);
}

std::string cellText(GObj* table, int r, int c) {
    TableCell* cell = TableCellAt(table, r, c);
    if (!cell || !cell->node) return "";
    MfsWriteContext wc{};
    wc.flags = kMfsWritePlain;
    wc.encoding = kEncodingUtf8;
    std::string s(MfsWriteTemplate(cell->node, nullptr, 0, &wc), '\0');
    MfsWriteTemplate(cell->node, s.data(), s.size(), &wc);
    return s;
}

class ShellTableUi : public ShellSketchFixture {
  protected:
    // Runs the menu item of a row as the menu would.
    void RunRow(int row) {
        MenuMarkGroupsDirty(0xFFFFFFFF);
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->row == row) item = i;
        }
        ASSERT_GE(item, 0) << "no menu item of row " << row;
        ASSERT_TRUE(MenuItemAt(item)->enabled) << "row " << row << " disabled";
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        pump(300);
    }
    wxPoint Client(double x, double y) {
        const Rect16 w = Front()->window;
        return wxPoint(int(std::lround(x - w.left)), int(std::lround(y - w.top)));
    }
    wxPoint Screen(double x, double y) { return View()->canvas->ClientToScreen(Client(x, y)); }
    int Inked(const Rect16& r) {
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        const COLORREF background = plattest::RgbAt(v, v.width - 5, v.height - 5);
        int n = 0;
        const wxPoint a = Client(r.left, r.top), b = Client(r.right, r.bottom);
        for (int y = a.y; y < b.y; ++y)
            for (int x = a.x; x < b.x; ++x) n += plattest::RgbAt(v, x, y) != background;
        return n;
    }
    GObj* TableOnPage() {
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (GObjIsListed(o) && o->constraint == kRowValueTable) return o;
        return nullptr;
    }
    int Rows(GObj* t) { return reinterpret_cast<TableObject*>(t)->rows; }
    // Points at (80, 260) and B at (140, 260), their distance selected and tabulated from the menu:
    // the new table, or null.
    GObj* TabulateDistance(GObj** b) {
        GObj* d = nullptr;
        InFront([&] {
            GObj* a = geomtest::FreePoint(80, 260);
            *b = geomtest::FreePoint(140, 260);
            d = geomtest::Build(kDistance, {a, *b});
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
            SelClearSelection();
            SelAddObject(d);
        });
        EXPECT_NE(d, nullptr);
        pump(200);
        RunRow(kRowTabulate);
        return TableOnPage();
    }
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(ShellTableUi, DoubleClickAndPlusAddRowsThatKeepTheirValues) {
    GObj* b = nullptr;
    GObj* table = TabulateDistance(&b);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Rows(table), 3) << "a header row and one entry";
    EXPECT_FALSE(cellText(table, 1, 1).empty());
    const std::string first = cellText(table, 2, 1);
    EXPECT_FALSE(first.empty());
    pump(300);
    const Rect16 box = table->bounds;
    EXPECT_GT(Inked(box), 20) << "the table is drawn";

    // A double click on the table records the entry and starts a new row.
    sim.MouseMove(Screen((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0));
    pump(150);
    sim.MouseDblClick();
    pump(400);
    ASSERT_EQ(Rows(table), 4);

    // Drag b 40 pixels to the right with the mouse.
    sim.MouseMove(Screen(140, 260));
    pump(150);
    sim.MouseDown();
    pump(150);
    for (int x = 145; x <= 180; x += 5) {
        sim.MouseMove(Screen(x, 260));
        pump(40);
    }
    sim.MouseUp();
    pump(300);
    EXPECT_NEAR(PointObjPosition(b).x, 180, 1.5);

    // "+" on the selected table adds the next entry.
    InFront([&] {
        SelClearSelection();
        SelAddObject(table);
    });
    View()->canvas->SetFocus();
    pump(150);
    sim.Char('+', wxMOD_SHIFT);
    pump(400);
    ASSERT_EQ(Rows(table), 5);
    EXPECT_EQ(cellText(table, 2, 1), first) << "the first entry keeps its value";
    EXPECT_NE(cellText(table, 3, 1), first) << "the second entry holds the new distance";
    EXPECT_EQ(cellText(table, 4, 1), cellText(table, 3, 1)) << "the live row shows it too";
    pump(200);
    EXPECT_GT(Inked(table->bounds), 20);
}

// "+" and "-" as a keyboard gives them: typed on the main keys (Shift and "=" on the test display's
// layout) and on the keypad, after the user clicked the table in the sketch while the keyboard was
// with the palette: the click gives the sketch the keyboard.
TEST_F(ShellTableUi, PlusAndMinusFromTheKeyboardAndKeypadReachTheClickedTable) {
    GObj* b = nullptr;
    GObj* table = TabulateDistance(&b);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(Rows(table), 3);
    pump(300);
    const Rect16 box = table->bounds;
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    // The keyboard is where it is when the program starts: with the palette.
    auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    frame->Palette()->SetFocus();
    pump(100);
    InFront([&] { SelClearSelection(); });
    sim.MouseMove(Screen((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0));
    pump(150);
    sim.MouseClick();
    pump(400);
    bool selected = false;
    InFront([&] { selected = GObjIsSelected(table); });
    ASSERT_TRUE(selected) << "the click selects the table";
    const int rows = Rows(table);
    sim.Char('=', wxMOD_SHIFT);
    pump(400);
    EXPECT_EQ(Rows(table), rows + 1) << "typed +";
    sim.Char(WXK_NUMPAD_ADD);
    pump(400);
    EXPECT_EQ(Rows(table), rows + 2) << "keypad +";
    sim.Char(WXK_NUMPAD_SUBTRACT);
    pump(400);
    EXPECT_EQ(Rows(table), rows + 1) << "keypad -";
    sim.Char('-');
    pump(400);
    EXPECT_EQ(Rows(table), rows) << "typed -";
}
