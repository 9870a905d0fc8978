// Editing a text in place in the real window under the display server: the text tool from the
// palette, a double click on empty space, typed keys and committed characters, Enter at the very
// end, the caret blinking on the screen, undo inside the edit, Esc committing one caption, the
// edit menu's Undo removing it; a press on the caption edits it again in place.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "docfile/docio.h"
#include "draw/portgdi.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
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
    // The first item of the menus that runs an execute handler, brought up to date; -1 none.
    int ItemOf(int execute) {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == execute) return i;
        }
        return -1;
    }
    // The written markup of a tree (UTF-16, no callbacks).
    static std::u16string Markup(MfsNode* tree) {
        MfsWriteContext ctx{nullptr, nullptr, 0, 8, nullptr};
        std::u16string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), u'\0');
        MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
        return out;
    }
    std::string Dump() {
        MfsEditor* e = Front()->textEditor;
        return e ? MfsDumpTree(e->tree) : "no editor";
    }
    std::u16string LabelText(GObj* obj) {
        int length = 0;
        const char16_t* text = nullptr;
        InFront([&] { text = LabelGetText(obj, 0, &length); });
        return text ? std::u16string(text, size_t(length)) : u"";
    }
    // Shows a point's label, paints it, and double clicks its middle with the text tool; the
    // label's rectangle then.
    void DoubleClickLabel(GObj* point, Rect16* shown = nullptr) {
        InFront([&] {
            LabelShow(point, 1, nullptr, 1);
            ViewPaintRefresh(1);
        });
        Rect16 label{};
        ASSERT_TRUE(ShellRunUntil(
            [&] {
                int known = 0;
                InFront([&] { known = LabelGetRect(point, &label); });
                return known != 0;
            },
            2000))
            << "the shown label has a rectangle";
        if (shown) *shown = label;
        const wxPoint middle =
            Client((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        ASSERT_GT(Inked(middle, std::max(1, (label.bottom - label.top) / 2 - 1)), 0)
            << "the label is painted where the click goes";
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(middle));
        Settle(150);
        sim.MouseDblClick();
    }
    // Opens a new caption's editor with the text tool by a double click at a client point.
    void OpenNewCaption(wxUIActionSimulator& sim, wxPoint at) {
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        sim.MouseMove(Screen(at));
        Settle(150);
        sim.MouseDblClick();
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000))
            << "the double click opens an editor";
    }
    // A new caption opened at a client point with the words typed into it; null when the editor
    // did not open or the words did not arrive.
    GObj* TypeNewCaption(wxUIActionSimulator& sim, wxPoint at, const char* words) {
        OpenNewCaption(sim, at);
        GObj* caption = TxtEditedObject();
        if (!caption) return nullptr;
        sim.Text(words);
        const std::u16string wide = WxToWide(wxString::FromUTF8(words));
        if (!ShellRunUntil([&] { return Edited() == wide; }, 3000)) {
            ADD_FAILURE() << "the typed words reach the editor";
            return nullptr;
        }
        return caption;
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
    // The synthetic keys go through the display server; the committed characters below do not,
    // so they wait until the keys have arrived.
    ASSERT_TRUE(ShellRunUntil([&] { return Edited() == u"Trokut "; }, 3000));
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

// Shift+Home selects the row, Ctrl+B makes it bold and Ctrl+Z inside the edit takes the bold back;
// the Edit menu's Cut takes the text and leaves the objects, Paste brings the bold text back; the
// committed caption writes the bold markup. Shift goes down and up together with Home, as when
// typing ahead: by the time Home is handled the keyboard has no Shift any more, and the key's own
// modifiers must count.
TEST_F(TextEditUi, ShiftHomeCtrlBCutAndPasteAndTheWrittenMarkup) {
    GObj* point = LabelledPoint(wxPoint(60, 60), u"A");
    ASSERT_NE(point, nullptr);
    wxUIActionSimulator sim;
    GObj* caption = TypeNewCaption(sim, wxPoint(200, 150), "Kut ab");
    ASSERT_NE(caption, nullptr);
    sim.Char(WXK_HOME, wxMOD_SHIFT);
    MfsEditor* e = Front()->textEditor;
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(ShellRunUntil([&] { return e->selStart != e->selEnd; }, 3000));
    EXPECT_EQ(e->selStart, 0);
    EXPECT_EQ(e->selEnd, 6);
    sim.Char('b', wxMOD_CONTROL);
    Settle(200);
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();
    sim.Char('z', wxMOD_CONTROL);
    Settle(200);
    EXPECT_EQ(Dump().find("W2"), std::string::npos) << Dump();
    EXPECT_EQ(Edited(), u"Kut ab");
    sim.Char('b', wxMOD_CONTROL);
    Settle(200);
    ASSERT_NE(Dump().find("W2"), std::string::npos) << Dump();

    // Edit > Cut while editing: the text goes, the point stays.
    const int objectsBefore = [&] {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) ++n;
        return n;
    }();
    const int cut = ItemOf(53);
    ASSERT_GE(cut, 0);
    RunKernelItem(cut);
    EXPECT_EQ(Edited(), u"");
    ASSERT_NE(Front()->textEditor, nullptr) << "the cut keeps the edit";
    int objectsAfter = 0;
    for (GObj* o = Front()->firstObject; o; o = o->listNext) ++objectsAfter;
    EXPECT_EQ(objectsAfter, objectsBefore);
    EXPECT_TRUE(ObjRefIsLive(ObjRefOf(point)));
    // Edit > Paste puts the bold text back at the caret.
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            const int paste = ItemOf(55);
            const MenuItem* it = paste >= 0 ? MenuItemAt(paste) : nullptr;
            return it && it->enabled;
        },
        2000))
        << "the clipboard's text enables Paste";
    RunKernelItem(ItemOf(55));
    EXPECT_EQ(Edited(), u"Kut ab");
    EXPECT_NE(Dump().find("W2"), std::string::npos) << Dump();

    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));
    const std::u16string markup = Markup(reinterpret_cast<TextObject*>(caption)->tree);
    EXPECT_NE(markup.find(u"W2"), std::u16string::npos);
    EXPECT_NE(markup.find(u"Kut ab"), std::u16string::npos);
    EXPECT_EQ(MfsTreePlainText(reinterpret_cast<TextObject*>(caption)->tree), u"Kut ab");
}

