// Editing a text in place in the real window under the display server: the text tool from the
// palette, a double click on empty space, typed keys and committed characters, Enter at the very
// end, the caret blinking on the screen, undo inside the edit, Esc committing one caption, the
// edit menu's Undo removing it; a press on the caption edits it again in place.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <string>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "calc/calcobj.h"
#include "draw/portgdi.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "text/caption.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/txtedit.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"

namespace {

class TextEditUi : public ShellSketchFixture {
  protected:
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    wxPoint Client(int x, int y) {
        const Rect16 w = Front()->window;
        return wxPoint(x - w.left, y - w.top);
    }
    // Characters as an input method commits them: char events with their Unicode values.
    void Commit(const std::u16string& text) {
        for (char16_t c : text) {
            wxKeyEvent event(wxEVT_CHAR);
            event.m_uniChar = c;
            event.m_keyCode = c < 128 ? int(c) : int(WXK_NONE);
            event.SetEventObject(View()->canvas);
            View()->canvas->GetEventHandler()->ProcessEvent(event);
            Settle(20);
        }
    }
    int Captions() {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassText && o->hidden != 4) ++n;
        return n;
    }
    std::u16string Edited() {
        MfsEditor* e = Front()->textEditor;
        return e ? MfsTreePlainText(e->tree) : u"no editor";
    }
    // The edit menu's Undo (not Redo) item, brought up to date.
    int UndoItem() {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == kExecUndoRedo && !(it->argument & 1)) return i;
        }
        return -1;
    }
};

}  // namespace

TEST_F(TextEditUi, ACaptionTypedInPlaceCommitsAsOneUndoableCaption) {
    wxUIActionSimulator sim;
    PaletteRunCommand(kPaletteCommandBase + kToolText);
    Settle(100);
    const wxPoint at(160, 120);
    sim.MouseMove(Screen(at));
    Settle(150);
    sim.MouseDblClick();
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000))
        << "the double click opens an editor";
    EXPECT_EQ(TxtEditMode(), kTxtEditText);
    GObj* caption = TxtEditedObject();
    ASSERT_NE(caption, nullptr);

    sim.Text("Trokut ");
    Settle(200);
    Commit(u"čćžšđ ČĆŽŠĐ");
    Settle(100);
    EXPECT_EQ(Edited(), u"Trokut čćžšđ ČĆŽŠĐ");

    // Enter at the very end adds a row; typing goes on in it.
    sim.Char(WXK_RETURN);
    Settle(100);
    sim.Text("ab");
    Settle(200);
    EXPECT_EQ(Edited(), u"Trokut čćžšđ ČĆŽŠĐ\r\nab");

    // The caret blinks: its column inverts between two looks 600 ms apart on the back buffer.
    const MfsEditor* e = Front()->textEditor;
    ASSERT_NE(e, nullptr);
    const int caretX = DrawPortPointX(e->caretTop);
    const int caretTop = DrawPortPointY(e->caretTop), caretBottom = DrawPortPointY(e->caretBottom);
    // The inked pixels of the caret's column, read from the screen.
    const auto column = [&] {
        const wxImage shot = ScreenCapture(View()->canvas);
        const wxPoint top = Client(caretX, caretTop);
        int n = 0;
        for (int y = top.y; y < top.y + (caretBottom - caretTop); ++y)
            if (y >= 0 && y < shot.GetHeight() && top.x >= 0 && top.x < shot.GetWidth() &&
                shot.GetRed(top.x, y) < 128)
                ++n;
        return n;
    };
    std::string looks;
    bool changed = false;
    int first = -1;
    for (int i = 0; i < 6; ++i) {
        const int n = column();
        looks += std::to_string(n) + " ";
        if (first < 0) first = n;
        changed = changed || n != first;
        Settle(300);
    }
    EXPECT_TRUE(changed) << "the caret column blinks: " << looks;

    // Undo inside the edit takes back the typing since the last caret move (the one step).
    sim.Char(WXK_LEFT);
    Settle(100);
    sim.Text("Z");
    Settle(100);
    EXPECT_EQ(Edited(), u"Trokut čćžšđ ČĆŽŠĐ\r\naZb");
    sim.Char('z', wxMOD_CONTROL);
    Settle(200);
    EXPECT_EQ(Edited(), u"Trokut čćžšđ ČĆŽŠĐ\r\nab");

    // Esc commits the caption; it shows ink in its box.
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));
    Settle(300);
    EXPECT_EQ(Captions(), 1);
    EXPECT_EQ(MfsTreePlainText(reinterpret_cast<TextObject*>(caption)->tree),
              u"Trokut čćžšđ ČĆŽŠĐ\r\nab");
    const Rect16 box = caption->bounds;
    int ink = 0;
    for (int x = box.left; x < box.right; x += 3)
        ink += ViewInked(View(), Client(x, (box.top * 3 + box.bottom) / 4), 1);
    EXPECT_GT(ink, 0) << "the caption is painted";

    // A press on the caption edits it again in place, at the caret under the press.
    sim.MouseMove(Screen(Client(box.left + 3, (box.top * 3 + box.bottom) / 4)));
    Settle(150);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 2000));
    EXPECT_EQ(TxtEditedObject(), caption);
    EXPECT_LE(Front()->textEditor->selEnd, 1);
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));

    // The edit menu's Undo removes the whole edit: the caption is gone.
    const int undo = UndoItem();
    ASSERT_GE(undo, 0);
    RunKernelItem(undo);
    Settle(200);
    EXPECT_EQ(Captions(), 0);
}

