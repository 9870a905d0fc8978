// The keyboard in text fields and menus, pressed through the display server: in the format bar's
// font and size boxes, the script window's comment and a dialog's edit field, Ctrl+A, C, X, V and
// Z edit the field's text and leave the sketch, its selection, the clipboard's objects and the
// undo list alone, while Ctrl+S still saves; the keyboard's own Undo, Redo, Copy, Cut and Paste
// keys leave the sketch alone there too, and so do Down, Delete and Escape in the dropped font
// list, where Escape closes the list. Ctrl+Page Up in the middle of a drag keeps the document.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/clipboard.h"
#include "app/clipcore.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/palette.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/tool_doc.h"
#include "tools/command.h"
#include "tools/editcmd.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"

namespace {

using KeyTyping::kControl;

// The keyboard's application keys whose meaning is an edit, by their X keysyms; the paste key is
// pressed with objects on the clipboard, the others with none.
constexpr struct EditAppKey {
    const char* name;
    uint32_t keysym;
    bool objectsOnClipboard;
} kEditAppKeys[] = {
    {"Undo", 0xff65, false},         {"Redo", 0xff66, false},
    {"XF86Copy", 0x1008ff57, false}, {"XF86Cut", 0x1008ff58, false},
    {"XF86Paste", 0x1008ff6d, true},
};

// What the sketch holds that a Ctrl key meant for it would change.
struct SketchState {
    std::vector<GObj*> objects;
    int selected = 0;
    UndoRecord* undoTop = nullptr;
    UndoRecord* redoTop = nullptr;
    bool clipboardObjects = false;
    bool operator==(const SketchState&) const = default;
};
void PrintTo(const SketchState& s, std::ostream* out) {
    *out << s.objects.size() << " objects, " << s.selected << " selected, undo " << s.undoTop
         << ", redo " << s.redoTop << (s.clipboardObjects ? ", objects on the clipboard" : "");
}

class FieldEditKeysUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        if (HasFatalFailure()) return;
        dir_ = plattest::TestOutputDir() + "/poljatipke";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = dir_ + "/polja.dvn";
        // Two points and their segment, one point selected: Ctrl+A, X, V and Z would all show.
        InFront([&] {
            a_ = ScenePoint(150, 150);
            GObj* b = ScenePoint(260, 200);
            SceneMake(kRowSegment, {a_, b});
            SelClearSelection();
            SelAddObject(a_);
            SketchUnionUpdateRect(nullptr);
        });
        ASSERT_TRUE(Doc()->DoSave(wxString::FromUTF8(path_), true));
        Settle(200);
    }
    void TearDown() override {
        InFront([] { CmdTextPaletteToggle(0); });
        if (CScriptView* bar = Frame()->ScriptBar()) bar->ShowBar(false);
        ShellSketchFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
    SketchState State() const {
        SketchState s;
        InFront([&] {
            for (GObj* o = Front()->firstObject; o && o != kNoLink; o = o->listNext)
                s.objects.push_back(o);
            s.selected = SelCount();
            s.undoTop = Front()->undoTop;
            s.redoTop = Front()->redoTop;
        });
        s.clipboardObjects = ClipboardAvailability().flags[kClipHasSketchData] != 0;
        return s;
    }
    static std::string ClipboardText() {
        const std::vector<uint8_t> bytes = ClipboardReadTarget("UTF8_STRING");
        return std::string(bytes.begin(), bytes.end());
    }
    static void Click(wxWindow* w) {
        wxUIActionSimulator sim;
        sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
        DialogPump(100);
        sim.MouseClick();
        DialogPump(200);
    }
    // The window, or a window inside it (a combo box's own field), has the keyboard: as the
    // toolkit records it, or, in a dialog, as its window does.
    static bool HasKeyboard(wxWindow* w) {
        for (wxWindow* f = wxWindow::FindFocus(); f; f = f->GetParent())
            if (f == w) return true;
        return w->GetHandle() && gtk_widget_is_focus(w->GetHandle());
    }
    static void Ctrl(char32_t key) {
        KeyTyping::Press(uint32_t(key), {kControl});
        DialogPump(200);
    }
    // In the field that has the keyboard (typed text in it already): Ctrl+A selects all of it,
    // Ctrl+C copies it, Ctrl+X cuts it, Ctrl+V pastes it back and Ctrl+Z takes the paste back;
    // the sketch stays as it was throughout.
    void EditKeys(wxTextEntry* field, const std::string& typed, const char* where) {
        SCOPED_TRACE(where);
        const SketchState before = State();
        auto text = [field] { return field->GetValue().utf8_string(); };
        ASSERT_EQ(text(), typed);
        Ctrl('a');
        long from = -1, to = -1;
        field->GetSelection(&from, &to);
        EXPECT_EQ(from, 0) << "Ctrl+A selects the field's text";
        EXPECT_EQ(to, long(typed.size()));
        EXPECT_EQ(State(), before) << "Ctrl+A selected nothing in the sketch";
        Ctrl('c');
        EXPECT_EQ(ClipboardText(), typed) << "Ctrl+C copied the text";
        Ctrl('x');
        EXPECT_EQ(text(), "") << "Ctrl+X cut it";
        EXPECT_EQ(ClipboardText(), typed);
        Ctrl('v');
        EXPECT_EQ(text(), typed) << "Ctrl+V pasted it";
        Ctrl('z');
        EXPECT_EQ(text(), "") << "Ctrl+Z took the paste back";
        Ctrl('z');
        EXPECT_EQ(text(), typed) << "Ctrl+Z again took the undo back";
        EXPECT_EQ(State(), before) << "the sketch, its selection, clipboard and undo list";
    }
    // A step to undo and one to redo (two more points cut, the second cut undone), point A
    // selected again and objects on the clipboard: every application key of the sketch would
    // change it.
    void UndoAndRedoSteps() {
        InFront([&] {
            for (int i = 0; i < 2; ++i) {
                GObj* p = ScenePoint(60 + 40 * i, 320);
                SelClearSelection();
                SelAddObject(p);
                CmdCut(0);
            }
            UndoStep(1);
            SelClearSelection();
            SelAddObject(a_);
            SketchUnionUpdateRect(nullptr);
        });
        // The clipboard holds objects from the cuts once the display has them.
        ObjectsOnClipboard(true);
        const SketchState s = State();
        ASSERT_NE(s.undoTop, nullptr);
        ASSERT_NE(s.redoTop, nullptr);
        ASSERT_EQ(s.selected, 1);
    }
    // Objects on the clipboard (point A copied), or only a text.
    void ObjectsOnClipboard(bool objects) {
        if (objects) {
            InFront([] { CmdCopy(0); });
        } else if (wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject("x"));
            wxTheClipboard->Close();
        }
        ASSERT_TRUE(ShellRunUntil(
            [&] {
                ClipProbeFormats();
                return (ClipboardAvailability().flags[kClipHasSketchData] != 0) == objects;
            },
            3000));
    }
    // The keyboard's Undo, Redo, Copy, Cut and Paste keys in the field that has the keyboard
    // leave the sketch, its selection and its undo list as they were, though each would change
    // them (UndoAndRedoSteps first). A digit typed after each key shows the field kept the
    // keyboard and the key was handled.
    void AppEditKeys(wxTextEntry* field, const char* where) {
        SCOPED_TRACE(where);
        for (const EditAppKey& k : kEditAppKeys) {
            SCOPED_TRACE(k.name);
            ObjectsOnClipboard(k.objectsOnClipboard);
            field->ChangeValue("");
            const SketchState before = State();
            KeyTyping::Press(k.keysym);
            KeyTyping::Type(U"7");
            EXPECT_TRUE(ShellRunUntil([&] { return field->GetValue().EndsWith("7"); }, 3000))
                << "the field shows \"" << field->GetValue() << "\"";
            EXPECT_EQ(State(), before) << "the sketch, its selection and its undo list";
        }
    }
    // The name dialog opened by its real call, its edit field clicked and steps run on it in the
    // dialog's modal loop; then its Cancel button closes it. The steps have run by the end.
    void InNameDialogsField(const std::function<void(wxTextCtrl*)>& steps) {
        bool done = false;
        WhileDialogOpen([&] {
            CDVNDialog* d = OpenFrameworkDialog();
            ASSERT_NE(d, nullptr);
            auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1059));
            ASSERT_NE(edit, nullptr);
            Click(edit);
            steps(edit);
            done = true;
            wxUIActionSimulator sim;
            DialogClick(sim, DlgControl(d, 2), false);
        });
        char16_t name[256] = u"T1";
        UiAskName(name, 256);
        EXPECT_TRUE(done);
    }
    // Ctrl+S in the field that has the keyboard saves the changed document.
    void SaveKey(const char* where) {
        SCOPED_TRACE(where);
        InFront([&] { DocSetModified(Doc()->core.kdoc, 1); });
        ASSERT_TRUE(Doc()->IsModified());
        const auto stamp = std::filesystem::last_write_time(path_);
        Ctrl('s');
        EXPECT_TRUE(ShellRunUntil([&] { return !Doc()->IsModified(); }, 3000)) << "saved";
        EXPECT_NE(std::filesystem::last_write_time(path_), stamp);
    }

    std::string dir_, path_;
    GObj* a_ = nullptr;
};

