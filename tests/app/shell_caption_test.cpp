// Captions in the real window: the equation of a selected line, made through its menu row, shows
// "y = ..." and its numbers change while a point of the line is dragged with synthetic input (the
// ink inside the text's bounds changes with them); the width handle of a selected caption, dragged
// to the left, narrows the painted text.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <string>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/fake_services.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

// This value and kRowPointCoordinates are compared with a GObj's constraint field to recognise
// what a command built. kMenuRowCoordinates belongs to a different numbering: it is the row handed
// to ChooseMenuRow, so the values are not interchangeable.
constexpr int kRowLineEquation = 58;
constexpr int kRowPointCoordinates = 57;
constexpr int kMenuRowCoordinates = 45;

// A text object's tree as plain UTF-8 text, choices as shown.
std::string PlainTextOf(GObj* obj) {
    // The cast is unchecked, so callers must pass a text object. One without a tree gives the
    // literal "null", which keeps a failing expectation readable.
    MfsNode* tree = reinterpret_cast<TextObject*>(obj)->tree;
    if (!tree) return "null";
    MfsWriteContext ctx{nullptr, nullptr, uint16_t(kMfsWritePlain | kMfsWriteChoicesResolved), 8,
                        nullptr};
    // The writer runs twice with the same context: first without a buffer to learn the length,
    // then into a string of exactly that size.
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    return out;
}

