// Typing and menus in the real window through the display server: keys pressed as a keyboard in
// the US or the Croatian layout sends them, Shift held and let go around a menu of the bar, the
// preferences' sampling page typed key by key, the text palette coming with an edit, and the
// Label command cancelled.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/appcmd.h"
#include "app/barrules.h"
#include "app/bars.h"
#include "app/calcdlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/menubuild.h"
#include "app/mfsctrls.h"
#include "app/palette.h"
#include "app/propsheet.h"
#include "app/scriptbar.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/smartedit.h"
#include "app/wxtext.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/calctype.h"
#include "dialogs/calcdlg.h"
#include "dialogs/docoptions.h"
#include "dialogs/labelmulti.h"
#include "dialogs/paramdlg.h"
#include "dialogs/prefdlg.h"
#include "dialogs/smartrules.h"
#include "docfile/prefs.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/tool_doc.h"
#include "tests/support/undo_reader.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfseditor.h"
#include "text/mfsnode.h"
#include "text/txtedit.h"
#include "tools/command.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"

namespace {

// What the tests of this file share: client and screen points of the first view, the front
// page's objects and undo depth, and the menu bar's titles.
class TypingUiBase : public ShellSketchFixture {
  protected:
    void TearDown() override {
        // No key stays held for the next test.
        KeyTyping::Up(KeyTyping::kShift);
        CloseShownMenus();
        ShellSketchFixture::TearDown();
    }
    wxPoint Screen(wxPoint client) { return View()->canvas->ClientToScreen(client); }
    int Objects() {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    int Selected() {
        int n = 0;
        InFront([&] { n = SelCount(); });
        return n;
    }
    int UndoDepth() {
        int n = 0;
        InFront([&] { n = int(UndoHistory().size()); });
        return n;
    }
    std::u16string Edited() {
        MfsEditor* e = Front()->textEditor;
        return e ? MfsTreePlainText(e->tree) : u"no editor";
    }
    void Click(wxPoint client, bool twice = false) {
        wxUIActionSimulator sim;
        sim.MouseMove(Screen(client));
        Settle(120);
        if (twice)
            sim.MouseDblClick();
        else
            sim.MouseClick();
    }
    // A point made with the point tool at a client point (one undo step).
    GObj* PointByTool(wxPoint at) {
        PaletteRunCommand(kPaletteCommandBase + kToolPoint);
        Settle(100);
        const int before = Objects();
        Click(at);
        ShellRunUntil([&] { return Objects() > before; }, 2000);
        GObj* made = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassPoint) made = o;
        return made;
    }
    // A caption made with the text tool at a client point, typed through the keyboard and ended
    // with Escape (one undo step).
    GObj* CaptionByTool(wxPoint at, const std::u32string& text) {
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        Click(at, true);
        if (!ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000)) return nullptr;
        GObj* caption = TxtEditedObject();
        KeyTyping::Type(text);
        ShellRunUntil([&] { return Edited().size() == text.size(); }, 3000);
        KeyTyping::Press(KeyTyping::kEscape);
        ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 3000);
        return caption;
    }
    // The screen point at the middle of the menu bar's title (mnemonic marks left out).
    wxPoint BarTitleCentre(const std::string& title) {
        GtkWidget* bar = app_->MainFrame()->GetMenuBar()->m_widget;
        wxPoint at(-1, -1);
        GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
        for (GList* i = items; i; i = i->next) {
            GtkWidget* item = GTK_WIDGET(i->data);
            const char* label =
                GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : nullptr;
            std::string text = label ? label : "";
            text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
            if (text != title) continue;
            GtkAllocation a;
            gtk_widget_get_allocation(item, &a);
            gint x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
            at = wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
        }
        g_list_free(items);
        return at;
    }
    // Opens a menu of the bar with a click on its title; true once it shows.
    bool OpenBarMenu(const std::string& title) {
        const wxPoint at = BarTitleCentre(title);
        if (at.x < 0) return false;
        wxUIActionSimulator sim;
        sim.MouseMove(at);
        Settle(100);
        sim.MouseClick();
        return ShellRunUntil([] { return FrameMenuOpen(); }, 3000);
    }
    // Whether the shown menus have an item of that label, and it is enabled.
    static bool ShownAndEnabled(const char* label) {
        GtkWidget* item = ShownMenuItem(label);
        return item && gtk_widget_is_sensitive(item);
    }
    // A click on a shown menu's item.
    static bool ClickShownItem(const char* label) {
        const wxPoint at = ShownMenuItemCentre(label);
        if (at.x < 0) return false;
        wxUIActionSimulator sim;
        sim.MouseMove(at);
        DialogPump(150);
        sim.MouseClick();
        return true;
    }
};

// ---- a menu keeps the Shift form it opened with

using MenuShiftFormUi = TypingUiBase;

}  // namespace