// A double click on a point's label with the text tool opens the point's properties, not an edit.
// The label is shown and painted first, so its rectangle is known where the click lands.
TEST_F(TextEditUi, ADoubleClickOnAPointsLabelOpensItsProperties) {
    GObj* point = LabelledPoint(wxPoint(120, 120), u"A");
    ASSERT_NE(point, nullptr);
    GObj* shown = nullptr;
    WhileReady([] { return ShownPropSheet() != nullptr; },
               [&] {
                   CPropDlg* d = ShownPropSheet();
                   if (!d) return;
                   shown = d->Object();
                   d->EndModal(wxID_CANCEL);
               });
    ASSERT_NO_FATAL_FAILURE(DoubleClickLabel(point));
    ASSERT_TRUE(ShellRunUntil([&] { return shown != nullptr && !ShownPropSheet(); }, 10000))
        << "the sheet opens";
    EXPECT_EQ(shown, point);
    Settle(200);
    EXPECT_EQ(Front()->textEditor, nullptr);
    EXPECT_EQ(Captions(), 0);
    EXPECT_EQ(LabelText(point), u"A") << "Cancel keeps the label";
}

// The sheet that double click opens takes a new label typed into its label page's field; OK shows
// it on the point, in the sketch too, and the edit menu's Undo brings the old label back.
TEST_F(TextEditUi, ALabelTypedInTheSheetTheLabelOpenedShowsAndOneUndoTakesItBack) {
    GObj* point = LabelledPoint(wxPoint(120, 120), u"A");
    ASSERT_NE(point, nullptr);
    wxUIActionSimulator sim;
    GObj* sheetObject = nullptr;
    std::u16string typed;
    bool closed = false;
    WhileReady([] { return ShownPropSheet() != nullptr; },
               [&] {
                   CPropDlg* d = ShownPropSheet();
                   if (!d) return;
                   sheetObject = d->Object();
                   DVNPropPage* page = PropSheetShowPage(d, 169);
                   auto* edit = dynamic_cast<wxTextCtrl*>(page ? DlgControl(page, 1064) : nullptr);
                   if (!edit) {
                       ADD_FAILURE() << "the sheet has the label page and its field";
                       d->EndModal(wxID_CANCEL);
                       closed = true;
                       return;
                   }
                   DialogClick(sim, edit);
                   edit->SelectAll();
                   sim.Text("T2");
                   DialogPump(300);
                   typed = WxToWide(edit->GetValue());
                   DialogClick(sim, DlgControl(d, 1), false);  // OK
                   closed = true;
               });
    Rect16 first{};
    ASSERT_NO_FATAL_FAILURE(DoubleClickLabel(point, &first));
    ASSERT_TRUE(ShellRunUntil([&] { return closed && !ShownPropSheet(); }, 10000))
        << "the sheet opens and closes";
    EXPECT_EQ(sheetObject, point);
    EXPECT_EQ(typed, u"T2");
    EXPECT_EQ(LabelText(point), u"T2");
    EXPECT_EQ(point->label.shown, 1);
    EXPECT_EQ(Front()->textEditor, nullptr);
    EXPECT_EQ(Captions(), 0);
    // The new label is painted where it stands now.
    Settle(300);
    Rect16 box{};
    InFront([&] { LabelGetRect(point, &box); });
    ASSERT_FALSE(Rect16IsEmpty(&box));
    EXPECT_GT(Inked(Client((box.left + box.right) / 2, (box.top + box.bottom) / 2),
                    std::max(1, std::min(box.right - box.left, box.bottom - box.top) / 2 - 1)),
              0);

    // One step of the edit menu's Undo: the old label.
    const int undo = UndoItem();
    ASSERT_GE(undo, 0);
    RunKernelItem(undo);
    Settle(200);
    EXPECT_EQ(LabelText(point), u"A");
    EXPECT_EQ(point->label.shown, 1);
    // In the size it had: the sheet kept the label's style.
    InFront([&] { LabelGetRect(point, &box); });
    EXPECT_EQ(box.right - box.left, first.right - first.left);
    EXPECT_EQ(box.bottom - box.top, first.bottom - first.top);
}