// Three coordinate spaces meet here. Tests state positions in client pixels, objects live in
// sketch coordinates (client plus the window's left and top), and synthetic input needs screen
// coordinates. Screen and Client do the conversions, so a position must be converted once and in
// the right direction.
class CaptionUi : public ShellSketchFixture {
  protected:
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    wxPoint Client(int x, int y) {
        // With a window whose left is 20, sketch x 170 becomes client x 150, the reverse of the
        // addition the tests do when placing points.
        const Rect16 w = Front()->window;
        return wxPoint(x - w.left, y - w.top);
    }
    // The view buffer's pixels inside a sketch rectangle that differ from the background, as one
    // string (a pixel map) and as their rightmost column.
    struct Ink {
        // One '#' or '.' per scanned pixel, row after row with no separators. Two maps are
        // comparable only when they were taken over the same rectangle.
        std::string map;
        int count = 0;
        // A client column, not an offset within the rectangle, so values from different rectangles
        // can be compared. It stays -1 when no ink is found.
        int right = -1;
    };
    Ink InkIn(const Rect16& r) {
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        // The background colour is sampled near the buffer's bottom right corner. A scene must
        // leave that pixel unpainted, or ink and background would be told apart wrongly.
        const COLORREF background = plattest::RgbAt(v, v.width - 5, v.height - 5);
        Ink ink;
        const wxPoint a = Client(r.left, r.top), b = Client(r.right, r.bottom);
        // Right and bottom edges are scanned inclusively, and parts of the rectangle outside the
        // buffer are skipped, so a partly hidden text gives a shorter map.
        for (int y = std::max(0, a.y); y <= b.y && y < v.height; ++y)
            for (int x = std::max(0, a.x); x <= b.x && x < v.width; ++x) {
                const bool on = plattest::RgbAt(v, x, y) != background;
                ink.map.push_back(on ? '#' : '.');
                if (on) {
                    ++ink.count;
                    ink.right = std::max(ink.right, x);
                }
            }
        return ink;
    }
    // Both ends are client positions. The pauses let the application handle each press, move and
    // release before the next one arrives.
    void Drag(wxPoint from, wxPoint to) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(from));
        Settle(150);
        sim.MouseDown();
        Settle(150);
        // Multiplying before dividing makes the sixth step land exactly on the target despite
        // integer rounding: for a shift of -200 the offsets are -33, -66, -100, -133, -166 and
        // -200.
        for (int i = 1; i <= 6; ++i) {
            sim.MouseMove(Screen(
                wxPoint(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6)));
            Settle(60);
        }
        sim.MouseUp();
        Settle(300);
    }
    // The item whose shown text is the given one, brought up to date; -1 when none.
    int ItemNamed(const std::u16string& name) {
        // Pending menu changes are applied first, because the texts and enabled states depend on
        // the selection just made.
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            // Slots without an item are skipped; the index returned is the slot number, which
            // RunKernelItem and MenuItemAt take.
            if (!it) continue;
            char16_t text[256];
            MenuItemText(i, text, 256);
            if (name == text) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(CaptionUi, AnEquationFollowsTheDraggedPoint) {
    // The drag changes the slope, so the equation must change: the line first drops 50 pixels over
    // 150, afterwards 110 over 150.
    const wxPoint a(150, 150), b(300, 200), moved(300, 260);
    GObj* line = nullptr;
    GObj* end = nullptr;
    InFront([&] {
        const Rect16 w = Front()->window;
        GObj* first = ScenePoint(a.x + w.left, a.y + w.top);
        end = ScenePoint(b.x + w.left, b.y + w.top);
        line = SceneMake(kRowLine, {first, end});
        SelClearSelection();
        SelAddObject(line);
    });
    ASSERT_NE(line, nullptr);
    Settle(200);
    // The match is exact, so the test depends on the menu being shown in Croatian.
    const int item = ItemNamed(u"Jednadžba");
    ASSERT_GE(item, 0) << "the equation row";
    ASSERT_EQ(MenuItemAt(item)->enabled, 1);
    RunKernelItem(item);
    GObj* equation = nullptr;
    // The object list is searched again on each poll until the new equation turns up; its pointer
    // is then used for the rest of the test.
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            for (GObj* o = Front()->firstObject; o; o = o->listNext)
                if (o->constraint == kRowLineEquation) equation = o;
            return equation != nullptr;
        },
        3000))
        << "the equation made";
    Settle(300);
    std::string before;
    InFront([&] { before = PlainTextOf(equation); });
    EXPECT_NE(before.find("y = "), std::string::npos) << before;
    // Copied by value, because the equation's own bounds can change during the drag. Scanning the
    // same pixels before and after is what makes the two maps comparable.
    const Rect16 box = equation->bounds;
    const Ink inkBefore = InkIn(box);
    EXPECT_GT(inkBefore.count, 20) << "the text is painted";

    // The arrow tool has to be active before the press for the gesture to move the point.
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    Drag(b, moved);
    std::string after;
    InFront([&] { after = PlainTextOf(equation); });
    EXPECT_NE(after, before) << "the numbers changed";
    EXPECT_NE(after.find("y = "), std::string::npos) << after;
    EXPECT_NE(InkIn(box).map, inkBefore.map) << "the painted digits changed";
    // Here the current bounds are used, since the new text may have another size or place.
    EXPECT_GT(InkIn(equation->bounds).count, 20);
}