namespace {

class TextEditStructuresUi : public TextEditUi {
  protected:
    // A notation command of the main frame, as the notation bar's buttons send it.
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(id));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        Settle(100);
    }
    std::string Dump() {
        MfsEditor* e = Front()->textEditor;
        return e ? MfsDumpTree(e->tree) : "no editor";
    }
};

}  // namespace

TEST_F(TextEditStructuresUi, NotationCommandsBuildAFractionAnExponentAndARoot) {
    wxUIActionSimulator sim;
    PaletteRunCommand(kPaletteCommandBase + kToolText);
    Settle(100);
    sim.MouseMove(Screen(wxPoint(120, 100)));
    Settle(150);
    sim.MouseDblClick();
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
    // 32804, "1", Down, "2": a fraction one over two.
    Command(32804);
    sim.Text("1");
    Settle(100);
    sim.Char(WXK_DOWN);
    Settle(100);
    sim.Text("2");
    Settle(100);
    EXPECT_NE(Dump().find("/(T[1],T[2])"), std::string::npos) << Dump();
    // End, "x", 32806, "2", "3": x to the power 23.
    sim.Char(WXK_END);
    Settle(100);
    sim.Text("x");
    Settle(100);
    Command(32806);
    sim.Text("23");
    Settle(200);
    EXPECT_NE(Dump().find("T[23]"), std::string::npos) << Dump();
    // 32805, "2": a root of two.
    sim.Char(WXK_END);
    Settle(100);
    Command(32805);
    sim.Text("2");
    Settle(200);
    EXPECT_NE(Dump().find("R(T[2])"), std::string::npos) << Dump();
    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));
    // Without an edit the commands do nothing.
    Command(32804);
    EXPECT_EQ(Front()->textEditor, nullptr);
}

TEST_F(TextEditStructuresUi, AClickOnAParametersValueEditsItInPlace) {
    GObj* p = nullptr;
    InFront([&] {
        p = calctest::MakeParameter(5, 1, 64);
        auto* c = reinterpret_cast<CalcObject*>(p);
        c->inPlaceEditing = 1;
        c->part.num.captionMode = 3;
        c->text.x = int16_t(Front()->window.left + 100);
        c->text.y = int16_t(Front()->window.top + 100);
        CaptionBuildNameValue(p);
        CaptionRefreshValue(p);
        ObjClassRelayout(0, p);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    Settle(300);
    Rect16 field{};
    InFront([&] { ASSERT_TRUE(TextObjRefBounds(kCaptionSlotExtra, p, &field)); });
    wxUIActionSimulator sim;
    PaletteRunCommand(kPaletteCommandBase + kToolText);
    Settle(100);
    sim.MouseMove(Screen(Client((field.left + field.right) / 2, (field.top + field.bottom) / 2)));
    Settle(150);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
    EXPECT_EQ(TxtEditMode(), kTxtEditParam);
    // The caret is in the value: End, then Backspace over the old digits.
    sim.Char(WXK_END);
    for (int i = 0; i < 8; ++i) sim.Char(WXK_BACK);
    Settle(100);
    EXPECT_EQ(MfsTreePlainText(Front()->textEditor->tree), u"");
    sim.Text("3");
    Settle(100);
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));
    EXPECT_EQ(reinterpret_cast<CalcObject*>(p)->part.num.value, 3);
}