// With a caption being edited, a click on a point inserts the point's reference; a press on the
// point where two segments meet, dragged into their angle, shows the angle preview, and its
// release makes the angle mark, whose reference goes in. Esc commits a text whose parents are
// the point and the mark.
// Saving while a text is edited in place saves the text as typed: the edit is committed, and the
// file holds the text shown, with its words. A new text saved by Ctrl+S, then the text edited again
// and saved by the File menu, each read back from the file by the reader.
TEST_F(TextEditUi, SavingWhileEditingWritesTheTextAsTyped) {
    char folder[] = "/tmp/dv-textsave-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/t.dvn";
    ASSERT_TRUE(Doc()->DoSave(wxString::FromUTF8(path), true));  // bound: Ctrl+S asks nothing
    // The file's texts, each as "words" or "hidden:words".
    const auto textsInFile = [&] {
        std::vector<std::u16string> out;
        DocIoOpened opened{};
        const int code = DocIoOpen(WxToWide(wxString::FromUTF8(path)).c_str(), 0, 0, &opened);
        KernelFree(opened.message);
        if (code >= 20 || !opened.doc) return out;
        for (GObj* o = opened.doc->frontPage->firstObject; o; o = o->listNext)
            if (o->objClass == kClassText)
                out.push_back((o->hidden ? u"hidden:" : u"") +
                              MfsTreePlainText(reinterpret_cast<TextObject*>(o)->tree));
        DocFree(opened.doc);
        return out;
    };
    const auto Joined = [](const std::vector<std::u16string>& texts) {
        std::string out = "the file's texts:";
        for (const std::u16string& t : texts) out += " \"" + WxFromWide(t).utf8_string() + "\"";
        return out;
    };
    const auto saveByKey = [&](const std::u16string& expected) {
        wxUIActionSimulator sim;
        sim.Char('s', wxMOD_CONTROL);
        return ShellRunUntil([&] { return textsInFile() == std::vector{expected}; }, 4000);
    };

    // The File menu opened by its key and its Save item chosen, as a click on it does.
    const auto saveByMenu = [&](const std::u16string& expected) {
        wxMenuItem* item = nullptr;
        for (wxMenuItem* m : app_->MainFrame()->GetMenuBar()->GetMenu(0)->GetMenuItems())
            if (m->GetItemLabelText().StartsWith("Spremite") &&
                !m->GetItemLabelText().Contains("kao"))
                item = m;
        if (!item || !item->GetMenuItem()) {
            ADD_FAILURE() << "the File menu has no Save item";
            return false;
        }
        GtkWidget* widget = item->GetMenuItem();
        wxUIActionSimulator sim;
        sim.KeyDown(WXK_F10);
        sim.KeyUp(WXK_F10);
        if (!ShellRunUntil([&] { return gtk_widget_get_mapped(widget) != 0; }, 3000)) {
            ADD_FAILURE() << "F10 opened no File menu";
            return false;
        }
        gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(widget)), widget, TRUE);
        return ShellRunUntil([&] { return textsInFile() == std::vector{expected}; }, 4000);
    };

    wxUIActionSimulator sim;
    GObj* caption = TypeNewCaption(sim, wxPoint(160, 120), "Trokut");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(saveByKey(u"Trokut")) << Joined(textsInFile());
    EXPECT_EQ(Front()->textEditor, nullptr) << "the save commits the edit";
    EXPECT_EQ(Captions(), 1) << "the text shows on the page";

    // Edited again: a click at its start, a typed word, Ctrl+S.
    const Rect16 box = caption->bounds;
    sim.MouseMove(Screen(Client(box.left + 3, (box.top * 3 + box.bottom) / 4)));
    Settle(150);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 2000));
    sim.Char(WXK_HOME);
    sim.Text("Novi ");
    ASSERT_TRUE(ShellRunUntil([&] { return Edited() == u"Novi Trokut"; }, 3000));
    EXPECT_TRUE(saveByMenu(u"Novi Trokut")) << Joined(textsInFile());
    EXPECT_EQ(Front()->textEditor, nullptr);
    EXPECT_EQ(Captions(), 1);
    std::filesystem::remove_all(folder);
}