TEST_F(FieldEditKeysUi, TheFormatBarsBoxesKeepTheirEditingKeysAndCtrlSStillSaves) {
    InFront([] { CmdTextPaletteToggle(1); });
    CFormatBar* bar = Frame()->FormatBar();
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(200);
    struct Case {
        const char* name;
        wxWindow* click;
        wxTextEntry* field;
        std::u32string typed;
    } cases[] = {
        {"the font box", bar->FontBox()->GetTextCtrl(), bar->FontBox(), U"Ab"},
        {"the size box", bar->SizeBox(), bar->SizeBox(), U"31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.field, nullptr);
        Click(c.click);
        // Leaving the font box hands the keys back to the sketch: the next box is focused anew.
        c.click->SetFocus();
        DialogPump(100);
        c.field->SelectAll();
        KeyTyping::Type(c.typed);
        DialogPump(200);
        EditKeys(c.field, std::string(c.typed.begin(), c.typed.end()), c.name);
        SaveKey(c.name);
    }
}

TEST_F(FieldEditKeysUi, TheKeyboardsEditKeysInTheFormatBarsBoxesLeaveTheSketch) {
    InFront([] { CmdTextPaletteToggle(1); });
    CFormatBar* bar = Frame()->FormatBar();
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(200);
    UndoAndRedoSteps();
    struct Case {
        const char* name;
        wxWindow* click;
        wxTextEntry* field;
    } cases[] = {
        {"the font box", bar->FontBox()->GetTextCtrl(), bar->FontBox()},
        {"the size box", bar->SizeBox(), bar->SizeBox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.click);
        c.click->SetFocus();
        ASSERT_TRUE(
            ShellRunUntil([&] { return HasKeyboard(dynamic_cast<wxWindow*>(c.field)); }, 2000));
        AppEditKeys(c.field, c.name);
    }
}

// Objects selected, the font list dropped by its arrow: Down moves the list's highlight, Delete
// does nothing, Escape closes the list; the sketch, its selection and its undo list stay.
TEST_F(FieldEditKeysUi, KeysInTheDroppedFontListStayInTheList) {
    InFront([] { CmdTextPaletteToggle(1); });
    CFormatBar* bar = Frame()->FormatBar();
    ASSERT_TRUE(ShellRunUntil([&] { return bar->IsShownOnScreen(); }, 3000));
    Settle(200);
    UndoAndRedoSteps();
    InFront([&] {
        for (GObj* o = Front()->firstObject; o && o != kNoLink; o = o->listNext)
            if (GObjIsListed(o)) SelAddObject(o);
    });
    wxOwnerDrawnComboBox* box = bar->FontBox();
    ASSERT_TRUE(box->IsEnabled());
    const SketchState before = State();
    ASSERT_GE(before.selected, 3);
    // A click into the box, then one on its arrow at the right end.
    Click(box);
    wxUIActionSimulator sim;
    sim.MouseMove(box->ClientToScreen(wxPoint(box->GetSize().x - 6, box->GetSize().y / 2)));
    DialogPump(100);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return box->IsPopupShown(); }, 3000)) << "the list dropped";
    DialogPump(200);  // the list marks the box's font once it shows
    // The list's highlight (the box's own selection changes only when the list closes).
    auto* list = box->GetPopupControl()
                     ? dynamic_cast<wxVListBox*>(box->GetPopupControl()->GetControl())
                     : nullptr;
    ASSERT_NE(list, nullptr);
    const int start = list->GetSelection();
    // Each Down moves the highlight one row on.
    for (int i = 1; i <= 3; ++i) {
        KeyTyping::Press(0xff54);  // Down
        EXPECT_TRUE(ShellRunUntil([&] { return list->GetSelection() == start + i; }, 3000))
            << "Down " << i << ": the highlight went from " << start << " to "
            << list->GetSelection();
    }
    EXPECT_EQ(State(), before) << "Down moved nothing in the sketch";
    KeyTyping::Press(0xffff);  // Delete
    KeyTyping::Press(KeyTyping::kEscape);
    EXPECT_TRUE(ShellRunUntil([&] { return !box->IsPopupShown(); }, 3000))
        << "Escape closed the list";
    EXPECT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == View()->canvas; }, 3000))
        << "the keys went back to the sketch";
    EXPECT_EQ(State(), before) << "the sketch, its selection and its undo list";
    if (box->IsPopupShown()) box->Dismiss();
}