TEST_F(MenuShiftFormUi, RowsStayAsOpenedAndTheClickRunsWhatTheRowShowed) {
    GObj* caption = CaptionByTool(wxPoint(140, 100), U"Tekst");
    GObj* point = PointByTool(wxPoint(300, 220));
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(point, nullptr);
    const int objects = Objects();
    InFront([&] {
        SelClearSelection();
        SelAddObject(caption);
        SelAddObject(point);
        MenuMarkGroupDirty(kMenuGroupSelection);
    });
    Settle(100);

    // Shift held as the menu opens: the Shift forms. Shift let go inside: they stay.
    KeyTyping::Down(KeyTyping::kShift);
    ASSERT_TRUE(ShellRunUntil([] { return MenuShiftHeld == 1; }, 2000));
    ASSERT_TRUE(OpenBarMenu("Uređivanje"));
    Settle(200);
    EXPECT_TRUE(ShownAndEnabled("Poništite sve"));
    EXPECT_TRUE(ShownAndEnabled("Sjedinite tekst s točkom"));
    KeyTyping::Up(KeyTyping::kShift);
    ASSERT_TRUE(ShellRunUntil([] { return !wxGetKeyState(WXK_SHIFT); }, 2000));
    Settle(1000);
    EXPECT_TRUE(ShownAndEnabled("Poništite sve")) << "the undo row keeps its Shift form";
    EXPECT_TRUE(ShownAndEnabled("Sjedinite tekst s točkom")) << "the merge row keeps its form";
    EXPECT_EQ(ShownMenuItem("Poništite konstrukciju točke"), nullptr);
    EXPECT_EQ(MenuShiftHeld, 1);

    // The click runs the merge the row showed: one text, merged onto the point, selected.
    ASSERT_TRUE(ClickShownItem("Sjedinite tekst s točkom"));
    ASSERT_TRUE(ShellRunUntil([&] { return Objects() == objects + 1; }, 3000));
    Settle(200);
    EXPECT_EQ(Selected(), 1);
    GObj* merged = Front()->selection;
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->objClass, kClassText);
    EXPECT_EQ(merged->constraint, kRowMergedText);
    InFront([&] {
        EXPECT_GE(ArenaCountOf(merged->parents), 1);
        if (ArenaCountOf(merged->parents) >= 1) {
            EXPECT_EQ(GObjListAt(merged->parents, 0), point);
        }
    });
    // With the menu closed the rows follow Shift again.
    EXPECT_TRUE(ShellRunUntil([] { return MenuShiftHeld == 0; }, 2000));

    // The undo row opened with Shift runs "undo all": the caption and the point go too.
    KeyTyping::Down(KeyTyping::kShift);
    ASSERT_TRUE(ShellRunUntil([] { return MenuShiftHeld == 1; }, 2000));
    ASSERT_TRUE(OpenBarMenu("Uređivanje"));
    Settle(200);
    KeyTyping::Up(KeyTyping::kShift);
    Settle(800);
    ASSERT_TRUE(ShownAndEnabled("Poništite sve"));
    ASSERT_TRUE(ClickShownItem("Poništite sve"));
    // Everything the tools made is undone, not only the merge: no text is left, nor any undo step.
    const auto texts = [&] {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) n += o->objClass == kClassText;
        return n;
    };
    EXPECT_TRUE(ShellRunUntil([&] { return texts() == 0; }, 3000)) << texts();
    EXPECT_LT(Objects(), objects);
    EXPECT_EQ(UndoDepth(), 0);
}

// With no sketch the preferences item follows Shift while its menu is open.
TEST_F(MenuShiftFormUi, WithNoSketchThePreferencesItemFollowsShift) {
    MarkDocumentSaved();
    CDVNAppDoc* doc = Doc();
    doc->Close();
    doc->DeleteAllViews();
    ASSERT_TRUE(ShellRunUntil([] { return FrontSketch == nullptr; }, 3000));
    // The menu that holds the preferences item.
    const std::string title = "Uređivanje";
    KeyTyping::Down(KeyTyping::kShift);
    ASSERT_TRUE(ShellRunUntil([] { return wxGetKeyState(WXK_SHIFT); }, 2000));
    ASSERT_TRUE(OpenBarMenu(title));
    EXPECT_TRUE(
        ShellRunUntil([] { return ShownMenuItem("Napredne postavke...") != nullptr; }, 1000));
    KeyTyping::Up(KeyTyping::kShift);
    EXPECT_TRUE(ShellRunUntil([] { return ShownMenuItem("Postavke...") != nullptr; }, 1000))
        << "the item follows Shift live";
    KeyTyping::Down(KeyTyping::kShift);
    EXPECT_TRUE(
        ShellRunUntil([] { return ShownMenuItem("Napredne postavke...") != nullptr; }, 1000));
    KeyTyping::Up(KeyTyping::kShift);
    CloseShownMenus();
}

// ---- the maximum samples typed key by key