TEST_F(TextEditUi, TypingGoesOnInTheCaptionAfterTheFormatBarsBoxes) {
    // A size typed and entered in the format bar, or a font name entered, gives the keys back to
    // the caption edited in place: the letters typed next go on in it, none is lost.
    wxUIActionSimulator sim;
    GObj* caption = TypeNewCaption(sim, wxPoint(160, 120), "ab");
    ASSERT_NE(caption, nullptr);
    auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
    ASSERT_NE(frame, nullptr);
    CFormatBar* bar = frame->FormatBar();
    InFront([] { CmdTextPaletteToggle(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(200);
    const struct {
        const char* box;
        wxWindow* click;
        const char* typed;  // into the box, then Return
        const char* next;   // typed after it
        const char16_t* edited;
    } cases[] = {
        {"the size box", bar->SizeBox(), "20", "cd", u"abcd"},
        {"the font box", bar->FontBox()->GetTextCtrl(), nullptr, "ef", u"abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        ASSERT_NE(c.click, nullptr);
        // In the box's text, not on its list's button.
        sim.MouseMove(c.click->ClientToScreen(wxPoint(10, c.click->GetSize().y / 2)));
        Settle(100);
        sim.MouseClick();
        Settle(200);
        if (c.typed) {
            sim.Char('a', wxMOD_CONTROL);
            sim.Text(c.typed);
        }
        sim.Char(WXK_RETURN);
        Settle(200);
        ASSERT_NE(Front()->textEditor, nullptr) << "the edit goes on";
        sim.Text(c.next);
        EXPECT_TRUE(ShellRunUntil([&] { return Edited() == c.edited; }, 3000))
            << WxFromWide(Edited());
    }
}

TEST_F(TextEditUi, ClicksOnObjectsWhileEditingInsertTheirReferencesAndADragAnAngleMark) {
    GObj *vertex = nullptr, *right = nullptr, *up = nullptr;
    InFront([&] {
        const Rect16 w = Front()->window;
        vertex = ScenePoint(w.left + 80, w.top + 220);
        right = ScenePoint(w.left + 280, w.top + 220);
        up = ScenePoint(w.left + 80, w.top + 60);
        SceneMake(kRowSegment, {vertex, right});
        SceneMake(kRowSegment, {vertex, up});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    Settle(150);
    ASSERT_NE(vertex, nullptr);
    const auto references = [&] {
        int n = 0;
        if (MfsEditor* e = Front()->textEditor)
            CaptionVisitRefs(
                e->tree,
                [](MfsNode*, void* user) {
                    ++*static_cast<int*>(user);
                    return 1;
                },
                &n);
        return n;
    };
    const auto angleMark = [&]() -> GObj* {
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAngleMark) return o;
        return nullptr;
    };
    wxUIActionSimulator sim;
    OpenNewCaption(sim, wxPoint(240, 60));
    GObj* caption = TxtEditedObject();
    ASSERT_NE(caption, nullptr);
    sim.Text("Kut ");
    ASSERT_TRUE(ShellRunUntil([&] { return Edited() == u"Kut "; }, 3000));

    // A click on the right-hand point: its reference.
    sim.MouseMove(Screen(ClientOf(right)));
    Settle(150);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return references() == 1; }, 3000)) << Dump();
    ASSERT_NE(Front()->textEditor, nullptr) << "the edit goes on";

    // A press on the vertex dragged up and right: the preview shows the angle, the vertex pressed.
    const wxPoint v = ClientOf(vertex);
    sim.MouseMove(Screen(v));
    Settle(150);
    sim.MouseDown();
    Settle(100);
    for (int i = 1; i <= 4; ++i) {
        sim.MouseMove(Screen(v + wxPoint(9 * i, -9 * i)));
        Settle(60);
    }
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            const MarkPreview* p = TxtReferencePreview();
            return p && p->valid;
        },
        2000))
        << "the angle preview follows the drag";
    EXPECT_NE(vertex->flags & kGObjFlagPressed, 0);
    sim.MouseUp();
    ASSERT_TRUE(ShellRunUntil([&] { return angleMark() && references() == 2; }, 3000)) << Dump();
    GObj* mark = angleMark();
    InFront([&] { EXPECT_EQ(GObjListAt(mark->parents, 1), vertex); });
    EXPECT_EQ(TxtReferencePreview(), nullptr);
    EXPECT_EQ(vertex->flags & kGObjFlagPressed, 0);

    sim.Char(WXK_ESCAPE);
    ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 2000));
    InFront([&] {
        ASSERT_EQ(ArenaCountOf(caption->parents), 2);
        EXPECT_EQ(GObjListAt(caption->parents, 0), right);
        EXPECT_EQ(GObjListAt(caption->parents, 1), mark);
    });
    EXPECT_EQ(caption->constraint, kRowDynamicText);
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
        p = calctest::MakeInPlaceParameter(5, int16_t(Front()->window.left + 100),
                                           int16_t(Front()->window.top + 100));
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
