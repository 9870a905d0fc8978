// The parameter and multiple-label dialogs in the running shell: the new-parameter command and a
// double click on a parameter open the parameter dialog, whose typed value changes the parameter
// (undoably) and whose unreadable value keeps it open; Label Multiple Objects on four selected
// points shows the first label and a live example and labels them from a typed first label. Real
// dialogs, real message boxes, synthetic input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "calc/calcobj.h"
#include "dialogs/labelmulti.h"
#include "dialogs/paramdlg.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

void pump(int ms) {
    DialogPump(ms);
}

// The framework dialog on screen, or null.
CDVNDialog* OpenDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<CDVNDialog*>(w);
        if (d && d->IsShown() && d->IsEnabled()) return d;
    }
    return nullptr;
}

// Runs steps inside the loop of the framework dialog that opens next, once it shows.
void whileOpen(std::function<void(CDVNDialog*)> steps,
               std::source_location where = std::source_location::current()) {
    WhileReady([] { return OpenDialog() && OpenDialog()->IsShownOnScreen(); },
               [steps] {
                   CDVNDialog* d = OpenDialog();
                   // Beside the main window: the virtual display has no window manager to keep
                   // the modal dialog above it.
                   d->Move(810, 100);
                   pump(100);
                   steps(d);
               },
               StepsDeadline(), where);
}

std::u16string TextOf(wxWindow* w) {
    auto* t = dynamic_cast<wxTextCtrl*>(w);
    return t ? WxToWide(t->GetValue()) : u"<none>";
}

class LabelDialogsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        InFront([] {
            SketchCurrentSettings()->distanceUnit = 0;
            SketchCurrentSettings()->angleUnit = 1;
        });
    }
    // The kernel menu item of an execute handler, brought up to date; -1 when none.
    int ItemOf(int execute) {
        MenuFlushUpdates();
        for (int i = 0; i < kMenuItemCap; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == execute) return i;
        }
        return -1;
    }
    // Chooses the item of the menu bar as a user does.
    void Choose(int item) {
        wxMenu* menu = nullptr;
        wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->IsEnabled());
        gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        pump(300);
    }
    wxPoint ClientCentre(GObj* obj) { return ObjectClientCentre(Front(), obj); }
    GObj* LastOfClass(int objClass) {
        GObj* found = nullptr;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == objClass && GObjIsListed(o)) found = o;
        return found;
    }
    std::u16string LabelOf(GObj* obj) {
        std::u16string out;
        InFront([&] {
            int length = 0;
            const char16_t* text = LabelGetText(obj, 0, &length);
            out.assign(text, size_t(length));
        });
        return out;
    }
    // Replaces an edit's text by typing.
    void Retype(wxWindow* w, const char* text) {
        w->SetFocus();
        pump(80);
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SelectAll();
        sim.Text(text);
        pump(300);
    }
    // Clicks the control. A click that ends the dialog must not run a nested loop: the dialog's
    // modal loop has to be the one that ends.
    void Click(wxWindow* w, bool settle = true) {
        sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
        pump(80);
        sim.MouseClick();
        if (settle) pump(200);
    }
    wxUIActionSimulator sim;
};

}  // namespace