// "Koordinate" from the menu with a point selected: its abscissa and ordinate as two measurements
// in the default coordinate system the row makes. Dragging the point changes the digits of both,
// on screen too.
TEST_F(CaptionUi, CoordinatesOfAPointFollowItWhenDragged) {
    // The drag moves the point by 60 across and 80 down. Both directions are needed, as a purely
    // horizontal move would leave the ordinate's digits unchanged.
    const wxPoint at(200, 150), moved(260, 230);
    GObj* point = nullptr;
    InFront([&] {
        const Rect16 w = Front()->window;
        point = ScenePoint(at.x + w.left, at.y + w.top);
        ASSERT_NE(point, nullptr);
        LabelSetTextUser(point, u"A", 0);
        SelClearSelection();
        SelAddObject(point);
    });
    // A failed ASSERT inside the lambda returns from the lambda alone, so the check is repeated
    // here to stop the test itself.
    ASSERT_NE(point, nullptr);
    Settle(200);
    // Walks the whole list and keeps the last match, or null when there is none.
    auto newest = [&](int construction) {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == construction) found = o;
        return found;
    };
    const int item = ItemNamed(u"Koordinate");
    ASSERT_GE(item, 0) << "the coordinates row";
    ASSERT_EQ(MenuItemAt(item)->enabled, 1);
    RunKernelItem(item);
    ASSERT_TRUE(ShellRunUntil([&] { return newest(73) && newest(74); }, 3000))
        << "abscissa and ordinate made";
    GObj* system = nullptr;
    for (GObj* o = Front()->firstObject; o; o = o->listNext)
        if (o->objClass == kClassCoordSystem) system = o;
    ASSERT_NE(system, nullptr) << "the default system was made";
    GObj* texts[2] = {newest(73), newest(74)};
    InFront([&] {
        for (GObj* t : texts) {
            // Parent order matters: the point comes first, the coordinate system second.
            EXPECT_EQ(GObjListAt(t->parents, 0), point);
            EXPECT_EQ(GObjListAt(t->parents, 1), system);
        }
        SelClearSelection();
        SketchUnionUpdateRect(nullptr);
    });
    Settle(300);

    std::string before[2];
    Ink inkBefore[2];
    Rect16 boxes[2];
    InFront([&] {
        for (int i = 0; i < 2; ++i) before[i] = PlainTextOf(texts[i]);
    });
    for (int i = 0; i < 2; ++i) {
        // The boxes from before the drag are kept so that the final comparison scans the same
        // pixels.
        boxes[i] = texts[i]->bounds;
        inkBefore[i] = InkIn(boxes[i]);
        EXPECT_GT(inkBefore[i].count, 20) << before[i] << ": painted";
        EXPECT_NE(before[i].find("A"), std::string::npos) << before[i] << ": names its point";
    }

    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    Drag(at, moved);
    for (int i = 0; i < 2; ++i) {
        std::string after;
        InFront([&] { after = PlainTextOf(texts[i]); });
        EXPECT_NE(after, before[i]) << "the numbers changed";
        EXPECT_NE(InkIn(boxes[i]).map, inkBefore[i].map) << after << ": the painted digits";
    }
}