namespace {

constexpr int kLocusSamplesEdit = 1256;
constexpr int kPlotSamplesEdit = 1257;
constexpr int kMaxSamplesEdit = 1258;
constexpr int kSamplingRow = 5;

class PrefSampleTypingUi : public TypingUiBase {
  protected:
    void SetUp() override {
        TypingUiBase::SetUp();
        saved_ = KernelPrefs;
    }
    void TearDown() override {
        KernelPrefs = saved_;
        TypingUiBase::TearDown();
    }
    // A click in an edit of the page, all its text selected, then keys typed.
    void Retype(wxWindow* edit, const std::u32string& text) {
        wxUIActionSimulator sim;
        DialogClick(sim, edit);
        if (auto* t = dynamic_cast<wxTextCtrl*>(edit)) t->SelectAll();
        DialogPump(50);
        KeyTyping::Type(text);
    }
    // A click on a notebook's tab, as a user changes the page.
    static void ClickTab(wxNotebook* book, int page) {
        GtkWidget* label = gtk_notebook_get_tab_label(
            GTK_NOTEBOOK(book->GetHandle()),
            gtk_notebook_get_nth_page(GTK_NOTEBOOK(book->GetHandle()), page));
        if (!label) return;
        GtkAllocation a;
        gtk_widget_get_allocation(label, &a);
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(label), &x, &y);
        wxUIActionSimulator sim;
        sim.MouseMove(wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2));
        DialogPump(100);
        sim.MouseClick();
    }
    static std::string Text(wxWindow* edit) {
        auto* t = dynamic_cast<wxTextCtrl*>(edit);
        return t ? std::string(t->GetValue().utf8_str()) : "";
    }
    KernelPrefsRecord saved_{};
};

}  // namespace

TEST_F(PrefSampleTypingUi, TheMaximumIsTypedWithoutAMessageAndBoundsTheOtherFields) {
    BoxAnswerer boxes;
    bool closedAtOnce = false;
    size_t messagesAtCancel = 0;
    WhileReady(
        [] { return DialogReady(OpenFrameworkDialog()); },
        [&] {
            auto* sheet = dynamic_cast<CDVNPropSheet*>(OpenFrameworkDialog());
            ASSERT_NE(sheet, nullptr);
            // The sampling page, by its tab.
            for (size_t i = 0; i < sheet->Book()->GetPageCount(); ++i) {
                auto* page = dynamic_cast<DVNPropPage*>(sheet->Book()->GetPage(i));
                if (page && page->Slot() == kSamplingRow) sheet->Book()->SetSelection(i);
            }
            DialogPump(200);
            DVNPropPage* page = sheet->ActivePage();
            ASSERT_NE(page, nullptr);
            ASSERT_EQ(page->Slot(), kSamplingRow);
            wxWindow* maximum = DlgControl(page, kMaxSamplesEdit);
            wxWindow* locus = DlgControl(page, kLocusSamplesEdit);
            wxWindow* plot = DlgControl(page, kPlotSamplesEdit);
            ASSERT_TRUE(maximum && locus && plot);

            // "300" key by key: no message on the way, and it reads 300.
            Retype(maximum, U"300");
            EXPECT_TRUE(ShellRunUntil([&] { return Text(maximum) == "300"; }, 3000))
                << Text(maximum);
            DialogPump(300);
            EXPECT_EQ(boxes.texts.size(), 0u) << boxes.texts.front();
            EXPECT_EQ(Text(maximum), "300");
            // The locus and plot fields are bounded by it at once: 301 is refused on OK.
            for (wxWindow* field : {locus, plot}) {
                Retype(field, U"300");
                ShellRunUntil([&] { return Text(field) == "300"; }, 3000);
            }
            for (wxWindow* field : {locus, plot}) {
                const size_t before = boxes.texts.size();
                Retype(field, U"301");
                ShellRunUntil([&] { return Text(field) == "301"; }, 3000);
                wxUIActionSimulator sim;
                DialogClick(sim, DlgControl(sheet, 1));
                EXPECT_TRUE(ShellRunUntil([&] { return boxes.texts.size() == before + 1; }, 3000));
                EXPECT_NE(boxes.texts.back().find("300"), std::string::npos) << boxes.texts.back();
                ASSERT_TRUE(sheet->IsShown()) << "OK refused";
                Retype(field, U"300");
                ShellRunUntil([&] { return Text(field) == "300"; }, 3000);
            }
            // "5" then another page: one message, and the page stays.
            const size_t before = boxes.texts.size();
            Retype(maximum, U"5");
            ShellRunUntil([&] { return Text(maximum) == "5"; }, 3000);
            DialogPump(300);
            EXPECT_EQ(boxes.texts.size(), before) << "no message while typing";
            ClickTab(sheet->Book(), sheet->Book()->GetSelection() == 0 ? 1 : 0);
            EXPECT_TRUE(ShellRunUntil([&] { return boxes.texts.size() == before + 1; }, 3000));
            DialogPump(500);
            EXPECT_EQ(boxes.texts.size(), before + 1) << "one message";
            EXPECT_EQ(sheet->ActivePage(), page);
            // Cancel closes at once, silently.
            messagesAtCancel = boxes.texts.size();
            wxUIActionSimulator sim;
            DialogClick(sim, DlgControl(sheet, 2), false);
            closedAtOnce = true;
        });
    // The preferences command with Shift held: the advanced sheet.
    KeyTyping::Down(KeyTyping::kShift);
    ShellRunUntil([] { return wxGetKeyState(WXK_SHIFT); }, 2000);
    wxCommandEvent command(wxEVT_MENU, CommandIdToToolkit(kCmdPreferences));
    command.SetEventObject(app_->MainFrame());
    wxTheApp->CallAfter([] { KeyTyping::Up(KeyTyping::kShift); });
    app_->MainFrame()->GetEventHandler()->ProcessEvent(command);
    EXPECT_TRUE(closedAtOnce);
    Settle(300);
    EXPECT_EQ(boxes.texts.size(), messagesAtCancel) << "Cancel showed no message";
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
}

// ---- the text palette comes with an edit