TEST_F(FieldEditKeysUi, TheScriptWindowsCommentKeepsItsEditingKeysAndCtrlSStillSaves) {
    // The script window showing a custom tool, its comment clicked.
    OneGivenToolDoc tool;
    InFront([&] { ScriptViewShowTool(FrontDoc, tool.doc); });
    ScriptViewShow(1);
    CScriptView* bar = Frame()->ScriptBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(ShellRunUntil([&] { return bar->Comment()->IsShownOnScreen(); }, 3000));
    Settle(300);
    auto* comment = dynamic_cast<wxTextCtrl*>(bar->Comment());
    ASSERT_NE(comment, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(comment->ClientToScreen(wxPoint(10, 8)));
    DialogPump(80);
    sim.MouseClick();
    ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == comment; }, 2000));
    comment->SelectAll();
    KeyTyping::Type(U"Ab");
    DialogPump(200);
    EditKeys(comment, "Ab", "the script's comment");
    SaveKey("the script's comment");
    UndoAndRedoSteps();
    AppEditKeys(comment, "the script's comment");
    ScriptViewShow(0);
    InFront([&] { ScriptViewShowTool(nullptr, nullptr); });
}

TEST_F(FieldEditKeysUi, ADialogsEditFieldKeepsItsEditingKeys) {
    InNameDialogsField([&](wxTextCtrl* edit) {
        edit->SelectAll();
        KeyTyping::Type(U"Ab");
        DialogPump(200);
        EditKeys(edit, "Ab", "the name dialog's field");
    });
}