TEST_F(LabelDialogsUi, ANewParameterThenADoubleClickEditsItsValueAndUndoRestoresIt) {
    // "Novi parametar": the dialog with the unit choice, the automatic name selected.
    const int item = ItemOf(60);
    ASSERT_GE(item, 0);
    std::u16string title, name, unitName, unitAfterRadio;
    bool unitsShown = false, nameFocused = false, nameSelected = false;
    whileOpen([&](CDVNDialog* d) {
        title = WxToWide(d->GetTitle());
        name = TextOf(DlgControl(d, kParamNameEdit));
        unitsShown = DlgControl(d, kParamUnitGroup)->IsShown();
        nameFocused = ShellRunUntil(
            [&] { return wxWindow::FindFocus() == DlgControl(d, kParamNameEdit); }, 2000);
        if (auto* t = dynamic_cast<wxTextCtrl*>(DlgControl(d, kParamNameEdit))) {
            long from = -1, to = -1;
            t->GetSelection(&from, &to);
            nameSelected = from == 0 && to == t->GetLastPosition() && to > 0;
        }
        unitName = WxToWide(DlgControl(d, kParamUnitName)->GetLabel());
        Click(DlgControl(d, 1267));
        unitAfterRadio = WxToWide(DlgControl(d, kParamUnitName)->GetLabel());
        Click(DlgControl(d, 1266));
        Retype(DlgControl(d, kParamValueEdit), "5");
        Click(DlgControl(d, 1), false);
    });
    Choose(item);
    EXPECT_EQ(title, u"Novi parametar");
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(unitsShown);
    EXPECT_TRUE(nameFocused);
    EXPECT_TRUE(nameSelected);  // typing replaces the automatic name
    EXPECT_EQ(unitName, u"");
    EXPECT_EQ(unitAfterRadio, u"stupnjevi");  // the sketch measures angles in degrees
    GObj* param = LastOfClass(kClassCalc);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(param)->part.num.value, 5);
    EXPECT_EQ(LabelOf(param), name);
    pump(200);

    // A double click on its caption opens the edit; "2+" is refused with the message and the
    // dialog stays; 3 and OK set the value.
    BoxAnswerer boxes;
    std::u16string editTitle, editName, firstValue;
    bool stillOpen = false, valueFocused = false;
    whileOpen([&](CDVNDialog* d) {
        editTitle = WxToWide(d->GetTitle());
        editName = TextOf(DlgControl(d, kParamNameEdit));
        firstValue = TextOf(DlgControl(d, kParamValueEdit));
        // The focus arrives a little after the window shows, later on a loaded machine.
        valueFocused = ShellRunUntil(
            [&] { return wxWindow::FindFocus() == DlgControl(d, kParamValueEdit); }, 2000);
        Retype(DlgControl(d, kParamValueEdit), "2+");
        Click(DlgControl(d, 1));
        pump(400);
        stillOpen = d->IsShown();
        Retype(DlgControl(d, kParamValueEdit), "3");
        Click(DlgControl(d, 1), false);
    });
    sim.MouseMove(View()->canvas->ClientToScreen(ClientCentre(param)));
    pump(100);
    sim.MouseDblClick();
    pump(1200);
    EXPECT_EQ(editTitle, u"Uređivanje vrijednosti parametra");
    EXPECT_EQ(editName, name);
    EXPECT_EQ(firstValue.substr(0, 1), u"5");
    EXPECT_TRUE(valueFocused);
    EXPECT_TRUE(stillOpen);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_NE(boxes.texts[0].find("Molimo vas unesite ispravan izaz."), std::string::npos)
        << boxes.texts[0];
    EXPECT_EQ(reinterpret_cast<CalcObject*>(param)->part.num.value, 3);
    const std::u16string caption = MfsTreePlainText(reinterpret_cast<TextObject*>(param)->tree);
    EXPECT_NE(caption.find(u"3"), std::u16string::npos) << WxFromWide(caption);

    // Undo gives the 5 back, in the view as well.
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    pump(200);
    EXPECT_EQ(reinterpret_cast<CalcObject*>(param)->part.num.value, 5);
    const std::u16string undone = MfsTreePlainText(reinterpret_cast<TextObject*>(param)->tree);
    EXPECT_NE(undone.find(u"5"), std::u16string::npos) << WxFromWide(undone);
}

TEST_F(LabelDialogsUi, LabelMultipleObjectsShowsALiveExampleAndLabelsTheSelection) {
    GObj* p[4] = {};
    InFront([&] {
        const Rect16 w = Front()->window;
        const char16_t* names[4] = {u"A", u"B", u"C", u"D"};
        for (int i = 0; i < 4; ++i) {
            p[i] = ScenePoint(150 + 60 * i + w.left, 200 + w.top);
            ASSERT_NE(p[i], nullptr);
            LabelSetTextUser(p[i], names[i], 0);
        }
        SelClearSelection();
        for (GObj* o : p) SelAddObject(o);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    pump(200);
    const int item = ItemOf(65);
    ASSERT_GE(item, 0);
    std::u16string first, example, typedExample, blankExample;
    bool okBlank = true, okAgain = false, checkShown = false;
    whileOpen([&](CDVNDialog* d) {
        auto* button = dynamic_cast<CMfsButton*>(DlgControl(d, kLabelMultipleExampleId));
        auto exampleText = [button] {
            return button ? MfsTreePlainText(button->Content()) : u"<none>";
        };
        first = TextOf(DlgControl(d, kLabelMultipleEdit));
        example = exampleText();
        checkShown = DlgControl(d, kLabelMultipleCheck)->IsShown();
        Retype(DlgControl(d, kLabelMultipleEdit), " ");
        okBlank = DlgControl(d, 1)->IsEnabled();
        blankExample = exampleText();
        Retype(DlgControl(d, kLabelMultipleEdit), "P1");
        typedExample = exampleText();
        okAgain = DlgControl(d, 1)->IsEnabled();
        Click(DlgControl(d, 1), false);
    });
    Choose(item);
    EXPECT_EQ(first, u"A");
    EXPECT_EQ(example, u"Primjer: A, B, C, D, E…");
    EXPECT_TRUE(checkShown);
    EXPECT_FALSE(okBlank);
    EXPECT_EQ(blankExample, u"");
    EXPECT_EQ(typedExample, u"Primjer: P1, P2, P3, P4, P5…");
    EXPECT_TRUE(okAgain);
    const char16_t* expected[4] = {u"P1", u"P2", u"P3", u"P4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LabelOf(p[i]), expected[i]) << i;
        EXPECT_TRUE(p[i]->label.shown) << i;
    }
}