namespace {

class TextPaletteEditUi : public TypingUiBase {
  protected:
    void SetUp() override {
        TypingUiBase::SetUp();
        saved_ = Front()->settings.textPaletteOnEdit;
    }
    void TearDown() override {
        Front()->settings.textPaletteOnEdit = saved_;
        TypingUiBase::TearDown();
    }
    bool PaletteShown() {
        auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
        return frame && frame->FormatBar() && frame->FormatBar()->IsShown();
    }
    // The text tool, a frame dragged in the view, a few keys typed; then Escape.
    void EditNewText(wxPoint from, wxPoint to, bool* shownWhileTyping) {
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        ViewDrag(View(), from, to);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
        KeyTyping::Type(U"Ab");
        ShellRunUntil([&] { return Edited() == u"Ab"; }, 3000);
        *shownWhileTyping = PaletteShown();
        KeyTyping::Press(KeyTyping::kEscape);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 3000));
        Settle(200);
    }
    int32_t saved_ = 1;
};

}  // namespace

TEST_F(TextPaletteEditUi, TheFormatBarShowsWhileATextIsEditedWhenTheOptionIsOn) {
    ASSERT_FALSE(PaletteShown());
    Front()->settings.textPaletteOnEdit = 1;
    bool shown = false;
    EditNewText(wxPoint(100, 100), wxPoint(260, 160), &shown);
    EXPECT_TRUE(shown) << "the edit shows the palette";
    EXPECT_FALSE(PaletteShown()) << "the end of the edit hides it";

    Front()->settings.textPaletteOnEdit = 0;
    EditNewText(wxPoint(100, 220), wxPoint(260, 280), &shown);
    EXPECT_FALSE(shown) << "the option off: never shown";
    EXPECT_FALSE(PaletteShown());
}

// ---- the Label command cancelled

namespace {

class LabelCommandCancelUi : public TypingUiBase {
  protected:
    // The Label command ("Označite...") through its menu row, as the menu bar runs it.
    void RunLabelCommand() {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->enabled && it->execute == kExecLabelObjects) {
                UiRunKernelCommand(i);
                return;
            }
        }
        ADD_FAILURE() << "no enabled Label command";
    }
    // Runs the command with the sheet (or the several-objects dialog) answered by button (1 OK,
    // 2 Cancel); whether a dialog showed.
    bool LabelAndAnswer(int button) {
        bool shown = false;
        WhileReady([] { return DialogReady(OpenFrameworkDialog()); },
                   [&, button] {
                       CDVNDialog* d = OpenFrameworkDialog();
                       if (!d) return;
                       shown = true;
                       wxUIActionSimulator sim;
                       DialogClick(sim, DlgControl(d, button), false);
                   });
        RunLabelCommand();
        return shown;
    }
    bool Modified() { return Doc()->core.kdoc->modified != 0; }
};

}  // namespace

TEST_F(LabelCommandCancelUi, CancelLeavesTheLabelHiddenAndOkRecordsItsShowing) {
    GObj* a = nullptr;
    GObj* b = nullptr;
    GObj* circle = nullptr;
    InFront([&] {
        a = ScenePoint(200, 200);
        b = ScenePoint(260, 200);
        circle = SceneMake(kRowCircle, {a, b});
        SelClearSelection();
        SelAddObject(circle);
        MenuMarkGroupDirty(kMenuGroupSelection);
    });
    ASSERT_NE(circle, nullptr);
    ASSERT_FALSE(LabelIsShown(circle));
    MarkDocumentSaved();
    const int depth = UndoDepth();

    // Cancel: hidden again, no undo step, no modified mark.
    ASSERT_TRUE(LabelAndAnswer(2));
    EXPECT_FALSE(LabelIsShown(circle));
    EXPECT_EQ(UndoDepth(), depth);
    EXPECT_FALSE(Modified());

    // OK: shown, one undo step, which takes it back.
    InFront([&] {
        SelClearSelection();
        SelAddObject(circle);
        MenuMarkGroupDirty(kMenuGroupSelection);
    });
    ASSERT_TRUE(LabelAndAnswer(1));
    EXPECT_TRUE(LabelIsShown(circle));
    EXPECT_EQ(UndoDepth(), depth + 1);
    EXPECT_TRUE(Modified());
    InFront([&] { UndoStep(1); });
    EXPECT_FALSE(LabelIsShown(circle));

    // Several objects selected and Cancel: nothing changes.
    InFront([&] {
        SelClearSelection();
        SelAddObject(a);
        SelAddObject(b);
        MenuMarkGroupDirty(kMenuGroupSelection);
    });
    MarkDocumentSaved();
    const int before = UndoDepth();
    const bool aShown = LabelIsShown(a), bShown = LabelIsShown(b);
    ASSERT_TRUE(LabelAndAnswer(2));
    EXPECT_EQ(LabelIsShown(a), aShown);
    EXPECT_EQ(LabelIsShown(b), bShown);
    EXPECT_EQ(UndoDepth(), before);
    EXPECT_FALSE(Modified());
}

// ---- typed characters reach the control typed into, and run no command