TEST_F(FieldEditKeysUi, TheKeyboardsEditKeysInADialogsEditFieldLeaveTheSketch) {
    UndoAndRedoSteps();
    InNameDialogsField([&](wxTextCtrl* edit) {
        EXPECT_TRUE(ShellRunUntil([&] { return HasKeyboard(edit); }, 2000))
            << "the field has the keyboard";
        AppEditKeys(edit, "the name dialog's field");
    });
}

// A point of the first of two documents dragged with the pointer's button held: Ctrl+Page Up,
// which shows the other document when nothing is dragged, leaves this one in front and the drag
// going on; the release puts the point where the pointer is.
TEST_F(FieldEditKeysUi, CtrlPageUpInTheMiddleOfADragKeepsTheDocumentAndTheDrag) {
    CDVNAppDoc* first = Doc();
    CDVNView* view = View();
    const std::vector<CDVNAppDoc*> before = OpenDocuments();
    Ctrl('n');
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before.size() + 1; }, 5000));
    CDVNAppDoc* second = OpenDocuments().back();
    ASSERT_NE(second, first);
    auto front = [&]() -> CDVNAppDoc* {
        auto* child = dynamic_cast<CChildFrame*>(Frame()->GetActiveChild());
        return child ? static_cast<CDVNAppDoc*>(child->GetDocument()) : nullptr;
    };
    ASSERT_TRUE(ShellRunUntil([&] { return front() == second; }, 3000));
    // Ctrl+Page Up without a drag: the first document comes to the front.
    Ctrl(0xff55);  // Page Up
    ASSERT_TRUE(ShellRunUntil([&] { return front() == first; }, 3000))
        << "Ctrl+Page Up shows the other document";
    ASSERT_TRUE(ShellRunUntil([&] { return view->canvas->IsShownOnScreen(); }, 3000));
    Settle(300);
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    auto screen = [&](wxPoint client) { return view->canvas->ClientToScreen(client); };
    const wxPoint from = ClientOf(a_);
    wxUIActionSimulator sim;
    sim.MouseMove(screen(from));
    DialogPump(100);
    // The button is let go below, whatever the checks find meanwhile.
    sim.MouseDown();
    EXPECT_TRUE(ShellRunUntil([&] { return view->canvas->HasCapture(); }, 2000));
    const wxPoint mid = from + wxPoint(30, 20);
    sim.MouseMove(screen(mid));
    EXPECT_TRUE(ShellRunUntil([&] { return ClientOf(a_) == mid; }, 3000)) << "A follows";
    KeyTyping::Press(0xff55, {kControl});  // Page Up
    // The pointer moves on after the key: A following it shows the key was handled.
    const wxPoint to = from + wxPoint(60, 40);
    sim.MouseMove(screen(to));
    EXPECT_TRUE(ShellRunUntil([&] { return ClientOf(a_) == to; }, 3000)) << "the drag goes on";
    EXPECT_EQ(front(), first) << "the document stayed in front";
    EXPECT_TRUE(view->canvas->HasCapture());
    sim.MouseUp();
    EXPECT_TRUE(ShellRunUntil([&] { return !view->canvas->HasCapture(); }, 2000));
    Settle(200);
    EXPECT_EQ(ClientOf(a_), to);
    EXPECT_EQ(front(), first);
    MarkDocumentSaved(second);
    ASSERT_TRUE(second->Close());
}

}  // namespace
