// Motions in the main window: a point on a circle animated from the menu bar runs along the circle
// in the view until the stop row ends it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/docview.h"
#include "app/menubuild.h"
#include "app/shellapp.h"
#include "app/wxmenus.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/motion.h"

namespace {

constexpr COLORREF kBackground = 0xFFFFFF;
constexpr COLORREF kPointColour = 0x2020E0;
constexpr COLORREF kCircleColour = 0x208020;
constexpr double kCx = 200, kCy = 180, kRadius = 90;

wxImage capture(wxWindow* w) {
    const wxSize size = w->GetClientSize();
    const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, origin.x, origin.y);
    }
    return bitmap.ConvertToImage();
}

bool near(const wxImage& image, int x, int y, COLORREF c) {
    return std::abs(image.GetRed(x, y) - int(GetRValue(c))) <= 24 &&
           std::abs(image.GetGreen(x, y) - int(GetGValue(c))) <= 24 &&
           std::abs(image.GetBlue(x, y) - int(GetBValue(c))) <= 24;
}

// Whether a pixel within 1 of (x, y) shows the colour, on screen or in the view's back buffer.
bool colourAround(const wxImage& image, double x, double y, COLORREF c) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near(image, ix + dx, iy + dy, c)) return true;
    return false;
}
bool colourAround(const plat::PixelView& back, double x, double y, COLORREF c) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const COLORREF got = plattest::RgbAt(back, ix + dx, iy + dy);
            if (std::abs(int(GetRValue(got)) - int(GetRValue(c))) <= 24 &&
                std::abs(int(GetGValue(got)) - int(GetGValue(c))) <= 24 &&
                std::abs(int(GetBValue(got)) - int(GetBValue(c))) <= 24)
                return true;
        }
    }
    return false;
}

class ActionButtonUi : public ShellSketchFixture {
  protected:
    // Activates the menu bar's item of the row as a click does; false when it is not enabled.
    bool Activate(int row) {
        MenuFlushUpdates();
        Settle(50);
        int item = -1;
        if (!MenuFirstItemOfRow(row, &item)) return false;
        wxMenu* menu = nullptr;
        wxMenuItem* it = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        if (!it || !it->IsEnabled()) return false;
        gtk_menu_item_activate(GTK_MENU_ITEM(it->GetMenuItem()));
        return true;
    }
    GeomPoint At() const { return PointObjPosition(point_); }

    GObj* point_ = nullptr;
};

TEST_F(ActionButtonUi, AnimateFromTheMenuBarRunsAPointAlongItsCircleUntilStopped) {
    InFront([&] {
        SketchRecord* front = Doc()->Front();
        front->settings.colours[kColourBackground] = kBackground;
        front->settings.colours[kColourPoints] = kPointColour;
        front->settings.colours[kColourCurves] = kCircleColour;
        GObj* circle =
            SceneMake(kRowCircle, {ScenePoint(kCx, kCy), ScenePoint(kCx + kRadius, kCy)});
        ASSERT_NE(circle, nullptr);
        point_ = SceneMake(kRowPointOnPath, {circle});
        ASSERT_NE(point_, nullptr);
        PointObjSetValue(point_, kCx, kCy - kRadius, 1, nullptr, 1);
        DrawPortSetSketchColors(front, &View()->core.port);
        SelClearSelection();
        SelAddObject(point_);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    Settle(300);
    const GeomPoint start = At();
    ASSERT_TRUE(Activate(27)) << "Animirajte";
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions != nullptr; }, 2000));

    // Successive captures of the view show the point at successive places on the circle.
    std::vector<GeomPoint> seen;
    for (int i = 0; i < 3; ++i) {
        Settle(300);
        const GeomPoint at = At();
        EXPECT_NEAR(std::hypot(at.x - kCx, at.y - kCy), kRadius, 0.5);
        const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
        EXPECT_TRUE(colourAround(back, at.x, at.y, kPointColour))
            << "capture " << i << " at " << at.x << "," << at.y;
        if (i == 0) {
            EXPECT_TRUE(colourAround(capture(View()->canvas), at.x, at.y, kPointColour));
        }
        for (const GeomPoint& p : seen)
            EXPECT_GT(std::hypot(at.x - p.x, at.y - p.y), 2) << "capture " << i;
        seen.push_back(at);
    }
    EXPECT_GT(std::hypot(seen[0].x - start.x, seen[0].y - start.y), 2);
    // The place the point left shows no point any more.
    EXPECT_FALSE(
        colourAround(plattest::ViewOf(View()->core.port.backDC), start.x, start.y, kPointColour));

    // The stop row ends the motion: the point stays where it stopped.
    InFront([] { SelClearSelection(); });
    ASSERT_TRUE(Activate(71)) << "the stop row";
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions == nullptr; }, 2000));
    const GeomPoint stopped = At();
    Settle(400);
    EXPECT_EQ(At().x, stopped.x);
    EXPECT_EQ(At().y, stopped.y);
    EXPECT_TRUE(colourAround(plattest::ViewOf(View()->core.port.backDC), stopped.x, stopped.y,
                             kPointColour));
}

}  // namespace