// "Koordinate" chosen from the menu bar with a point and a coordinate system selected: one text
// "A: (x, y)" of the point in that system, painted; dragging the point changes its digits, on
// screen too; Undo removes it.
TEST_F(CaptionUi, CoordinatesTextOfAPointInASelectedSystem) {
    const wxPoint at(220, 160), moved(290, 110);
    GObj* point = nullptr;
    GObj* system = nullptr;
    InFront([&] {
        // The system is obtained before the command runs, so the test can later check that the
        // text uses this very one.
        system = CommandServicesDefault()->GraphMarkedOrDefaultCoordSys();
        const Rect16 w = Front()->window;
        point = ScenePoint(at.x + w.left, at.y + w.top);
        ASSERT_NE(point, nullptr);
        LabelSetTextUser(point, u"A", 0);
        SelClearSelection();
        SelAddObject(point);
        SelAddObject(system);
        SketchUnionUpdateRect(nullptr);
    });
    ASSERT_NE(point, nullptr);
    ASSERT_NE(system, nullptr);
    Settle(300);
    auto coordsText = [&] {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == kRowPointCoordinates) found = o;
        return found;
    };
    // With no such text beforehand, the one found after the menu choice must come from that
    // choice.
    ASSERT_EQ(coordsText(), nullptr);
    ASSERT_TRUE(ChooseMenuRow(kMenuRowCoordinates)) << "the coordinates row is enabled";
    ASSERT_TRUE(ShellRunUntil([&] { return coordsText() != nullptr; }, 3000)) << "the text made";
    GObj* text = coordsText();
    InFront([&] {
        EXPECT_EQ(GObjListAt(text->parents, 0), point);
        EXPECT_EQ(GObjListAt(text->parents, 1), system);
        SelClearSelection();
        SketchUnionUpdateRect(nullptr);
    });
    Settle(300);
    std::string before;
    InFront([&] { before = PlainTextOf(text); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(before.rfind("A: (", 0), 0u) << before;
    EXPECT_NE(before.find(", "), std::string::npos) << before;
    EXPECT_EQ(before.back(), ')') << before;
    const Rect16 box = text->bounds;
    const Ink inkBefore = InkIn(box);
    EXPECT_GT(inkBefore.count, 20) << before << ": painted";

    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    Drag(at, moved);
    std::string after;
    InFront([&] { after = PlainTextOf(text); });
    EXPECT_NE(after, before) << "the numbers changed";
    EXPECT_EQ(after.rfind("A: (", 0), 0u) << after;
    EXPECT_NE(InkIn(box).map, inkBefore.map) << after << ": the painted digits";

    // Ctrl+Z undoes the drag, then the text: it leaves the page and the screen.
    wxUIActionSimulator sim;
    sim.MouseMove(Screen(wxPoint(400, 300)));
    Settle(100);
    for (int i = 0; i < 2; ++i) {
        sim.Char('z', wxMOD_CONTROL);
        Settle(300);
    }
    ASSERT_TRUE(ShellRunUntil([&] { return coordsText() == nullptr; }, 2000));
    Settle(300);
    // What stays inside its box is the axes' and the grid's ink.
    EXPECT_LT(InkIn(box).count, inkBefore.count / 2) << "the text is gone from the screen";
}

TEST_F(CaptionUi, TheWidthHandleDragNarrowsAPaintedCaption) {
    GObj* caption = nullptr;
    InFront([&] {
        // Made as an object only: the in-place editor is not opened.
        TextServices noEdit = *TextServicesDefault();
        noEdit.TxtBeginEdit = [](GObj*, int, int, int) {};
        // Declared after noEdit, so it is destroyed first and the replaced table outlives the
        // guard that refers to it.
        TextServicesGuard guard(noEdit);
        caption = CaptionNewAtPointBody(Front()->window.left + 60, Front()->window.top + 80, 0, 0);
        ASSERT_NE(caption, nullptr);
        auto* t = reinterpret_cast<TextObject*>(caption);
        // The initial tree is freed before its pointer is overwritten, otherwise it would leak.
        MfsTreeFree(t->tree);
        const std::u16string words =
            u"Kut između pravaca p i q je pravi kut, a njihovo sjecište je točka S.";
        t->tree = MfsNewTextNodeW(nullptr, words.data(), int(words.size()));
        // The call receives the address of the tree pointer, so the root may be replaced; read
        // t->tree again afterwards instead of keeping an older copy.
        ASSERT_TRUE(MfsSetWrapWidth(&t->tree, 400, 1));
        // Layout comes before invalidation so that the bounds already fit the new words and wrap
        // width.
        ObjClassRelayout(0, caption);
        SketchInvalidateObject(caption);
        SelClearSelection();
        SelAddObject(caption);
    });
    ASSERT_NE(caption, nullptr);
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(300);
    const Rect16 before = caption->bounds;
    const Ink wide = InkIn(before);
    ASSERT_GT(wide.count, 50) << "the caption is painted";
    // The drag starts at the bottom right corner of the bounds and keeps its height, so only the
    // width is pulled.
    const wxPoint corner = Client(before.right, before.bottom);
    Drag(corner, wxPoint(corner.x - 200, corner.y));
    const Rect16 after = caption->bounds;
    EXPECT_LT(after.right - after.left, before.right - before.left) << "narrower";
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top) << "wrapped onto more rows";
    // The old rectangle extended down to the new bottom. It still covers the strip the text has
    // left, so ink remaining there would push the rightmost column out and fail the last check.
    Rect16 both = before;
    both.bottom = std::max(before.bottom, after.bottom);
    const Ink narrow = InkIn(both);
    EXPECT_GT(narrow.count, 50);
    // The handle moves 200 pixels but only 100 are demanded, because lines break between words and
    // the ink need not end at the new width.
    EXPECT_LT(narrow.right, wide.right - 100) << "the painted text ends further left";
}