namespace {

// Every printable ASCII character, and the Croatian letters (typed only where the layout has
// them).
const std::u32string kAscii = [] {
    std::u32string s;
    for (char32_t c = 32; c < 127; ++c) s.push_back(c);
    return s;
}();
const std::u32string kCroatian = U"čćžšđ ČĆŽŠĐ";

std::u16string utf16(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) out.push_back(char16_t(c));
    return out;
}

class TypedTextUi : public TypingUiBase {
  protected:
    void SetUp() override {
        TypingUiBase::SetUp();
        if (HasFatalFailure()) return;
        // Every command the frame dispatches is recorded (the frame's own handlers still run).
        app_->MainFrame()->Bind(wxEVT_MENU, &TypedTextUi::recordCommand, this);
        executedBefore_ = MenuExecutedCount;
    }
    void TearDown() override {
        app_->MainFrame()->Unbind(wxEVT_MENU, &TypedTextUi::recordCommand, this);
        TypingUiBase::TearDown();
    }
    void recordCommand(wxCommandEvent& event) {
        event.Skip();
        commands_.push_back(event.GetId());
    }
    // What the sketch and the command hooks show now, to compare before and after typing.
    struct State {
        int objects;
        int selected;
        int undo;
        size_t commands;
        int executed;
        bool operator==(const State&) const = default;
    };
    State Now() {
        return {Objects(), Selected(), UndoDepth(), commands_.size(), MenuExecutedCount};
    }
    // The characters of this layout's typing: ASCII, and the Croatian letters in the Croatian one.
    static std::u32string Typing(const char* layout) {
        return std::string(layout) == "hr" ? kAscii + kCroatian : kAscii;
    }
    // Types text through the keyboard in the current layout; the characters the layout could
    // type, which is all of them.
    std::u16string TypeAll(const std::u32string& text) {
        const std::u32string missing = KeyTyping::Type(text);
        EXPECT_TRUE(missing.empty()) << "untypable: " << missing.size();
        return utf16(text);
    }
    // Types into an entry, waits until it reads what is expected (or the time is up) and checks
    // that, and that no command ran meanwhile: the frame dispatched none, the kernel executed none
    // and the sketch's objects, selection and undo depth are as they were.
    void TypeAndCheck(const std::string& entry, const std::u32string& text,
                      const std::function<std::u16string()>& read,
                      const std::function<std::u16string(const std::u16string&)>& filter) {
        SCOPED_TRACE(entry);
        const State before = Now();
        const std::u16string expected = filter(TypeAll(text));
        ShellRunUntil([&] { return read() == expected; }, 20000);
        DialogPump(150);
        EXPECT_EQ(WxFromWide(read()).utf8_string(), WxFromWide(expected).utf8_string());
        const State after = Now();
        EXPECT_EQ(after.objects, before.objects) << "objects";
        EXPECT_EQ(after.selected, before.selected) << "selection";
        EXPECT_EQ(after.undo, before.undo) << "undo depth";
        EXPECT_EQ(after.commands, before.commands) << "frame commands";
        EXPECT_EQ(after.executed, before.executed) << "kernel items executed";
    }
    static std::u16string Same(const std::u16string& s) { return s; }
    // A caption's text with its wrapping undone: a row wraps at a space, which the plain text
    // shows as a line break (nothing typed here breaks a line).
    static std::u16string Unwrapped(std::u16string text) {
        for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n"))
            text.replace(at, 2, u" ");
        return text;
    }
    // An edit of a dialog, focused by a click and emptied. A combo box is clicked in its text
    // (the toolkit's entry takes no press on its frame, beside the list's button).
    static wxTextEntry* FocusEmpty(wxWindow* w) {
        auto* edit = dynamic_cast<wxTextEntry*>(w);
        if (!edit) return nullptr;
        wxUIActionSimulator sim;
        if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
            GtkAllocation entry{}, whole{};
            gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(combo->m_widget)), &entry);
            gtk_widget_get_allocation(combo->m_widget, &whole);
            sim.MouseMove(w->ClientToScreen(wxPoint(entry.x - whole.x + entry.width / 2,
                                                    entry.y - whole.y + entry.height / 2)));
            DialogPump(80);
            sim.MouseClick();
            DialogPump(200);
        } else {
            DialogClick(sim, w);
        }
        edit->ChangeValue(wxEmptyString);
        DialogPump(50);
        return edit;
    }
    static std::u16string TextOf(wxTextEntry* edit) {
        return edit ? WxToWide(edit->GetValue()) : u"(none)";
    }

    // Runs the steps once in each layout, the display's keyboard set to it meanwhile.
    void InEachLayout(const std::function<void(const char* layout)>& steps) {
        for (const char* layout : {"us", "hr"}) {
            SCOPED_TRACE(layout);
            KeyboardLayout keyboard(layout);
            ASSERT_TRUE(keyboard.Ok());
            steps(layout);
        }
    }

    // ---- the entries, each typed into in the current layout

    // A new caption: the text tool's double click on empty space, then the characters.
    void NewCaption(const char* layout) {
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        Click(wxPoint(60, 60), true);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
        caption_ = TxtEditedObject();
        TypeAndCheck(
            "new caption", Typing(layout), [&] { return Unwrapped(Edited()); }, Same);
        KeyTyping::Press(KeyTyping::kEscape);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 3000));
    }
    // The caption edited again: a click on it, End, then the characters after its text.
    void ReEditedCaption(const char* layout) {
        ASSERT_NE(caption_, nullptr);
        const std::u16string old =
            Unwrapped(MfsTreePlainText(reinterpret_cast<TextObject*>(caption_)->tree));
        const std::string layoutBefore = RowLayout(caption_);
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        const Rect16 w = Front()->window, b = caption_->bounds;
        // The long row may have scrolled the view: a point of the caption the view shows.
        Click(wxPoint(std::max(b.left, w.left) + 12 - w.left, (b.top * 3 + b.bottom) / 4 - w.top));
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
        KeyTyping::Press(KeyTyping::kEnd, {KeyTyping::kControl});
        Settle(100);
        TypeAndCheck(
            "caption edited again", Typing(layout), [&] { return Unwrapped(Edited()); },
            [&](const std::u16string& typed) { return old + typed; });
        KeyTyping::Press(KeyTyping::kEscape);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 3000));
        EXPECT_EQ(RowLayout(caption_), layoutBefore) << "the caption's alignment";
    }
    // A parameter's value edited in place: the text tool's click on the value, its old digits
    // removed; the value field maps p and t as labels do.
    void ParameterInPlace(const char* layout) {
        GObj* p = nullptr;
        InFront([&] {
            p = calctest::MakeInPlaceParameter(5, int16_t(Front()->window.left + 100),
                                               int16_t(Front()->window.top + 300));
        });
        Settle(300);
        Rect16 field{};
        InFront([&] { ASSERT_TRUE(TextObjRefBounds(kCaptionSlotExtra, p, &field)); });
        PaletteRunCommand(kPaletteCommandBase + kToolText);
        Settle(100);
        const Rect16 w = Front()->window;
        Click(wxPoint((field.left + field.right) / 2 - w.left,
                      (field.top + field.bottom) / 2 - w.top));
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor != nullptr; }, 3000));
        KeyTyping::Press(KeyTyping::kEnd);
        for (int i = 0; i < 8; ++i) KeyTyping::Press(KeyTyping::kBackSpace);
        ASSERT_TRUE(ShellRunUntil([&] { return Edited().empty(); }, 3000));
        TypeAndCheck(
            "parameter value in place", Typing(layout), [&] { return Edited(); },
            [](const std::u16string& typed) {
                std::u16string out;
                for (char16_t c : typed) {
                    LabelMapTypedChar(&c);
                    out.push_back(c);
                }
                return out;
            });
        // Escape drops the typing: the value stays.
        KeyTyping::Press(KeyTyping::kEscape);
        ASSERT_TRUE(ShellRunUntil([&] { return Front()->textEditor == nullptr; }, 3000));
        EXPECT_EQ(reinterpret_cast<CalcObject*>(p)->part.num.value, 5);
    }

    // Runs the kernel item whose text starts with text; steps run in the dialog it opens, which
    // they must end.
    void InDialogOf(const std::u16string& text, const std::function<void(CDVNDialog*)>& steps) {
        bool ran = false;
        WhileReady([] { return DialogReady(OpenFrameworkDialog()); },
                   [&] {
                       ran = true;
                       CDVNDialog* d = OpenFrameworkDialog();
                       steps(d);
                       if (d->IsModal() && !d->Ending()) d->EndModal(wxID_CANCEL);
                   });
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            char16_t t[256] = {};
            const MenuItem* it = MenuItemAt(i);
            if (it && it->enabled && MenuItemText(i, t, 256) > 0 &&
                std::u16string(t).rfind(text, 0) == 0)
                item = i;
        }
        ASSERT_GE(item, 0) << WxFromWide(text).utf8_string();
        UiRunKernelCommand(item);
        EXPECT_TRUE(ran);
        ShellRunUntil([] { return OpenFrameworkDialog() == nullptr; }, 3000);
    }
    // Types into an edit of a dialog (a click into it, emptied first).
    void TypeIntoEdit(const std::string& entry, wxWindow* control, const std::u32string& text,
                      const std::function<std::u16string(const std::u16string&)>& filter) {
        wxTextEntry* edit = FocusEmpty(control);
        ASSERT_NE(edit, nullptr) << entry;
        TypeAndCheck(
            entry, text, [edit] { return TextOf(edit); }, filter);
    }
    // Types text in pieces of at most limit characters, the edit emptied before each.
    void TypeInPieces(const std::string& entry, wxWindow* control, const std::u32string& text,
                      size_t limit,
                      const std::function<std::u16string(const std::u16string&)>& filter = Same) {
        for (size_t at = 0; at < text.size(); at += limit)
            TypeIntoEdit(entry, control, text.substr(at, limit), filter);
    }

    // "Novi parametar...": the value's expression edit (its filter: the characters it allows,
    // after the typing substitutions) and the name.
    void NewParameterDialog(const char* layout) {
        InDialogOf(u"Novi parametar", [&](CDVNDialog* d) {
            // The name first: leaving the value with what was typed reports it as no number.
            TypeIntoEdit("parameter name", DlgControl(d, kParamNameEdit), Typing(layout), Same);
            wxWindow* value = DlgControl(d, kParamValueEdit);
            auto* smart = value ? dynamic_cast<SmartEdit*>(value->GetEventHandler()) : nullptr;
            ASSERT_NE(smart, nullptr);
            TypeIntoEdit("parameter value", value, Typing(layout),
                         [smart](const std::u16string& typed) {
                             std::u16string out;
                             for (char16_t c : typed) {
                                 const char16_t m = SmartEditMapChar(c);
                                 if (smart->IsAllowed(m)) out.push_back(m);
                             }
                             return out;
                         });
        });
    }
    // The label page of an object's properties.
    void SheetLabelPage(const char* layout) {
        GObj* point = nullptr;
        InFront([&] {
            point = ScenePoint(420, 90);
            SelClearSelection();
            SelAddObject(point);
            MenuMarkGroupDirty(kMenuGroupSelection);
        });
        InDialogOf(u"Svojstva", [&](CDVNDialog*) {
            CPropDlg* sheet = ShownPropSheet();
            ASSERT_NE(sheet, nullptr);
            DVNPropPage* page = PropSheetShowPage(sheet, 169);
            ASSERT_NE(page, nullptr);
            TypeIntoEdit("the sheet's label page", DlgControl(page, 1064), Typing(layout), Same);
        });
        InFront([&] { SelClearSelection(); });
    }
    // The several-objects label dialog ("Označite..." with two points selected).
    void LabelMultipleDialog(const char* layout) {
        InFront([&] {
            SelClearSelection();
            SelAddObject(ScenePoint(440, 140));
            SelAddObject(ScenePoint(480, 140));
            MenuMarkGroupDirty(kMenuGroupSelection);
        });
        InDialogOf(u"Označite", [&](CDVNDialog* d) {
            TypeInPieces("Label Multiple", DlgControl(d, kLabelMultipleEdit), Typing(layout),
                         kLabelMultipleTypedMax);
        });
        InFront([&] { SelClearSelection(); });
    }
    // The custom tool's name dialog.
    void CustomToolName(const char* layout) {
        WhileReady([] { return DialogReady(OpenFrameworkDialog()); },
                   [&] {
                       CDVNDialog* d = OpenFrameworkDialog();
                       TypeIntoEdit("custom-tool name", DlgControl(d, 1059), Typing(layout), Same);
                       d->EndModal(wxID_CANCEL);
                   });
        char16_t name[256] = u"T1";
        UiAskName(name, 256);
    }
    // The title of a page in "Opcije datoteke...".
    void PageTitle(const char* layout) {
        InDialogOf(u"Opcije datoteke", [&](CDVNDialog* d) {
            TypeInPieces("page title", DlgControl(d, kDocOptName), Typing(layout), kDocOptTitleMax);
        });
    }
    // The format bar's font box.
    void FormatBarFont(const char* layout) {
        auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
        frame->ShowFormatBar(true);
        Settle(200);
        CFormatBar* bar = frame->FormatBar();
        TypeInPieces("format bar font", bar->FontBox()->GetTextCtrl(), Typing(layout),
                     kFormatBarFontLimit);
        frame->ShowFormatBar(false);
        FocusFirstView();
    }
    // The format bar's size box: its filter lets digits through, as many as the box holds.
    void FormatBarSize(const char* layout) {
        auto* frame = dynamic_cast<CMainFrame*>(app_->MainFrame());
        frame->ShowFormatBar(true);
        Settle(200);
        wxComboBox* box = frame->FormatBar()->SizeBox();
        TypeInPieces("format bar size", box, Typing(layout), kFormatBarSizeLimit,
                     [](const std::u16string& typed) {
                         std::u16string out;
                         for (char16_t c : typed)
                             if (FormatBarSizeCharAllowed(c)) out.push_back(c);
                         return out;
                     });
        // Left empty, the box applies nothing and asks nothing when the keys go back.
        box->ChangeValue(wxEmptyString);
        frame->ShowFormatBar(false);
        FocusFirstView();
    }
    // The comment of the script view's floating window, showing a custom tool.
    void ScriptViewComment(const char* layout) {
        OneGivenToolDoc tool;
        InFront([&] { ScriptViewShowTool(FrontDoc, tool.doc); });
        ScriptViewShow(1);
        CScriptView* bar = ScriptViewWindow();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(ShellRunUntil([&] { return bar->Comment()->IsShownOnScreen(); }, 3000));
        Settle(200);
        TypeIntoEdit("script view comment", bar->Comment(), Typing(layout), Same);
        ScriptViewShow(0);
        InFront([&] { ScriptViewShowTool(nullptr, nullptr); });
        FocusFirstView();
    }

    // The calculator's entry pane: the characters go to the calculation from the button of a
    // pop-up just dismissed (its "Vrijednosti"), and from a keypad key that has the focus. The
    // calculation is a filter: its tokens are compared with those the model makes of the same
    // characters typed into it directly.
    void CalculatorPane(const char* layout) {
        const std::u16string typed = utf16(Typing(layout));
        for (bool fromPopUp : {true, false}) {
            SCOPED_TRACE(fromPopUp ? "after a pop-up" : "a keypad key focused");
            SketchRecord* previous = nullptr;
            SketchSetCurrent(FrontSketch, &previous);
            const std::u16string expected = CalcReplay(typed);
            calctest::KeyDef def("", kCalcFormCalculation);
            ASSERT_TRUE(CalcEdBegin(def.get(), 0, nullptr, 1));
            bool ran = false;
            WhileReady([] { return DialogReady(CCalcDialog::Current()); },
                       [&] {
                           ran = true;
                           CCalcDialog* d = CCalcDialog::Current();
                           if (fromPopUp) {
                               // The pop-up's own loop runs inside the click: Escape is pressed
                               // from a step of that loop once the pop-up shows.
                               LoopSteps escape(100, [] {
                                   CMfsMenu* menu = CMfsMenu::Shown();
                                   if (!menu || !menu->Window() || !menu->Window()->IsShown())
                                       return true;
                                   KeyTyping::Press(KeyTyping::kEscape);
                                   return false;
                               });
                               wxUIActionSimulator sim;
                               DialogClick(sim, DlgControl(d, kCalcDlgValues), false);
                               EXPECT_TRUE(ShellRunUntil(
                                   [&] { return !escape.Running() && !CMfsMenu::Shown(); }, 4000))
                                   << "the pop-up showed and Escape closed it";
                               DialogPump(200);
                           } else {
                               DlgControl(d, kCalcDlgKeyFirst + 7)->SetFocus();
                               DialogPump(100);
                           }
                           TypeAndCheck(
                               "calculator pane", Typing(layout), [] { return CalcTokens(); },
                               [&](const std::u16string&) { return expected; });
                           d->EndModal(wxID_CANCEL);
                       });
            UiRunCalculator(40, 41);
            SketchSetCurrent(previous, nullptr);
            CalcEdResetForTests();
            EXPECT_TRUE(ran);
        }
    }
    // The tokens of the calculator's run, as text.
    static std::u16string CalcTokens() {
        std::u16string out;
        for (int i = 0; i < CalcEd.count; ++i) {
            for (char c : std::to_string(CalcEd.layout[i].token)) out.push_back(char16_t(c));
            out.push_back(u' ');
        }
        return out;
    }
    // The tokens the model makes of the characters typed into a run of its own.
    static std::u16string CalcReplay(const std::u16string& typed) {
        calctest::KeyDef def("", kCalcFormCalculation);
        if (!CalcEdBegin(def.get(), 0, nullptr, 1)) return u"no run";
        for (char16_t c : typed) {
            int handled = 0, inserted = 0;
            CalcToken token = 0;
            CalcEdTypeKey(CalcDlgTypedChar(c, DecimalSeparator), nullptr, 1, &handled, &inserted,
                          &token);
        }
        const std::u16string tokens = CalcTokens();
        CalcEdResetForTests();
        return tokens;
    }

    // The caption's structure and its alignment without its text: the type and parameter of
    // every node but the texts, nested as the tree is.
    static std::string RowLayout(GObj* caption) {
        std::string out;
        layoutOf(reinterpret_cast<TextObject*>(caption)->tree, &out);
        return out;
    }
    static void layoutOf(const MfsNode* n, std::string* out) {
        for (; n; n = n->next) {
            if (n->type == kMfsText) continue;
            *out += std::to_string(n->type) + ":" + std::to_string(n->typeParam) + "(";
            layoutOf(n->firstChild, out);
            *out += ")";
        }
    }

    GObj* caption_ = nullptr;
    std::vector<int> commands_;
    int executedBefore_ = 0;
};

}  // namespace

