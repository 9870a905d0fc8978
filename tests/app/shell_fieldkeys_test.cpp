// The keyboard in text fields and menus, pressed through the display server: in the format bar's
// font and size boxes, the script window's comment and a dialog's edit field, Ctrl+A, C, X, V and
// Z edit the field's text and leave the sketch, its selection, the clipboard's objects and the
// undo list alone, while Ctrl+S still saves.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/combobox.h>
#include <wx/odcombo.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/clipboard.h"
#include "app/clipcore.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/tool_doc.h"
#include "tools/command.h"
#include "tools/editcmd.h"
#include "tools/scriptview.h"

namespace {

using KeyTyping::kControl;

// What the sketch holds that a Ctrl key meant for it would change.
struct SketchState {
    std::vector<GObj*> objects;
    int selected = 0;
    UndoRecord* undoTop = nullptr;
    bool clipboardObjects = false;
    bool operator==(const SketchState&) const = default;
};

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
            GObj* a = ScenePoint(150, 150);
            GObj* b = ScenePoint(260, 200);
            SceneMake(kRowSegment, {a, b});
            SelClearSelection();
            SelAddObject(a);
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
    ScriptViewShow(0);
    InFront([&] { ScriptViewShowTool(nullptr, nullptr); });
}

TEST_F(FieldEditKeysUi, ADialogsEditFieldKeepsItsEditingKeys) {
    bool done = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        auto* edit = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1059));
        ASSERT_NE(edit, nullptr);
        Click(edit);
        edit->SelectAll();
        KeyTyping::Type(U"Ab");
        DialogPump(200);
        EditKeys(edit, "Ab", "the name dialog's field");
        done = true;
        wxUIActionSimulator sim;
        DialogClick(sim, DlgControl(d, 2), false);
    });
    char16_t name[256] = u"T1";
    UiAskName(name, 256);
    EXPECT_TRUE(done);
}

}  // namespace