TEST_F(TypedTextUi, CaptionsAndAParameterValueInPlace) {
    InEachLayout([&](const char* layout) {
        NewCaption(layout);
        ReEditedCaption(layout);
        ParameterInPlace(layout);
    });
}

TEST_F(TypedTextUi, TheCalculatorsPane) {
    InEachLayout([&](const char* layout) { CalculatorPane(layout); });
}

TEST_F(TypedTextUi, TheProgramsDialogs) {
    InEachLayout([&](const char* layout) {
        NewParameterDialog(layout);
        SheetLabelPage(layout);
        LabelMultipleDialog(layout);
        CustomToolName(layout);
        PageTitle(layout);
    });
}

TEST_F(TypedTextUi, TheFormatBarsFontAndSizeBoxes) {
    InEachLayout([&](const char* layout) {
        FormatBarFont(layout);
        FormatBarSize(layout);
    });
}

TEST_F(TypedTextUi, TheScriptViewsComment) {
    InEachLayout([&](const char* layout) { ScriptViewComment(layout); });
}

// Each character typed with objects selected and no edit deletes nothing (a character's own
// key code is no Delete, no arrow).
TEST_F(TypedTextUi, CharactersTypedOverASelectionDeleteNothing) {
    InFront([&] {
        GObj* a = ScenePoint(200, 200);
        GObj* b = ScenePoint(300, 240);
        SceneMake(kRowSegment, {a, b});
        SelClearSelection();
        SelAddObject(a);
        SelAddObject(b);
        MenuMarkGroupDirty(kMenuGroupSelection);
    });
    InEachLayout([&](const char* layout) {
        ASSERT_TRUE(FocusFirstView());
        for (char32_t c : Typing(layout)) {
            const State before = Now();
            KeyTyping::Type(std::u32string(1, c));
            DialogPump(30);
            const State after = Now();
            EXPECT_EQ(after.objects, before.objects) << "U+" << uint32_t(c);
            EXPECT_EQ(after.undo, before.undo) << "U+" << uint32_t(c);
            EXPECT_EQ(after.executed, before.executed) << "U+" << uint32_t(c);
        }
    });
}
